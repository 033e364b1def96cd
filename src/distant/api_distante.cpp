#include "distant/api_distante.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "lib/json.h"
#include "http/adresse.h"
#include "http/http.h"

namespace qel::distant {

namespace {

const DelaisApi& delais_api() { return delais_du_processus(DELAIS_DISTANT); }

http::Requete requete(const std::string& url) {
  http::Requete r;
  r.url = url;
  r.connexion = delais_api().connexion;
  r.totale = delais_api().totale;
  r.corps_max = 1u << 20;
  // A key sent in clear goes only to a private address, whatever the name resolves to by now.
  r.pair_prive = url.starts_with("http://");
  return r;
}

// A "/health" that got no usable answer, said for an HTTP server: a direct address has no SSH, and a tunnel's own
// failure is said by the tunnel. A server that took the connection and then failed or stayed silent is reachable:
// what it answered (or did not) is the cause, not the network.
Erreur echec_sante(const http::Echec& e) {
  if (e.panne == http::Panne::pair_public) return Erreur(std::string(http::TEXTE_CLE_EN_CLAIR));
  if (e.panne == http::Panne::securite) return e.erreur();
  auto injoignable = [](std::string phrase) {
    return Erreur("L’API de Qel ne répond pas sur le serveur : " + phrase +
                  ". Lancez « qel appairer » sur le serveur, puis réessayez.");
  };
  if (!e.connecte) {
    if (e.panne == http::Panne::resolution) return injoignable("adresse introuvable (vérifiez le nom du serveur)");
    if (e.panne == http::Panne::connexion && e.erreur_os == ECONNREFUSED) return injoignable("connexion refusée");
    if (e.panne == http::Panne::delai || e.erreur_os == ENETUNREACH || e.erreur_os == EHOSTUNREACH ||
        e.erreur_os == ETIMEDOUT)
      return injoignable("serveur injoignable (réseau ou pare-feu)");
    if (e.panne == http::Panne::connexion) return injoignable("connexion impossible");
  }
  if (e.panne == http::Panne::delai)
    return Erreur(
        "Le serveur accepte la connexion mais ne répond pas (délai dépassé) : vérifiez l’adresse et le port "
        "de l’API de Qel.");
  return Erreur("Le serveur répond, mais pas comme l’API de Qel (" + e.resume +
                ") : vérifiez l’adresse et le port de l’API de Qel.");
}

}  // namespace

awaitable<Resultat<std::optional<std::string>>> verifier_api_distante(std::string url_base, std::string cle,
                                                                      std::string cle_session) {
  using R = Resultat<std::optional<std::string>>;
  auto sante = co_await http::transferer(requete(url_base + "/health"));
  if (auto* e = std::get_if<http::Echec>(&sante)) {
    R r = echec_sante(*e);
    co_return r;
  }
  const auto& reponse_sante = std::get<http::Reponse>(sante);
  if (reponse_sante.statut < 200 || reponse_sante.statut > 299) {
    R r = Erreur("L’API de Qel sur le serveur répond " + std::to_string(reponse_sante.statut) +
                 " : est-elle bien démarrée (qel appairer) ?");
    co_return r;
  }
  std::optional<std::string> version;
  auto corps = valeur_json(reponse_sante.corps);
  if (!corps.is_discarded() && corps.is_object())
    if (auto it = corps.find("version"); it != corps.end() && it->is_string()) version = it->get<std::string>();

  http::Requete capacites = requete(url_base + "/v1/capabilities");
  capacites.entetes = {{"Authorization", "Bearer " + cle}, {"X-Qel-Session-Key", cle_session}};
  auto issue = co_await http::transferer(std::move(capacites));
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    R r = Erreur(e->panne == http::Panne::pair_public ? std::string(http::TEXTE_CLE_EN_CLAIR) : e->erreur().texte);
    co_return r;
  }
  const uint16_t statut = std::get<http::Reponse>(issue).statut;
  if (statut == 200) {
    R r = version;
    co_return r;
  }
  R r = statut == 401 || statut == 403
            ? Erreur("Le serveur refuse la clé de l’API : appairez-le de nouveau (qel appairer).")
        : statut == 404
            ? Erreur("Qel, sur le serveur, est trop ancien pour Qel Doveroz : mettez-le à jour (0.2 ou plus récent).")
            : Erreur("L’API de Qel sur le serveur répond " + std::to_string(statut) + ".");
  co_return r;
}

}  // namespace qel::distant
