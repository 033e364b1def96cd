#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "commandes/distant.h"
#include "commandes/instantane.h"
#include "distant/changement.h"
#include "distant/direct.h"
#include "distant/reconnexion.h"

// The commands of a remote server: direct connection, reconnection and the way back to this computer.
namespace qel::commandes {

namespace {
awaitable<void> publier(Etat& etat) { co_await emettre_etat(etat); }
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
