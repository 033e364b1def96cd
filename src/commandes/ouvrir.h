#pragma once
// What the page may hand to the desktop: web links, the application's folders, the project site, and the
// exports in the download folder.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/erreur.h"
#include "lib/telechargements.h"

namespace qel::commandes {

// The canonical path of `cible` when it names an existing regular file that lies, once `..` and symbolic
// links are resolved, inside the download folder; else the refusal "Ce fichier n’est plus là.".
Resultat<std::filesystem::path> fichier_telecharge(const std::filesystem::path& telechargements,
                                                   const std::string& cible);

}  // namespace qel::commandes
