#pragma once
// The client of the assistant's gateway API: where a call goes, the request with its authentication headers
// and connect limit, the transport failure in French, and the reply's check. Sent through the HTTP layer, never
// through a proxy.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/api_locale.h"
#include "http/http.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::api {

using config::ApiLocale;

// Where one gateway API call goes.
struct CibleApi {
  std::string url_base;                    // no trailing slash
  std::string cle;                         // sent as "Bearer " + cle
  std::optional<std::string> cle_session;  // header X-Qel-Session-Key
  bool distant = false;                    // 10 s connect limit and the remote wording
};

// "http://host:port" of a gateway on this computer: "0.0.0.0" and "::" become "127.0.0.1", any other IPv6
// host goes between square brackets. Never fails.
std::string url_base_api(const ApiLocale& api);

// One path segment from data (a run id, a session id): ASCII letters, digits and "-._~" kept, every other byte
// "%XX" in upper-case hexadecimal. "." and ".." stay as they are: requests send their path exactly as built.
std::string encoder_segment(std::string_view texte);

// A gateway number or time (fractional Unix seconds) under `cle` of `objet`: a JSON number, or a string holding
// exactly a decimal number (sign, digits, fraction, exponent, or the words for infinity and not-a-number, with
// no blank around it). Anything else, a missing key or a value that is not an object: none.
std::optional<double> lire_nombre(const nlohmann::json& objet, std::string_view cle);
// The same reading of a string's text.
std::optional<double> nombre_decimal(std::string_view texte);

// A request ready to be completed (time limit, body, more headers) and sent.
class RequeteApi {
 public:
  // Total limit of the whole exchange, body included; none by default.
  RequeteApi& delai(std::chrono::milliseconds total);
  RequeteApi& entete(std::string_view nom, std::string_view valeur);
  // The body sent, with its content type (POST, PATCH).
  RequeteApi& corps(std::string corps, std::string_view type = "application/json");

  const std::string& methode() const { return requete_.methode; }
  const std::string& url() const { return requete_.url; }
  bool distant() const { return distant_; }
  // For what this client does not wrap: a streamed read (`flux`), a stop (`annulation`).
  http::Requete& requete() { return requete_; }

 private:
  friend RequeteApi requete_api(const CibleApi&, std::string_view, std::string_view);
  friend awaitable<Resultat<http::Reponse>> envoyer_requete(RequeteApi);
  RequeteApi() = default;
  http::Requete requete_;
  bool distant_ = false;
};

// A fresh request: connect limit 10 s when `cible.distant`, else 3 s; no total limit; a reply of 64 Mio at most;
// headers Authorization "Bearer <cle>" and, when set, X-Qel-Session-Key. `chemin` begins with "/" (query
// allowed) and is sent exactly as given: an id "." or ".." must reach the endpoint it names.
RequeteApi requete_api(const CibleApi& cible, std::string_view methode, std::string_view chemin);

// One endpoint of the gateway: method, path ("{}" holds the run or session id) and total time limit (none for
// a stream).
struct PointApi {
  std::string_view methode;
  std::string_view chemin;
  std::optional<std::chrono::milliseconds> delai;
};

// Every endpoint the program calls. Queries are the caller's (`requete_point`).
namespace point {
using namespace std::chrono_literals;
inline constexpr PointApi creer_tache{"POST", "/v1/runs", 30s};
inline constexpr PointApi statut_tache{"GET", "/v1/runs/{}", 12s};
// No total limit: a run may stream for hours; its reader bounds the silence between chunks.
inline constexpr PointApi evenements_tache{"GET", "/v1/runs/{}/events", std::nullopt};
inline constexpr PointApi arreter_tache{"POST", "/v1/runs/{}/stop", 20s};
inline constexpr PointApi accord_tache{"POST", "/v1/runs/{}/approval", 20s};
inline constexpr PointApi capacites{"GET", "/v1/capabilities", 10s};
inline constexpr PointApi sessions{"GET", "/api/sessions", 15s};
inline constexpr PointApi recherche_sessions{"GET", "/api/sessions/search", 15s};
inline constexpr PointApi session{"GET", "/api/sessions/{}", 15s};
inline constexpr PointApi modifier_session{"PATCH", "/api/sessions/{}", 15s};
inline constexpr PointApi supprimer_session{"DELETE", "/api/sessions/{}", 15s};
inline constexpr PointApi messages_session{"GET", "/api/sessions/{}/messages", 20s};
// The same path read page by page for an export, with its own limit.
inline constexpr PointApi pages_messages{"GET", "/api/sessions/{}/messages", 30s};
inline constexpr PointApi export_session{"GET", "/api/sessions/{}/export", 120s};
inline constexpr PointApi synthese_vocale{"POST", "/v1/audio/speech", 90s};
}  // namespace point

// The endpoint's path with `id` through `encoder_segment` in its "{}".
std::string chemin_point(const PointApi& p, std::string_view id = {});
// `requete_api` for the endpoint, with its total limit; `requete`, when not empty, is the query (without "?"),
// already encoded.
RequeteApi requete_point(const CibleApi& cible, const PointApi& p, std::string_view id = {},
                         std::string_view requete = {});

// The error of a gateway that could not be reached:
//   remote: "Le serveur Qel ne répond pas (…). La connexion se rétablit toute seule ; sinon, Réglages › Qel ›
//            Se reconnecter."
//   local:  "Qel ne répond pas sur cet ordinateur (…)."
// (…) is libcurl's short description, without the request's address.
Erreur message_injoignable(bool distant, const http::Echec& echec);

// The reply, or the `message_injoignable` error.
awaitable<Resultat<http::Reponse>> envoyer_requete(RequeteApi requete);

// A non-success reply of the API, carried by the Erreur of `verifier_reponse` (`detail_de<ErreurQel>()`).
struct ErreurQel : DetailErreur {
  uint16_t statut = 0;
  std::optional<std::string> code;  // "/error/code" when a JSON string
  std::string message;              // "/error/message", else the body's first 300 characters
  std::string texte;                // what the user is shown
};

// The reply untouched when 2xx, else an Erreur whose text is the ErreurQel's `texte` (chosen by status and code)
// and which carries that ErreurQel.
Resultat<http::Reponse> verifier_reponse(http::Reponse reponse, const CibleApi& cible);

// The body of a reply that answers data, as JSON; "Réponse illisible de Qel (…)." otherwise.
Resultat<nlohmann::json> corps_json(std::string_view corps);

// The call sent and checked (`verifier_reponse`), its body left for the caller to read.
awaitable<Resultat<http::Reponse>> appeler_brut(RequeteApi requete, const CibleApi& cible);
// The usual call: sent, checked (`verifier_reponse`), its body read as JSON.
awaitable<Resultat<nlohmann::json>> appeler_json(RequeteApi requete, const CibleApi& cible);
// The same for an endpoint whose reply body is not read.
awaitable<Vide> appeler(RequeteApi requete, const CibleApi& cible);

}  // namespace qel::api
