#include "commandes/corps.h"
#include "commandes/distant.h"
#include "commandes/instantane.h"
#include "distant/changement.h"
#include "distant/direct.h"
#include "distant/reconnexion.h"
#include "distant/secrets.h"
#include "distant/serveur_ssh.h"

// The commands of a remote server: direct connection, reconnection and the way back to this computer.
namespace qel::commandes {

namespace {
awaitable<void> publier(Etat& etat) { co_await emettre_etat(etat); }

// A text of `params`, trimmed; absent when null, missing or empty once trimmed.
Resultat<std::optional<std::string>> texte_params(const nlohmann::json& params, const char* cle) {
  auto it = params.find(cle);
  if (it == params.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return Erreur("invalid args `params` for command connecter_serveur: invalid type for `" + std::string(cle) +
                  "`, expected a string");
  return distant::texte_renseigne(it->get<std::string>());
}

Resultat<distant::ParamsServeur> lire_params(const nlohmann::json& params) {
  auto adresse = params.find("adresse");
  if (!params.is_object() || adresse == params.end() || !adresse->is_string())
    return Erreur("invalid args `params` for command connecter_serveur: missing field `adresse`");
  distant::ParamsServeur p;
  p.adresse = adresse->get<std::string>();
  QEL_ESSAYER(code, texte_params(params, "code"));
  QEL_ESSAYER(mot_de_passe, texte_params(params, "motDePasse"));
  QEL_ESSAYER(phrase, texte_params(params, "phrase"));
  QEL_ESSAYER(cle_phrase, texte_params(params, "clePhrase"));
  QEL_ESSAYER(empreinte, texte_params(params, "empreinteConfirmee"));
  p.code = std::move(code);
  p.mot_de_passe = std::move(mot_de_passe);
  p.phrase = std::move(phrase);
  p.cle_phrase = std::move(cle_phrase);
  p.empreinte_confirmee = std::move(empreinte);
  return p;
}
}  // namespace

awaitable<Resultat<EtatQel>> reconnecter(Etat& etat) {
  distant::Publication publication = [&etat] { return publier(etat); };
  auto issue = co_await distant::reconnecter(etat.connexion, publication);
  auto instantane = co_await emettre_etat(etat);
  if (!issue) co_return std::move(issue).erreur();
  co_return instantane;
}

namespace cmd {

awaitable<Resultat<Reponse>> connecter_serveur_direct(const Appel&, ArgumentsConnecterServeurDirect args) {
  Etat& e = args.etat;
  QEL_CO_ESSAYER_VIDE(
      co_await distant::connecter_direct(e.connexion, e.passerelle, std::move(args.url), std::move(args.cle)));
  auto instantane = co_await emettre_etat(e);
  distant::IssueConnexion issue = distant::Connecte{std::move(instantane)};
  co_return Reponse::texte_json(distant::serialiser_issue_connexion(issue));
}

awaitable<Resultat<Reponse>> connecter_serveur(const Appel&, ArgumentsConnecterServeur args) {
  QEL_CO_ESSAYER(params, lire_params(args.params));
  Etat& e = args.etat;
  QEL_CO_ESSAYER(issue, co_await distant::connecter_ssh(e.connexion, e.passerelle, std::move(params)));
  if (issue)
    co_return Reponse::texte_json(distant::serialiser_issue_connexion(distant::ObstacleAResoudre{std::move(*issue)}));
  auto instantane = co_await emettre_etat(e);
  co_return Reponse::texte_json(distant::serialiser_issue_connexion(distant::Connecte{std::move(instantane)}));
}

awaitable<Resultat<Reponse>> reconnecter_serveur(const Appel&, ArgumentsReconnecterServeur args) {
  QEL_CO_ESSAYER(instantane, co_await reconnecter(args.etat));
  co_return Reponse::json(en_json(instantane));
}

awaitable<Resultat<Reponse>> utiliser_qel_local(const Appel&, ArgumentsUtiliserQelLocal args) {
  Etat& e = args.etat;
  QEL_CO_ESSAYER_VIDE(co_await distant::utiliser_qel_local(e.connexion));
  co_return Reponse::json(en_json(co_await emettre_etat(e)));
}

}  // namespace cmd
}  // namespace qel::commandes
