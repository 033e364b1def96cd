#include "commandes/corps.h"
#include "commandes/distant.h"
#include "commandes/instantane.h"
#include "distant/connexion.h"
#include "passerelle/passerelle.h"

// The page's three gateway commands.
namespace qel::commandes::cmd {

namespace {

// serveur.json is read on the blocking pool, never on the runtime's threads.
awaitable<bool> mode_distant(const Etat& etat) {
  auto lire = [&etat] { return distant::distant(distant::lire_serveur(etat.chemins.dossier_app)); };
  co_return co_await bloquant(lire);
}

awaitable<Resultat<Reponse>> repondre_reconnexion(Etat& etat) {
  QEL_CO_ESSAYER(instantane, co_await commandes::reconnecter(etat));
  co_return Reponse::json(en_json(instantane));
}

}  // namespace

awaitable<Resultat<Reponse>> demarrer_passerelle(const Appel&, ArgumentsDemarrerPasserelle args) {
  Etat& e = args.etat;
  if (co_await mode_distant(e)) co_return co_await repondre_reconnexion(e);
  co_await emettre_etat(e);
  auto issue = co_await passerelle::demarrer_passerelle_locale(e.passerelle);
  auto instantane = co_await emettre_etat(e);
  if (!issue) co_return std::move(issue).erreur();
  co_return Reponse::json(en_json(instantane));
}

awaitable<Resultat<Reponse>> arreter_passerelle(const Appel&, ArgumentsArreterPasserelle args) {
  Etat& e = args.etat;
  if (co_await mode_distant(e)) co_return Erreur("Qel tourne sur votre serveur : il s’arrête et se redémarre là-bas.");
  co_await passerelle::arreter_passerelle_locale(e.passerelle);
  co_return Reponse::json(en_json(co_await emettre_etat(e)));
}

awaitable<Resultat<Reponse>> redemarrer_passerelle(const Appel&, ArgumentsRedemarrerPasserelle args) {
  Etat& e = args.etat;
  if (co_await mode_distant(e)) co_return co_await repondre_reconnexion(e);
  auto issue = co_await passerelle::redemarrer_passerelle_locale(e.passerelle);
  auto instantane = co_await emettre_etat(e);
  if (!issue) co_return std::move(issue).erreur();
  co_return Reponse::json(en_json(instantane));
}

}  // namespace qel::commandes::cmd
