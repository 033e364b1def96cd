/*
 * Sorts a call by its name alone, then refuses it, answers it here with JSON null, or hands it to
 * the distributor, which answers for itself when it returns true.
 */
#include "appel/routage.h"

#include "lib/contrat_page.h"

namespace qel::appel {

Destination destination_commande(std::string_view nom) {
  if (!nom.starts_with("plugin:")) return Destination::application;
  for (auto c : COMMANDES_COQUILLE)
    if (nom == c) return Destination::coquille;
  // A `plugin:` name outside the list is refused, so a shell command stays closed to the page
  // until it is listed.
  return Destination::refusee;
}

std::string texte_refus(std::string_view nom) { return std::string(nom) + " not allowed"; }
std::string texte_introuvable(std::string_view nom) { return "command " + std::string(nom) + " not found"; }

void acheminer_appel(Appel appel, const Distributeur& distribuer,
                     const std::function<void(const std::string& nom)>& action_coquille) {
  // Kept apart, like `nom` below, because `appel` is moved into the distributor, yet a false
  // return must still be answered.
  auto repondeur = appel.repondeur;
  auto repondre = [&](Resultat<Reponse> r) {
    if (repondeur) repondeur->repondre(std::move(r));
  };
  switch (destination_commande(appel.nom)) {
    case Destination::refusee: repondre(Erreur(texte_refus(appel.nom))); return;
    case Destination::coquille:
      if (action_coquille) action_coquille(appel.nom);
      repondre(Reponse::nul());
      return;
    case Destination::application: {
      std::string nom = appel.nom;
      if (!distribuer || !distribuer(std::move(appel))) repondre(Erreur(texte_introuvable(nom)));
      return;
    }
  }
}

}  // namespace qel::appel
