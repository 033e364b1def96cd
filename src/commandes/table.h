#pragma once
// The table of the page's commands. It, each command's argument record with its extraction, and the bodies'
// declarations (commandes/corps.h) are generated at build time from commandes.json, the one place that names a
// command, its arguments and how it runs and answers (scripts/generer_commandes.py): a body reads its arguments
// from its record, so a key renamed in the description no longer compiles against the body.
#include <string_view>
#include <vector>

#include "commandes/dispatcher.h"

namespace qel::commandes {

struct EntreeCommande {
  std::string_view nom;
  CorpsTache tache;    // run as a task of its own on the runtime
  CorpsInline direct;  // run to the end on the calling thread
};

const std::vector<EntreeCommande>& table_commandes();

// The described command of that exact name, or null.
const EntreeCommande* trouver_commande(std::string_view nom);

}  // namespace qel::commandes
