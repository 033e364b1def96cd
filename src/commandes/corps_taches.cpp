#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "conversations/messages.h"
#include "conversations/taches.h"

// The page's commands on runs and on a conversation's messages.
namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> envoyer_message(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto session = arg_texte_ou_nul(a, "sessionId");
  if (!session) co_return std::move(session).erreur();
  auto texte = arg_texte(a, "texte");
  if (!texte) co_return std::move(texte).erreur();
  auto lance = co_await conversations::envoyer_message((*etat)->connexion, std::move(*session), std::move(*texte));
  if (!lance) co_return std::move(lance).erreur();
  // The answer leaves before the follower starts: the page learns the run before any of its events, both
  // going to the page through the same queue. The dispatcher's second answer is then ignored.
  Resultat<Reponse> reponse = Reponse::json(conversations::en_json(lance->tache));
  if (a.repondeur) a.repondeur->repondre(reponse);
  conversations::lancer_suivi(std::move(lance->cible), lance->tache.run_id);
  co_return reponse;
}

awaitable<Resultat<Reponse>> arreter_tache(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto run = arg_texte(a, "runId");
  if (!run) co_return std::move(run).erreur();
  auto r = co_await conversations::arreter_tache((*etat)->connexion, std::move(*run));
  if (!r) co_return std::move(r).erreur();
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> repondre_accord(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto run = arg_texte(a, "runId");
  if (!run) co_return std::move(run).erreur();
  auto choix = arg_texte(a, "choix");
  if (!choix) co_return std::move(choix).erreur();
  auto requete = arg_texte_ou_nul(a, "requestId");
  if (!requete) co_return std::move(requete).erreur();
  auto r = co_await conversations::repondre_accord((*etat)->connexion, std::move(*run), std::move(*choix),
                                                   std::move(*requete));
  if (!r) co_return std::move(r).erreur();
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> lire_conversation(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto session = arg_texte(a, "sessionId");
  if (!session) co_return std::move(session).erreur();
  auto messages = co_await conversations::lire_conversation((*etat)->connexion, std::move(*session));
  if (!messages) co_return std::move(messages).erreur();
  co_return Reponse::json(*messages);
}

}  // namespace qel::commandes::cmd
