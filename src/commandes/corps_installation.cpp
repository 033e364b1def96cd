#include "commandes/corps.h"
#include "commandes/etat.h"
#include "installation/analyse.h"
#include "installation/espace.h"
#include "installation/installation.h"
#include "rapport/rapport.h"

namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> installer_qel(const Appel&, ArgumentsInstallerQel args) {
  QEL_CO_ESSAYER_VIDE(
      co_await installation::demander_installation(args.etat.installation, args.etat.passerelle, args.version));
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> annuler_installation(const Appel&, ArgumentsAnnulerInstallation args) {
  co_await installation::annuler_installation(args.etat.installation);
  co_return Reponse::nul();
}

Resultat<Reponse> verifier_espace(const Appel&, ArgumentsVerifierEspace args) {
  return Reponse::json(en_json(installation::verifier_espace(args.etat.chemins.prefixe)));
}

Resultat<Reponse> rapport_installeur(const Appel&) {
  auto r = installation::rapport_memorise();
  if (!r) return Reponse::nul();
  return Reponse::json(en_json(*r));
}

}  // namespace qel::commandes::cmd
