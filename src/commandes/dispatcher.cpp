/*
 * Finds a command by name in the table and runs it through `appel`.
 */
#include "commandes/dispatcher.h"

#include "commandes/table.h"

namespace qel::commandes {

std::string erreur_en_texte(Erreur e) { return std::move(e.texte); }

const EntreeCommande* trouver_commande(std::string_view nom) {
  // Built on the first lookup, then reused; C++ runs this initialisation once even across threads.
  static const appel::IndexNoms<EntreeCommande> index(table_commandes());
  return index.trouver(nom);
}

bool distribuer_commande(Appel appel) {
  const EntreeCommande* e = trouver_commande(appel.nom);
  if (!e) return false;
  appel::executer({e->tache, e->direct}, std::move(appel));
  return true;
}

}  // namespace qel::commandes
