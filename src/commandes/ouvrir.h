#pragma once
// What the page may hand to the desktop: web links, the application's folders, the project site, and the
// exports in the download folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/erreur.h"
#include "lib/telechargements.h"

namespace qel::commandes {

// The canonical path of `cible` when it names an existing regular file that lies, once `..` and symbolic
// links are resolved, inside the download folder; else the refusal "Ce fichier n’est plus là.".
Resultat<std::filesystem::path> fichier_telecharge(const std::filesystem::path& telechargements,
                                                   const std::string& cible);

// A link the desktop may open: "http://" or "https://" in any case, as the page draws it (a scheme's case does not
// matter), given back with its scheme in lower case, the form every handler knows; none for anything else.
std::optional<std::string> lien_web(std::string_view lien);

}  // namespace qel::commandes
