#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "passerelle/interne.h"
#include "lib/plantage.h"
#include "lib/systeme.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"

namespace qel::passerelle {

namespace {

struct Poignee {
  CURL* c;
  curl_slist* entetes = nullptr;
  explicit Poignee(CURL* poignee) : c(poignee) {}
  Poignee(const Poignee&) = delete;
  Poignee& operator=(const Poignee&) = delete;
  ~Poignee() {
    if (entetes) curl_slist_free_all(entetes);
    curl_easy_cleanup(c);
  }
};

size_t recevoir(char* d, size_t t, size_t n, void* u) {
  auto* corps = static_cast<std::string*>(u);
  // A health answer is tiny; anything large is not one.
  if (corps->size() + t * n > 65536) return 0;
  corps->append(d, t * n);
  return t * n;
}

size_t ignorer(char*, size_t t, size_t n, void*) { return t * n; }

// The probes' client: 3 s to connect, no proxy of any kind, one handle per probe.
std::unique_ptr<Poignee> client_http_passerelle() {
  initialiser_curl();
  CURL* c = curl_easy_init();
  if (!c) panique("client HTTP : libcurl n’a pas pu créer de requête");
  auto p = std::make_unique<Poignee>(c);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(delais().connexion.count()));
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  return p;
}

struct Issue {
  bool transport = false;
  long statut = 0;
  std::string corps;
};

Issue sonder(const std::string& url, milliseconds limite, const std::optional<std::string>& cle) {
  auto p = client_http_passerelle();
  Issue issue;
  curl_easy_setopt(p->c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(p->c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(p->c, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
  // The key probe does not read the body.
  curl_easy_setopt(p->c, CURLOPT_WRITEFUNCTION, cle ? ignorer : recevoir);
  curl_easy_setopt(p->c, CURLOPT_WRITEDATA, &issue.corps);
  if (cle) {
    std::string ligne = "Authorization: Bearer " + *cle;
    if (ligne.find_first_of("\r\n") != std::string::npos) return issue;
    p->entetes = curl_slist_append(nullptr, ligne.c_str());
    curl_easy_setopt(p->c, CURLOPT_HTTPHEADER, p->entetes);
  }
  if (curl_easy_perform(p->c) != CURLE_OK) return issue;
  issue.transport = true;
  curl_easy_getinfo(p->c, CURLINFO_RESPONSE_CODE, &issue.statut);
  return issue;
}

}  // namespace

awaitable<bool> sonder_sante(const ApiLocale& api) {
  std::string url = api::url_base_api(api) + "/health";
  auto sonde = [url] { return sonder(url, delais().sante, std::nullopt); };
  auto issue = co_await bloquant(sonde);
  if (!issue.transport || issue.statut < 200 || issue.statut >= 300) co_return false;
  auto j = nlohmann::json::parse(issue.corps, nullptr, false);
  if (j.is_discarded() || !j.is_object()) co_return false;
  auto it = j.find("status");
  co_return it != j.end() && it->is_string() && it->get<std::string>() == "ok";
}

awaitable<bool> sonder_capacites(const ApiLocale& api) {
  if (!api.cle) co_return false;
  std::string url = api::url_base_api(api) + "/v1/capabilities";
  auto cle = api.cle;
  auto sonde = [url, cle] { return sonder(url, delais().capacites, cle); };
  auto issue = co_await bloquant(sonde);
  co_return issue.transport && issue.statut >= 200 && issue.statut < 300;
}

awaitable<bool> attendre_prete(milliseconds limite, const ApiLocale& api, Passerelle& passerelle, bool suivre_enfant) {
  const auto debut = std::chrono::steady_clock::now();
  auto& arrets_demandes = Interne::arrets_demandes(passerelle);
  const uint64_t arrets = arrets_demandes.load();
  while (true) {
    if (std::chrono::steady_clock::now() - debut >= limite) co_return false;
    if (arrets_demandes.load() != arrets) co_return false;
    if (co_await sonder_sante(api) && co_await sonder_capacites(api)) co_return true;
    if (suivre_enfant) {
      auto p = co_await passerelle.prendre();
      verifier_fin_passerelle(*p, passerelle.chemins.dossier_app);
      if (!p->processus) co_return false;
    }
    co_await dormir(delais().pause_prete);
  }
}

}  // namespace qel::passerelle
