#pragma once
// The client of the assistant's gateway API: where a call goes, the request with its authentication headers
// and connect limit, the transport failure in French, and the reply's check. Sent through the HTTP layer, never
// through a proxy.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/api_locale.h"
#include "http/http.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::api {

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
// allowed).
RequeteApi requete_api(const CibleApi& cible, std::string_view methode, std::string_view chemin);

// The error of a gateway that could not be reached:
//   remote: "Le serveur Qel ne répond pas (…). La connexion se rétablit toute seule ; sinon, Réglages › Qel ›
//            Se reconnecter."
//   local:  "Qel ne répond pas sur cet ordinateur (…)."
// (…) is libcurl's short description, without the request's address.
Erreur message_injoignable(bool distant, const http::Echec& echec);

// The reply, or the `message_injoignable` error.
awaitable<Resultat<http::Reponse>> envoyer_requete(RequeteApi requete);

// A non-success reply of the API.
struct ErreurQel {
  uint16_t statut = 0;
  std::optional<std::string> code;  // "/error/code" when a JSON string
  std::string message;              // "/error/message", else the body's first 300 characters
  std::string texte;                // what the user is shown
};

// None for a 2xx reply, else the refusal with its French text (chosen by status and code).
std::optional<ErreurQel> refus_api(const http::Reponse& reponse, const CibleApi& cible);
// The reply untouched when 2xx, else an Erreur whose text is the ErreurQel's `texte`.
Resultat<http::Reponse> verifier_reponse(http::Reponse reponse, const CibleApi& cible);

}  // namespace qel::api
