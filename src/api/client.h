#pragma once
// The client of the assistant's gateway API: where a call goes, the request with its authentication headers
// and connect limit, the transport failure in French, and the reply's check. One libcurl handle per request,
// never shared, never through a proxy.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/api_locale.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

typedef void CURL;
struct curl_slist;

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

// A reply received whole.
struct ReponseHttp {
  uint16_t statut = 0;
  std::string corps;
  std::vector<std::pair<std::string, std::string>> entetes;  // as received, names in lower case
};

// A request that never got a reply: libcurl's short description, without the request's address.
struct EchecTransport {
  int code = 0;  // CURLcode
  std::string description;
};

// A request ready to be completed (time limit, body, more headers) and sent. Owns its libcurl handle.
class RequeteApi {
 public:
  RequeteApi(RequeteApi&&) noexcept;
  RequeteApi& operator=(RequeteApi&&) noexcept;
  ~RequeteApi();

  // Total limit of the whole exchange, body included; none by default.
  RequeteApi& delai(std::chrono::milliseconds total);
  RequeteApi& entete(std::string_view nom, std::string_view valeur);
  // The body sent, with its content type (POST, PATCH).
  RequeteApi& corps(std::string corps, std::string_view type = "application/json");

  const std::string& methode() const { return methode_; }
  const std::string& url() const { return url_; }
  bool distant() const { return distant_; }
  // For options this client does not wrap (a streamed read, for instance). Stays owned by the request.
  CURL* poignee() { return curl_; }

  // Blocking: performs the exchange on the calling thread and reads the body whole.
  std::variant<ReponseHttp, EchecTransport> executer();

 private:
  friend RequeteApi requete_api(const CibleApi&, std::string_view, std::string_view);
  RequeteApi() = default;
  CURL* curl_ = nullptr;
  curl_slist* entetes_ = nullptr;
  std::string methode_, url_, corps_;
  bool distant_ = false;
  bool erreur_construction_ = false;
};

// A fresh client for one request: connect limit 10 s when `cible.distant`, else 3 s; no proxy; headers
// Authorization "Bearer <cle>" and, when set, X-Qel-Session-Key. `chemin` begins with "/" (query allowed).
RequeteApi requete_api(const CibleApi& cible, std::string_view methode, std::string_view chemin);

// The error of a gateway that could not be reached:
//   remote: "Le serveur Qel ne répond pas (…). La connexion se rétablit toute seule ; sinon, Réglages › Qel ›
//            Se reconnecter."
//   local:  "Qel ne répond pas sur cet ordinateur (…)."
Erreur message_injoignable(bool distant, const EchecTransport& echec);

// Sends the request on the blocking pool: the reply, or the `message_injoignable` error.
awaitable<Resultat<ReponseHttp>> envoyer_requete(RequeteApi requete);

// A non-success reply of the API.
struct ErreurQel {
  uint16_t statut = 0;
  std::optional<std::string> code;  // "/error/code" when a JSON string
  std::string message;              // "/error/message", else the body's first 300 characters
  std::string texte;                // what the user is shown
};

// None for a 2xx reply, else the refusal with its French text (chosen by status and code).
std::optional<ErreurQel> refus_api(const ReponseHttp& reponse, const CibleApi& cible);
// The reply untouched when 2xx, else an Erreur whose text is the ErreurQel's `texte`.
Resultat<ReponseHttp> verifier_reponse(ReponseHttp reponse, const CibleApi& cible);

}  // namespace qel::api
