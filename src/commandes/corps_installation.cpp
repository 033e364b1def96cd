/*
 * Passes the page's installation commands on to `installation`; the space check and the remembered
 * report are answered synchronously, without a coroutine.
 */
#include "commandes/corps.h"
#include "installation/analyse.h"
#include "installation/espace.h"
#include "installation/installation.h"
#include "rapport/rapport.h"

namespace qel::commandes::cmd {

awaitable<Vide> installer_qel(const Appel&, ArgumentsInstallerQel args) {
  co_return co_await installation::demander_installation(args.installation, args.passerelle, args.version);
}

awaitable<Vide> annuler_installation(const Appel&, ArgumentsAnnulerInstallation args) {
  // Whatever this call yields is not passed on: once it has been awaited, the page gets a success.
  co_await installation::annuler_installation(args.installation);
  co_return Vide();
}

Resultat<BilanEspace> verifier_espace(const Appel&, ArgumentsVerifierEspace args) {
  return installation::verifier_espace(args.chemins.prefixe);
}

Resultat<std::optional<Rapport>> rapport_installeur(const Appel&) { return installation::rapport_memorise(); }

}  // namespace qel::commandes::cmd
