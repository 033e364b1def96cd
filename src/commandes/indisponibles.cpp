#include "commandes/arguments.h"
#include "commandes/corps.h"

// Commands whose subsystem is not built yet check their arguments like the real ones, then answer a clear
// refusal. A module that builds one removes its line here.
namespace qel::commandes::cmd {

namespace {
using S = SpecArgument;
constexpr S E{S::etat};

Resultat<Reponse> indisponible(const Appel& a, std::initializer_list<SpecArgument> specs) {
  if (auto v = verifier_arguments(a, specs); !v) return std::move(v).erreur();
  return Erreur("« " + a.nom + " » n’est pas encore disponible dans cette version de Qel Doveroz.");
}
}  // namespace

#define INDISPONIBLE(nom, ...) \
  awaitable<Resultat<Reponse>> nom(const Appel& a) { co_return indisponible(a, {__VA_ARGS__}); }
#define INDISPONIBLE_INLINE(nom, ...) \
  Resultat<Reponse> nom(const Appel& a) { return indisponible(a, {__VA_ARGS__}); }

INDISPONIBLE(envoyer_message, E, S{S::texte_ou_nul, "sessionId"}, S{S::texte, "texte"})
INDISPONIBLE(repondre_accord, E, S{S::texte, "runId"}, S{S::texte, "choix"}, S{S::texte_ou_nul, "requestId"})
INDISPONIBLE(arreter_tache, E, S{S::texte, "runId"})
INDISPONIBLE(lister_conversations, E)
INDISPONIBLE(lister_archivees, E)
INDISPONIBLE(lire_conversation, E, S{S::texte, "sessionId"})
INDISPONIBLE(modifier_conversation, E, S{S::texte, "sessionId"}, S{S::texte_ou_nul, "titre"}, S{S::booleen_ou_nul, "epinglee"}, S{S::booleen_ou_nul, "archivee"})
INDISPONIBLE(supprimer_conversation, E, S{S::texte, "sessionId"})
INDISPONIBLE(rechercher_conversations, E, S{S::texte, "texte"}, S{S::booleen_ou_nul, "archivees"})
INDISPONIBLE(capacites_conversations, E)
INDISPONIBLE(exporter_conversation, E, S{S::texte, "sessionId"}, S{S::format, "format"})
INDISPONIBLE(capacites_voix, E)
INDISPONIBLE(synthetiser_voix, E, S{S::texte, "texte"}, S{S::nombre_ou_nul, "vitesse"})
INDISPONIBLE(connecter_serveur, E, S{S::json, "params"})
INDISPONIBLE(connecter_serveur_direct, E, S{S::texte, "url"}, S{S::texte, "cle"})
INDISPONIBLE(reconnecter_serveur, E)
INDISPONIBLE(utiliser_qel_local, E)
INDISPONIBLE(preparer_rapport, E, S{S::texte, "etape"}, S{S::texte, "message"})
INDISPONIBLE(envoyer_rapport, E, S{S::json, "rapport"})
INDISPONIBLE(signaler_erreur_interface, E, S{S::texte, "message"}, S{S::texte_ou_nul, "pile"})
INDISPONIBLE(decider_rapports_automatiques, E, S{S::booleen, "automatique"})
INDISPONIBLE_INLINE(nettoyer_texte, E, S{S::texte, "texte"})
INDISPONIBLE(verifier_maj_app, E)
INDISPONIBLE(installer_maj_app, E)
INDISPONIBLE(verifier_mise_a_jour, E)

}  // namespace qel::commandes::cmd
