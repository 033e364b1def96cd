/*
 * Works out which address the project site is reached at and fetches from it. Each request starts
 * from a fresh client configuration, then gets its URL and total time limit before it goes to the
 * HTTP layer. The version check builds on that path: base address, GET, clean-up of the body, then
 * a format check, so its caller receives either an accepted version or an error text.
 */
#include "installation/site.h"

#include <cstdlib>

#include "lib/site.h"
#include "http/adresse.h"
#include "installation/delais.h"
#include "outil/localisation.h"
#include "lib/texte.h"
#include "lib/url.h"
#include "lib/agent.h"

namespace qel::installation {

std::string url_site_par_defaut() { return "https://" + std::string(HOTE_SITE); }

std::string url_base_site_depuis(const char* valeur) {
  // Checked before the prefix tests: an unset variable, or one that is not UTF-8, falls back to
  // the default.
  if (!valeur || !utf8_valide(valeur)) return url_site_par_defaut();
  std::string v = valeur;
  // Plain http only for this computer, and only when the parsed host really is the loopback name.
  bool pris = v.starts_with("https://") || ((v.starts_with("http://127.0.0.1") || v.starts_with("http://localhost")) &&
                                            url_boucle_locale(v, "http"));
  if (!pris) return url_site_par_defaut();
  while (!v.empty() && v.back() == '/') v.pop_back();
  // With the trailing slashes gone, a path such as /releases/latest.txt joins on without doubling
  // one.
  return v;
}

std::string url_base_site() { return url_base_site_depuis(std::getenv("QEL_DESKTOP_BASE_URL")); }

http::Requete client_http_installation() {
  http::Requete client;
  client.connexion = delais_installation().connexion_site;
  client.totale = std::nullopt;
  client.corps_max = 16u << 20;
  client.redirections = 10;
  client.refuser_erreurs = true;
  client.mandataire = http::Mandataire::environnement;
  client.agent_utilisateur = AGENT_UTILISATEUR;
  client.autorite_test = true;
  return client;
}

awaitable<http::Issue> obtenir_du_site(std::string url, std::chrono::milliseconds limite) {
  http::Requete requete = client_http_installation();
  requete.url = std::move(url);
  requete.totale = limite;
  return http::transferer(std::move(requete));
}

awaitable<Resultat<std::string>> lire_derniere_version() {
  auto issue =
      co_await obtenir_du_site(url_base_site() + "/releases/latest.txt", delais_installation().derniere_version);
  // Shown as it stands in the settings: the HTTP layer's French text, not libcurl's English one.
  if (auto* e = std::get_if<http::Echec>(&issue)) co_return e->erreur();
  // Bytes that are not UTF-8 are replaced first, since a rejected text is quoted in the error
  // below.
  std::string texte(rogner_unicode(texte_avec_remplacement(std::get<http::Reponse>(issue).corps)));
  if (outil::version_valable(texte)) co_return texte;
  co_return Erreur("Le fichier latest.txt publié est invalide (« " + texte + " »).");
}

}  // namespace qel::installation
