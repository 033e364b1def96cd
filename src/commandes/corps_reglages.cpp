/*
 * Hands each command to the settings or journal object found in its arguments, and keeps no state
 * here.
 */
#include "commandes/corps.h"

// The page's commands on the application's settings and on its journal.
namespace qel::commandes::cmd {

awaitable<Resultat<Reglages>> lire_reglages(const Appel&, ArgumentsLireReglages args) {
  auto reglages = co_await args.fichier_reglages.lire();
  co_return reglages;
}

awaitable<Vide> ecrire_reglages(const Appel& a, ArgumentsEcrireReglages args) {
  // `a.ordre` goes along with the settings: this is the one command here that uses the call
  // itself, the others ignore their Appel.
  co_return co_await args.fichier_reglages.ecrire(std::move(args.reglages), a.ordre);
}

awaitable<Resultat<nlohmann::json>> lire_journal(const Appel&, ArgumentsLireJournal args) {
  auto entrees = co_await args.fichier_journal.lire(args.limite);
  co_return entrees;
}

awaitable<Vide> ajouter_journal(const Appel&, ArgumentsAjouterJournal args) {
  co_return co_await args.fichier_journal.ajouter(std::move(args.entree));
}

}  // namespace qel::commandes::cmd
