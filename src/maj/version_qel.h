#pragma once
// Whether a newer assistant is published than the one in use.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/contrat_types.h"
#include "lib/erreur.h"

namespace qel::maj {

// The answer of `verifier_mise_a_jour`, a record of the page's contract.
using qel::MiseAJourQel;

// The user switched the assistant's update checks off on this computer: QEL_NO_UPDATE in `environnement`
// (the variable's value, null when unset) or in the assistant's .env of `qel_home`. Reads a file.
bool checks_coupes(const char* environnement, const std::filesystem::path& qel_home);

// The answer from what was found: the version in use (null when unknown), whether it runs on a remote server,
// whether the checks are switched off (never when remote), and the published version or the fetch's failure.
MiseAJourQel composer_mise_a_jour(std::optional<std::string> installee, bool distant, bool bloquee,
                                  const Resultat<std::string>& publiee);

}  // namespace qel::maj
