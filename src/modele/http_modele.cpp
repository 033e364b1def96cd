#include "modele/http_modele.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "lib/plantage.h"
#include "lib/systeme.h"
#include "lib/agent.h"

namespace qel::modele {

namespace {

struct Reception {
  std::string corps;
  size_t max;
  bool trop_long = false;
};

size_t recevoir(char* donnees, size_t taille, size_t nombre, void* cible) {
  auto* r = static_cast<Reception*>(cible);
  size_t n = taille * nombre;
  if (r->corps.size() + n > r->max) {
    r->trop_long = true;
    return 0;
  }
  r->corps.append(donnees, n);
  return n;
}

}  // namespace

Resultat<ReponseHttp> requete_get(const std::string& url, const std::vector<EnTete>& en_tetes,
                                  const LimitesHttp& limites) {
  initialiser_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> client(curl_easy_init(), curl_easy_cleanup);
  if (!client) panique("client HTTP des fournisseurs de modèles : curl_easy_init a échoué");
  CURL* c = client.get();
  rapport_auto::agent_utilisateur(c);

  curl_slist* liste = nullptr;
  for (const auto& [nom, valeur] : en_tetes) liste = curl_slist_append(liste, (nom + ": " + valeur).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> garde_liste(liste, curl_slist_free_all);

  Reception reception{.corps = {}, .max = limites.corps_max};
  char tampon[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limites.connexion.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limites.totale.count()));
  // A service on this computer is never reached through a proxy, whatever the environment says.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reception);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, tampon);

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    if (reception.trop_long) return Erreur("réponse trop volumineuse");
    std::string texte = tampon[0] ? std::string(tampon) : std::string(curl_easy_strerror(code));
    while (!texte.empty() && (texte.back() == '\n' || texte.back() == ' ')) texte.pop_back();
    return Erreur(texte);
  }
  long statut = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
  return ReponseHttp{static_cast<uint16_t>(statut), std::move(reception.corps)};
}

}  // namespace qel::modele
