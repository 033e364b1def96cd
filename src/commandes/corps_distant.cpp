/*
 * Changes which gateway the application talks to, then publishes the status snapshot. The two
 * connecting commands and the return to the local gateway await their step in `distant`, return
 * early on failure, and only after success advance the generation and emit the snapshot they also
 * return. Reconnecting differs: it hands `distant` a callback that publishes the snapshot on the
 * way, and emits a last one whatever the outcome.
 */
#include "commandes/corps.h"
#include "commandes/distant.h"
#include "commandes/instantane.h"
#include "distant/changement.h"
#include "distant/direct.h"
#include "distant/reconnexion.h"
#include "distant/secrets.h"
#include "distant/serveur_ssh.h"

// The commands of a remote server: direct connection, reconnection and the way back to this computer.
namespace qel::commandes {

namespace {
awaitable<void> publier(const Instantane& instantane) { co_await emettre_etat(instantane); }
}  // namespace

awaitable<Resultat<EtatQel>> reconnecter(distant::Connexion& connexion, const Instantane& instantane) {
  distant::Publication publication = [&instantane] { return publier(instantane); };
  auto issue = co_await distant::reconnecter(connexion, publication);
  // Emitted before `issue` is checked, so that a failed reconnection also brings the page up to
  // date; returning the error first would skip this last snapshot.
  auto etat = co_await emettre_etat(instantane);
  if (!issue) co_return std::move(issue).erreur();
  co_return etat;
}

namespace cmd {

awaitable<Resultat<IssueConnexion>> connecter_serveur_direct(const Appel&, ArgumentsConnecterServeurDirect args) {
  QEL_CO_ESSAYER_VIDE(
      co_await distant::connecter_direct(args.connexion, args.passerelle, std::move(args.url), std::move(args.cle)));
  // Reached only after a successful connection: on a failure this command does not advance the
  // generation. `annonce` is a local, so it lives until the command ends, past the emission of the
  // snapshot.
  auto annonce = args.connexion.generation.avancer();
  // Named before it goes into the record: GCC 12 destroys a braced temporary of a co_await's full expression twice.
  EtatQel instantane = co_await emettre_etat(args.instantane);
  co_return IssueConnexion{Connecte{std::move(instantane)}};
}

awaitable<Resultat<IssueConnexion>> connecter_serveur(const Appel&, ArgumentsConnecterServeur args) {
  QEL_CO_ESSAYER(obstacle, co_await distant::connecter_ssh(args.connexion, args.passerelle, std::move(args.params)));
  // An obstacle is a successful answer, not an error: the page receives it to resolve, and no
  // generation is advanced and no snapshot emitted here.
  if (obstacle) co_return IssueConnexion{ObstacleAResoudre{std::move(*obstacle)}};
  auto annonce = args.connexion.generation.avancer();
  EtatQel instantane = co_await emettre_etat(args.instantane);
  co_return IssueConnexion{Connecte{std::move(instantane)}};
}

awaitable<Resultat<EtatQel>> reconnecter_serveur(const Appel&, ArgumentsReconnecterServeur args) {
  co_return co_await reconnecter(args.connexion, args.instantane);
}

awaitable<Resultat<EtatQel>> utiliser_qel_local(const Appel&, ArgumentsUtiliserQelLocal args) {
  QEL_CO_ESSAYER_VIDE(co_await distant::utiliser_qel_local(args.connexion));
  auto annonce = args.connexion.generation.avancer();
  auto instantane = co_await emettre_etat(args.instantane);
  co_return instantane;
}

}  // namespace cmd
}  // namespace qel::commandes
