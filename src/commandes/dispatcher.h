#pragma once
// The page's commands: the call envelope (appel/) over the table that commandes.json describes.
#include <string>
#include <vector>

#include "appel/appel.h"
#include "appel/table.h"
#include "lib/erreur.h"

namespace qel::commandes {

using appel::Appel;
using appel::CorpsInline;
using appel::CorpsTache;
using appel::Repondeur;
using appel::Reponse;

// False for a name that is not one of the described commands (the caller then rejects the call).
bool distribuer_commande(Appel appel);

// The text the page shows for a failure: the error's own message, without its causes.
std::string erreur_en_texte(Erreur e);

}  // namespace qel::commandes
