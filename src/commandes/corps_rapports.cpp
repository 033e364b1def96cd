#include "commandes/arguments.h"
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
std::string libelle_rapport(passerelle::StatutPasserelle s) {
  using passerelle::StatutPasserelle;
  switch (s) {
    case StatutPasserelle::arretee: return "arrêtée";
    case StatutPasserelle::demarrage: return "en démarrage";
    case StatutPasserelle::prete: return "prête";
    case StatutPasserelle::erreur: return "en erreur";
    case StatutPasserelle::externe: return "lancée hors de l’application";
  }
  return "inconnu";
}

}  // namespace

awaitable<Resultat<Reponse>> preparer_rapport(const Appel&, ArgumentsPreparerRapport args) {
  Etat& e = args.etat;
  std::string libelle;
  {
    auto p = co_await e.passerelle.prendre();
    passerelle::verifier_fin_passerelle(*p, e.chemins.dossier_app);
    libelle = libelle_rapport(p->statut);
  }
  // Reads the log and os-release: on the blocking pool, after the gateway's lock is released.
  auto construire = [&] { return rapport::construire_rapport(e.chemins, libelle, args.etape, args.message); };
  rapport::Rapport r = co_await bloquant(construire);
  co_return Reponse::json(en_json(r));
}

awaitable<Resultat<Reponse>> envoyer_rapport(const Appel& a, ArgumentsEnvoyerRapport args) {
  auto r = rapport::lire_rapport(args.rapport);
  if (!r) co_return erreur_argument(a, "rapport", r.erreur().texte);
  QEL_CO_ESSAYER(reference, co_await rapport::envoyer_rapport(std::move(*r), args.etat.chemins));
  co_return Reponse::json(en_json(ReferenceRapport{std::move(reference)}));
}

Resultat<Reponse> nettoyer_texte(const Appel&, ArgumentsNettoyerTexte args) {
  const Chemins& c = args.etat.chemins;
  return Reponse::json(nlohmann::json(rapport::nettoyer(args.texte, c.home, rapport::secrets_connus(c.qel_home))));
}

awaitable<Resultat<Reponse>> decider_rapports_automatiques(const Appel&, ArgumentsDeciderRapportsAutomatiques args) {
  Etat& e = args.etat;
  const bool choix = args.automatique;
  auto decider = [&e, choix] { return rapport_auto::decider_rapports_automatiques(e.chemins, choix, maintenant()); };
  auto decision = co_await bloquant(decider);
  if (!decision) co_return Erreur(erreur_en_texte(std::move(decision).erreur()));
  co_await emettre_etat(e);
  co_return Reponse::json(en_json(*decision));
}

awaitable<Resultat<Reponse>> signaler_erreur_interface(const Appel&, ArgumentsSignalerErreurInterface args) {
  Etat& e = args.etat;
  std::string libelle;
  {
    auto p = co_await e.passerelle.prendre();
    libelle = libelle_rapport(p->statut);
  }
  const std::string texte = rapport_auto::texte_erreur_interface(args.message, args.pile);
  auto signaler = [&] { return rapport_auto::signaler_auto(e.chemins, "interface", libelle, texte); };
  co_return Reponse::json(nlohmann::json(co_await bloquant(signaler)));
}

}  // namespace qel::commandes::cmd
