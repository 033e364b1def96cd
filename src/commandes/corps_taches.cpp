#include "commandes/corps.h"
#include "commandes/etat.h"
#include "conversations/messages.h"
#include "conversations/taches.h"

// The page's commands on runs and on a conversation's messages.
namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> envoyer_message(const Appel& a, ArgumentsEnvoyerMessage args) {
  QEL_CO_ESSAYER(lance, co_await conversations::envoyer_message(args.etat.connexion, std::move(args.sessionId),
                                                                std::move(args.texte)));
  // The answer leaves before the follower starts: the page learns the run before any of its events, both
  // going to the page through the same queue. The dispatcher's second answer is then ignored.
  Resultat<Reponse> reponse = Reponse::json(conversations::en_json(lance.tache));
  if (a.repondeur) a.repondeur->repondre(reponse);
  conversations::lancer_suivi(std::move(lance.cible), lance.tache.run_id);
  co_return reponse;
}

awaitable<Resultat<Reponse>> arreter_tache(const Appel&, ArgumentsArreterTache args) {
  QEL_CO_ESSAYER_VIDE(co_await conversations::arreter_tache(args.etat.connexion, std::move(args.runId)));
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> repondre_accord(const Appel&, ArgumentsRepondreAccord args) {
  QEL_CO_ESSAYER_VIDE(co_await conversations::repondre_accord(args.etat.connexion, std::move(args.runId),
                                                              std::move(args.choix), std::move(args.requestId)));
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> lire_conversation(const Appel&, ArgumentsLireConversation args) {
  QEL_CO_ESSAYER(messages, co_await conversations::lire_conversation(args.etat.connexion, std::move(args.sessionId)));
  co_return Reponse::texte_json(std::move(messages));
}

}  // namespace qel::commandes::cmd
