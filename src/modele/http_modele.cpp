/*
 * Prepares a request with the given limits, sends it, and converts the transport's outcome into a
 * Resultat whose error carries the failure's summary.
 */
#include "modele/http_modele.h"

#include "lib/agent.h"

namespace qel::modele {

// The address and headers are left for the caller to fill in, as requete_get does.
http::Requete client_http_modele(const LimitesHttp& limites) {
  http::Requete client;
  client.connexion = limites.connexion;
  client.totale = limites.totale;
  client.corps_max = limites.corps_max;
  client.agent_utilisateur = AGENT_UTILISATEUR;
  client.mandataire = http::Mandataire::environnement;
  client.compression = true;
  return client;
}

awaitable<Resultat<http::Reponse>> requete_get(std::string url, std::vector<EnTete> en_tetes, LimitesHttp limites) {
  http::Requete requete = client_http_modele(limites);
  requete.url = std::move(url);
  requete.entetes = std::move(en_tetes);
  auto issue = co_await http::transferer(std::move(requete));
  // Named results: g++ 12 mishandles a converted temporary in co_return.
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    Erreur erreur(e->resume);
    // This marker lets verifier tell a service that answered too much from one that didn't answer;
    // the text alone would have to be parsed. Any HTTP status, 401 included, is a success at this
    // level.
    if (e->panne == http::Panne::trop_volumineux) erreur.detail = std::make_shared<const ReponseTropVolumineuse>();
    Resultat<http::Reponse> echec = std::move(erreur);
    co_return echec;
  }
  Resultat<http::Reponse> reponse = std::get<http::Reponse>(std::move(issue));
  co_return reponse;
}

}  // namespace qel::modele
