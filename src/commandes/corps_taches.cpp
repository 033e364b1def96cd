#include "commandes/corps.h"
#include "commandes/reponses.h"
#include "conversations/messages.h"
#include "conversations/taches.h"

// The page's commands on runs and on a conversation's messages.
namespace qel::commandes::cmd {

awaitable<Resultat<TacheLancee>> envoyer_message(const Appel& a, ArgumentsEnvoyerMessage args) {
  QEL_CO_ESSAYER(
      lance, co_await conversations::envoyer_message(args.connexion, std::move(args.sessionId), std::move(args.texte)));
  // The answer leaves before the follower starts: the page learns the run before any of its events, both
  // going to the page through the same queue.
  repondre_d_abord(a, lance.tache);
  conversations::lancer_suivi({args.connexion.generation, static_cast<uint64_t>(lance.tache.generation),
                               args.connexion.chemins.dossier_app, lance.fin},
                              std::move(lance.cible), lance.tache.runId);
  co_return std::move(lance.tache);
}

awaitable<Vide> arreter_tache(const Appel&, ArgumentsArreterTache args) {
  co_return co_await conversations::arreter_tache(args.connexion, std::move(args.runId));
}

awaitable<Vide> repondre_accord(const Appel&, ArgumentsRepondreAccord args) {
  co_return co_await conversations::repondre_accord(args.connexion, std::move(args.runId), std::move(args.choix),
                                                    std::move(args.requestId));
}

awaitable<Resultat<std::vector<MessageConversation>>> lire_conversation(const Appel&, ArgumentsLireConversation args) {
  co_return co_await conversations::lire_conversation(args.connexion, std::move(args.sessionId));
}

}  // namespace qel::commandes::cmd
