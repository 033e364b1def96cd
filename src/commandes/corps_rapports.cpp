/*
 * Builds, cleans and sends problem reports, and records whether they go out automatically.
 * preparer_rapport only builds a report and returns it; sending is a separate call, which takes
 * the report as its argument. The two commands that mention the gateway copy its status label
 * under the lock, release it, then do the rest on the blocking pool.
 */
#include "commandes/corps.h"
#include "commandes/instantane.h"
#include "lib/temps.h"
#include "passerelle/passerelle.h"
#include "rapport/envoi.h"
#include "rapport/nettoyage.h"
#include "rapport_auto/rapport_auto.h"

// The page's report commands: preview, cleaning, sending, consent and the interface's own errors.
namespace qel::commandes::cmd {

namespace {

// The word a report gives to the status of the gateway the application manages.
std::string libelle_rapport(StatutPasserelle s) {
  switch (s) {
    case StatutPasserelle::arretee: return "arrêtée";
    case StatutPasserelle::demarrage: return "en démarrage";
    case StatutPasserelle::prete: return "prête";
    case StatutPasserelle::erreur: return "en erreur";
    case StatutPasserelle::externe: return "lancée hors de l’application";
  }
  // There is no `default` above, so a compiler can warn of a status left out; this line only
  // serves a value outside the listed ones.
  return "inconnu";
}

}  // namespace

awaitable<Resultat<Rapport>> preparer_rapport(const Appel&, ArgumentsPreparerRapport args) {
  std::string libelle;
  {
    auto p = co_await args.passerelle.prendre();
    // Runs before `statut` is read, under the same lock, so that a change it makes to the status
    // shows in the label.
    passerelle::verifier_fin_passerelle(*p, args.chemins.dossier_app);
    libelle = libelle_rapport(p->statut);
  }
  // Reads the log and os-release: on the blocking pool, after the gateway's lock is released.
  auto construire = [&] { return rapport::construire_rapport(args.chemins, libelle, args.etape, args.message); };
  auto rapport = co_await bloquant(construire);
  co_return rapport;
}

awaitable<Resultat<ReferenceRapport>> envoyer_rapport(const Appel&, ArgumentsEnvoyerRapport args) {
  QEL_CO_ESSAYER(reference, co_await rapport::envoyer_rapport(std::move(args.rapport), args.chemins));
  co_return ReferenceRapport{std::move(reference)};
}

Resultat<std::string> nettoyer_texte(const Appel&, ArgumentsNettoyerTexte args) {
  const Chemins& c = args.chemins;
  return rapport::nettoyer(args.texte, c.home, rapport::secrets_connus(c.qel_home));
}

awaitable<Resultat<DecisionRapports>> decider_rapports_automatiques(const Appel&,
                                                                    ArgumentsDeciderRapportsAutomatiques args) {
  const Chemins& c = args.chemins;
  const bool choix = args.automatique;
  auto decider = [&c, choix] { return rapport_auto::decider_rapports_automatiques(c, choix, maintenant()); };
  auto decision = co_await bloquant(decider);
  // Only the error's own message reaches the page, its causes left out. The snapshot is emitted
  // only after a decision that succeeded.
  if (!decision) co_return Erreur(erreur_en_texte(std::move(decision).erreur()));
  co_await emettre_etat(args.instantane);
  co_return std::move(*decision);
}

awaitable<Resultat<bool>> signaler_erreur_interface(const Appel&, ArgumentsSignalerErreurInterface args) {
  std::string libelle;
  {
    // Unlike preparer_rapport, this does not call verifier_fin_passerelle first: the label is the
    // status as last recorded.
    auto p = co_await args.passerelle.prendre();
    libelle = libelle_rapport(p->statut);
  }
  const std::string texte = rapport_auto::texte_erreur_interface(args.message, args.pile);
  auto signaler = [&] { return rapport_auto::signaler_auto(args.chemins, EtapeRapport::interface, libelle, texte); };
  const bool signale = co_await bloquant(signaler);
  // A false is still a successful answer, distinct from an error.
  co_return signale;
}

}  // namespace qel::commandes::cmd
