#include "commandes/arguments.h"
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

Resultat<distant::ParamsServeur> lire_params(const Appel& a) {
  QEL_ESSAYER(params, arg_objet(a, "params"));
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

awaitable<Resultat<nlohmann::ordered_json>> reconnecter(Etat& etat) {
  distant::Publication publication = [&etat] { return publier(etat); };
  auto issue = co_await distant::reconnecter(etat.connexion, publication);
  auto instantane = co_await emettre_etat(etat);
  if (!issue) co_return std::move(issue).erreur();
  co_return instantane;
}

namespace cmd {

awaitable<Resultat<Reponse>> connecter_serveur_direct(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto url = arg_texte(a, "url");
  if (!url) co_return std::move(url).erreur();
  auto cle = arg_texte(a, "cle");
  if (!cle) co_return std::move(cle).erreur();
  Etat& e = **etat;
  auto v = co_await distant::connecter_direct(e.connexion, e.passerelle, std::move(*url), std::move(*cle));
  if (!v) co_return std::move(v).erreur();
  auto instantane = co_await emettre_etat(e);
  distant::IssueConnexion issue = distant::Connecte{std::move(instantane)};
  co_return Reponse::texte_json(distant::serialiser_issue_connexion(issue));
}

awaitable<Resultat<Reponse>> connecter_serveur(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto params = lire_params(a);
  if (!params) co_return std::move(params).erreur();
  Etat& e = **etat;
  auto issue = co_await distant::connecter_ssh(e.connexion, e.passerelle, std::move(*params));
  if (!issue) co_return std::move(issue).erreur();
  if (*issue) co_return Reponse::texte_json(distant::serialiser_issue_connexion(std::move(**issue)));
  auto instantane = co_await emettre_etat(e);
  co_return Reponse::texte_json(distant::serialiser_issue_connexion(distant::Connecte{std::move(instantane)}));
}

awaitable<Resultat<Reponse>> reconnecter_serveur(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto r = co_await reconnecter(**etat);
  if (!r) co_return std::move(r).erreur();
  co_return Reponse::json(*r);
}

awaitable<Resultat<Reponse>> utiliser_qel_local(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  Etat& e = **etat;
  if (auto v = co_await distant::utiliser_qel_local(e.connexion); !v) co_return std::move(v).erreur();
  co_return Reponse::json(co_await emettre_etat(e));
}

}  // namespace cmd
}  // namespace qel::commandes
