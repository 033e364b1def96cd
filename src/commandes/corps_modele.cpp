#include <functional>
#include <optional>
#include <string>

#include "commandes/corps.h"
#include "commandes/instantane.h"
#include "lib/texte.h"
#include "distant/connexion.h"
#include "modele/enregistrement.h"
#include "modele/verification.h"
#include "outil/ecriture.h"

namespace qel::commandes::cmd {

awaitable<Vide> ecrire_mode_accords(const Appel&, ArgumentsEcrireModeAccords args) {
  const std::string mode(en_texte(args.mode));
  auto lire_serveur = [&args] { return distant::lire_serveur(args.chemins.dossier_app); };
  auto serveur = co_await bloquant(lire_serveur);
  if (distant::distant(serveur))
    co_return Erreur(
        "Qel tourne sur votre serveur : son mode d’accord se règle là-bas (qel config set approvals.mode).");
  QEL_CO_ESSAYER_VIDE(co_await outil::ecrire_config(args.chemins, "approvals.mode", mode));
  co_await emettre_etat(args.instantane);
  co_return Vide();
}

awaitable<Vide> enregistrer_modele(const Appel&, ArgumentsEnregistrerModele args) {
  // A restart is another start of the gateway, announced before the old one stops (as "Redémarrer" does): a
  // follower of a run of before never takes the new one's ids for its own.
  std::optional<distant::Generation::Annonce> annonce;
  const std::function<void()> annoncer = [&] { annonce.emplace(args.connexion.generation.avancer()); };
  QEL_CO_ESSAYER_VIDE(co_await modele::enregistrer_modele(args.chemins, args.passerelle, args.config, annoncer));
  co_await emettre_etat(args.instantane);
  co_return Vide();
}

awaitable<Resultat<VerificationModele>> verifier_modele(const Appel&, ArgumentsVerifierModele args) {
  co_return co_await modele::verifier(std::move(args.config), modele::AdressesFournisseurs::depuis_environnement());
}

}  // namespace qel::commandes::cmd
