#include "commandes/corps.h"
#include "commandes/distant.h"
#include "commandes/instantane.h"
#include "distant/connexion.h"
#include "passerelle/passerelle.h"

// The page's three gateway commands.
namespace qel::commandes::cmd {

namespace {

// serveur.json is read on the blocking pool, never on the runtime's threads.
awaitable<bool> mode_distant(const Chemins& chemins) {
  auto lire = [&chemins] { return distant::distant(distant::lire_serveur(chemins.dossier_app)); };
  co_return co_await bloquant(lire);
}

}  // namespace

awaitable<Resultat<EtatQel>> demarrer_passerelle(const Appel&, ArgumentsDemarrerPasserelle args) {
  if (co_await mode_distant(args.chemins)) co_return co_await commandes::reconnecter(args.connexion, args.instantane);
  // A new start before anything else: a follower of the gateway before never takes the new one's ids for its own.
  auto annonce = args.connexion.generation.avancer();
  co_await emettre_etat(args.instantane);
  auto issue = co_await passerelle::demarrer_passerelle_locale(args.passerelle);
  auto instantane = co_await emettre_etat(args.instantane);
  if (!issue) co_return std::move(issue).erreur();
  co_return instantane;
}

awaitable<Resultat<EtatQel>> arreter_passerelle(const Appel&, ArgumentsArreterPasserelle args) {
  if (co_await mode_distant(args.chemins))
    co_return Erreur("Qel tourne sur votre serveur : il s’arrête et se redémarre là-bas.");
  const uint64_t generation = args.connexion.generation.actuelle();
  co_await passerelle::arreter_passerelle_locale(args.passerelle);
  // Its runs are over with it: the page is told at once, not after their followers' retries.
  args.connexion.generation.perdre(generation);
  auto instantane = co_await emettre_etat(args.instantane);
  co_return instantane;
}

awaitable<Resultat<EtatQel>> redemarrer_passerelle(const Appel&, ArgumentsRedemarrerPasserelle args) {
  if (co_await mode_distant(args.chemins)) co_return co_await commandes::reconnecter(args.connexion, args.instantane);
  auto annonce = args.connexion.generation.avancer();
  auto issue = co_await passerelle::redemarrer_passerelle_locale(args.passerelle);
  auto instantane = co_await emettre_etat(args.instantane);
  if (!issue) co_return std::move(issue).erreur();
  co_return instantane;
}

}  // namespace qel::commandes::cmd
