#pragma once
// The table of the page's commands. It and the bodies' declarations (commandes/corps.h) are generated at build
// time from commandes.json, the one place that names a command, its arguments and how it runs and answers
// (scripts/generer_commandes.py).
#include <span>
#include <string_view>
#include <vector>

#include "commandes/dispatcher.h"

namespace qel::commandes {

// A described argument, for checking a call's arguments before a body that does not read them all.
struct SpecArgument {
  enum Type { etat, texte, texte_ou_nul, booleen, booleen_ou_nul, entier, nombre_ou_nul, json, variante } type;
  std::string_view cle = {};
  std::span<const std::string_view> mots = {};  // the words a `variante` accepts
};

struct EntreeCommande {
  std::string_view nom;
  CorpsTache tache;                         // run as a task of its own on the runtime
  CorpsInline direct;                       // run to the end on the calling thread
  std::span<const SpecArgument> arguments;  // `etat` first when the body receives it, then the keys in order
};

const std::vector<EntreeCommande>& table_commandes();

// The described command of that exact name, or null.
const EntreeCommande* trouver_commande(std::string_view nom);

}  // namespace qel::commandes
