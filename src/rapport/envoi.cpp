#include "rapport/envoi.h"

#include <cstdlib>

#include "lib/agent.h"
#include "lib/json.h"
#include "lib/site.h"
#include "lib/texte.h"
#include "lib/url.h"
#include "rapport/nettoyage.h"

namespace qel::rapport {

namespace {

const DelaisEnvoi& delais_envoi() { return delais_du_processus(DELAIS_RAPPORTS); }

}  // namespace

http::Requete& agent_utilisateur(http::Requete& requete) {
  requete.agent_utilisateur = AGENT_UTILISATEUR;
  return requete;
}

AdresseRapports adresse_rapports(const char* variable) {
  if (variable && utf8_valide(variable)) {
    std::string v = variable;
    // The parsed host, not a prefix: "http://localhost.example.org" would carry log tails off the machine in
    // clear, past the off switch.
    if (url_boucle_locale(v, "http")) {
      while (!v.empty() && v.back() == '/') v.pop_back();
      return {v, true};
    }
  }
  return {"https://" + std::string(HOTE_SITE) + "/api/rapports", false};
}

bool envoi_coupe(const char* variable) {
  if (!variable || !utf8_valide(variable)) return false;
  std::string v(rogner_unicode(variable));
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "0" || v == "no" || v == "non" || v == "off" || v == "false";
}

IssueEnvoi issue_reponse(uint16_t statut, std::string_view corps) {
  const nlohmann::json j = lire_json(corps).valeur;
  if (statut == 200 || statut == 201) {
    if (j.is_object() && j.contains("id") && j["id"].is_string()) return Envoye{j["id"].get<std::string>()};
    return Refuse{"Réponse inattendue du site (pas de référence)."};
  }
  if (statut == 413) return Refuse{"Le rapport est trop gros. Raccourcissez la description."};
  if (statut == 429) return Reessayer{"Trop de rapports envoyés à la suite. Réessayez dans quelques minutes."};
  if (statut >= 500 && statut <= 599)
    return Reessayer{"Le site de Qel est indisponible (" + std::to_string(statut) + "). Réessayez plus tard."};
  std::string erreur = "erreur inconnue";
  if (j.is_object() && j.contains("erreur") && j["erreur"].is_string()) erreur = j["erreur"].get<std::string>();
  return Refuse{"Le site a refusé le rapport (" + std::to_string(statut) + ") : " + erreur};
}

awaitable<IssueEnvoi> envoyer_au_site(Rapport rapport) {
  const AdresseRapports adresse = adresse_rapports(std::getenv("QEL_DESKTOP_RAPPORTS_URL"));
  if (!adresse.locale && envoi_coupe(std::getenv("QEL_RAPPORTS")))
    co_return IssueEnvoi(Refuse{"Envoi des rapports coupé (QEL_RAPPORTS=0)."});
  auto corps = ecrire_rapport_json(rapport);
  if (!corps) co_return IssueEnvoi(Refuse{corps.erreur().texte});

  http::Requete requete;
  requete.methode = "POST";
  requete.url = adresse.url;
  requete.entetes = {{"Content-Type", "application/json"}};
  requete.corps = std::move(*corps);
  requete.connexion = delais_envoi().connexion;
  requete.totale = delais_envoi().totale;
  requete.corps_max = 1u << 20;
  requete.mandataire = adresse.locale ? http::Mandataire::aucun : http::Mandataire::environnement;
  requete.pair_local = adresse.locale;
  agent_utilisateur(requete);

  auto issue = co_await http::transferer(std::move(requete));
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    // A status that came before the failure is the site's answer; its unreadable body counts as no JSON.
    if (e->statut != 0) co_return issue_reponse(e->statut, "");
    co_return IssueEnvoi(Reessayer{"Le site de Qel est injoignable : " + e->resume + ". Réessayez plus tard."});
  }
  const auto& reponse = std::get<http::Reponse>(issue);
  co_return issue_reponse(reponse.statut, reponse.corps);
}

awaitable<Resultat<std::string>> envoyer_rapport(Rapport r, Chemins chemins) {
  // The page's copy may hold a journal of any size: cleaning it whole would cost its size in time.
  auto nettoyer_ici = [&r, &chemins] { nettoyer_rapport(r, chemins); };
  co_await bloquant(nettoyer_ici);
  if (rogner_unicode(r.message).empty() && rogner_unicode(r.journal).empty())
    co_return Resultat<std::string>(Erreur("Décrivez le problème en quelques mots."));
  if (r.source != en_texte(SourceRapport::install_sh)) r.source = en_texte(SourceRapport::qel_desktop);
  r.consentement = true;
  if (r.contact) {
    r.contact = premiers_caracteres(rogner_unicode(*r.contact), 200);
    if (r.contact->empty()) r.contact.reset();
  }
  IssueEnvoi issue = co_await envoyer_au_site(std::move(r));
  Resultat<std::string> resultat = Erreur("");
  if (auto* ok = std::get_if<Envoye>(&issue))
    resultat = ok->reference;
  else if (auto* non = std::get_if<Refuse>(&issue))
    resultat = Erreur(non->texte);
  else
    resultat = Erreur(std::get<Reessayer>(issue).texte);
  co_return resultat;
}

}  // namespace qel::rapport
