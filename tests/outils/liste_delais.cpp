// Prints every module's table of test delays, one name a line: "module<TAB>name<TAB>milliseconds<TAB>role".
// scripts/delais_test.py writes the README's list from it.
#include <iostream>
#include <vector>

#include "commandes/bureau.h"
#include "commandes/sortie.h"
#include "conversations/taches.h"
#include "distant/api_distante.h"
#include "installation/delais.h"
#include "maj/maj.h"
#include "modele/http_modele.h"
#include "passerelle/passerelle.h"
#include "rapport/envoi.h"
#include "rapport_auto/rapport_auto.h"

int main() {
  using namespace qel;
  // The output follows the order of this list, and a module whose table is not added here is
  // absent from it.
  const std::vector<DelaisDecrits> tables = {
      decrire(installation::DELAIS_INSTALLATION),
      decrire(passerelle::DELAIS_PASSERELLE),
      decrire(distant::DELAIS_DISTANT),
      decrire(conversations::DELAIS_SUIVI),
      decrire(rapport::DELAIS_RAPPORTS),
      decrire(rapport_auto::DELAIS_RAPPORTS_AUTO),
      decrire(maj::DELAIS_MAJ),
      decrire(commandes::DELAIS_BUREAU),
      decrire(commandes::DELAIS_SORTIE),
      decrire(modele::DELAIS_MODELE),
  };
  // The values are written raw, with no quoting: a tab or a line break in a name or a role would
  // break the four columns. count() gives the bare number without its unit, so a 2 s delay held in
  // milliseconds prints as 2000.
  for (const auto& table : tables)
    for (const auto& d : table.delais)
      std::cout << table.module << '\t' << d.nom << '\t' << d.valeur.count() << '\t' << d.role << '\n';
  return 0;
}
