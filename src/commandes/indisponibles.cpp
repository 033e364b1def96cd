#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "commandes/table.h"

// Commands whose subsystem is not built yet check their described arguments like the real ones, then answer a
// clear refusal. A module that builds one removes its line here.
namespace qel::commandes::cmd {

namespace {
Resultat<Reponse> indisponible(const Appel& a) {
  if (const EntreeCommande* e = trouver_commande(a.nom))
    if (auto v = verifier_arguments(a, e->arguments); !v) return std::move(v).erreur();
  return Erreur("« " + a.nom + " » n’est pas encore disponible dans cette version de Qel Doveroz.");
}
}  // namespace

#define INDISPONIBLE(nom) \
  awaitable<Resultat<Reponse>> nom(const Appel& a) { co_return indisponible(a); }
#define INDISPONIBLE_INLINE(nom) \
  Resultat<Reponse> nom(const Appel& a) { return indisponible(a); }

INDISPONIBLE(lister_conversations)
INDISPONIBLE(lister_archivees)
INDISPONIBLE(modifier_conversation)
INDISPONIBLE(supprimer_conversation)
INDISPONIBLE(rechercher_conversations)
INDISPONIBLE(capacites_conversations)
INDISPONIBLE(exporter_conversation)
INDISPONIBLE(capacites_voix)
INDISPONIBLE(synthetiser_voix)
INDISPONIBLE(preparer_rapport)
INDISPONIBLE(envoyer_rapport)
INDISPONIBLE(signaler_erreur_interface)
INDISPONIBLE(decider_rapports_automatiques)
INDISPONIBLE_INLINE(nettoyer_texte)
INDISPONIBLE(verifier_maj_app)
INDISPONIBLE(installer_maj_app)
INDISPONIBLE(verifier_mise_a_jour)

}  // namespace qel::commandes::cmd
