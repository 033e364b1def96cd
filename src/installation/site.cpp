#include "installation/site.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/site.h"
#include "installation/delais.h"
#include "outil/localisation.h"
#include "lib/plantage.h"
#include "lib/systeme.h"
#include "lib/texte.h"
#include "lib/url.h"
#include "lib/agent.h"

namespace qel::installation {

namespace {

constexpr long MAX_REDIRECTIONS = 10;

struct Transfert {
  std::string corps;
  bool entetes_finaux = false;
  long refus = 0;  // an error status seen in the headers: the transfer stops there
};

size_t sur_corps(char* donnees, size_t taille, size_t nombre, void* ctx) {
  static_cast<Transfert*>(ctx)->corps.append(donnees, taille * nombre);
  return taille * nombre;
}

struct ContexteEntetes {
  Transfert* t;
  CURL* client;
};

size_t sur_entete(char* donnees, size_t taille, size_t nombre, void* ctx) {
  auto* c = static_cast<ContexteEntetes*>(ctx);
  size_t n = taille * nombre;
  std::string_view ligne(donnees, n);
  if (ligne != "\r\n" && ligne != "\n") return n;
  long statut = 0;
  curl_easy_getinfo(c->client, CURLINFO_RESPONSE_CODE, &statut);
  if (statut >= 400 && statut < 600) {
    c->t->refus = statut;
    return 0;
  }
  // 1xx answers and followed redirections are not the final answer.
  if (statut >= 200 && !(statut >= 300 && statut < 400)) c->t->entetes_finaux = true;
  return n;
}

}  // namespace

std::string url_site_par_defaut() { return "https://" + std::string(HOTE_SITE); }

std::string url_base_site_depuis(const char* valeur) {
  if (!valeur || !utf8_valide(valeur)) return url_site_par_defaut();
  std::string v = valeur;
  // Plain http only for this computer, and only when the parsed host really is the loopback name.
  bool pris = v.starts_with("https://") ||
              ((v.starts_with("http://127.0.0.1") || v.starts_with("http://localhost")) &&
               url_boucle_locale(v, "http"));
  if (!pris) return url_site_par_defaut();
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

std::string url_base_site() { return url_base_site_depuis(std::getenv("QEL_DESKTOP_BASE_URL")); }

ClientHttp client_http_installation() {
  initialiser_curl();
  CURL* c = curl_easy_init();
  if (!c) panique("le client HTTP du site de Qel n’a pas pu être créé");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(delais_installation().connexion_site.count()));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTIONS);
  rapport_auto::agent_utilisateur(c);
  return ClientHttp(c);
}

ReponseHttp obtenir(ClientHttp client, const std::string& url, std::chrono::milliseconds limite) {
  CURL* c = client.get();
  Transfert t;
  ContexteEntetes ctx{&t, c};
  char tampon_erreur[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sur_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, sur_entete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, tampon_erreur);
  const bool https = url.starts_with("https://");
  // The installer is run by bash: an https download must not be redirected to plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  if (const char* ca = std::getenv("QEL_DESKTOP_TEST_CA"); ca && *ca && url_boucle_locale(url, "https"))
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);

  CURLcode code = curl_easy_perform(c);
  ReponseHttp r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.statut);
  if (t.refus) {
    r.statut = t.refus;
    r.erreur = "The requested URL returned error: " + std::to_string(t.refus);
    return r;
  }
  if (code != CURLE_OK) {
    r.erreur = tampon_erreur[0] ? std::string(tampon_erreur) : std::string(curl_easy_strerror(code));
    r.pendant_corps = t.entetes_finaux;
    return r;
  }
  r.corps = std::move(t.corps);
  return r;
}

awaitable<Resultat<std::string>> lire_derniere_version() {
  std::string url = url_base_site() + "/releases/latest.txt";
  auto limite = delais_installation().derniere_version;
  auto requete = [&url, limite] { return obtenir(client_http_installation(), url, limite); };
  ReponseHttp r = co_await bloquant(requete);
  if (r.erreur) co_return Erreur(*r.erreur);
  std::string texte(rogner_unicode(texte_avec_remplacement(r.corps)));
  if (outil::version_valable(texte)) co_return texte;
  co_return Erreur("Le fichier latest.txt publié est invalide (« " + texte + " »).");
}

}  // namespace qel::installation
