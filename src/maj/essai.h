#pragma once
#include <filesystem>

#include "lib/runtime.h"
#include "maj/maj.h"

namespace qel::maj {
// The update trial: checks for an application update, installs it, records the outcome in maj-essai.json of
// `dossier_app` and ends the application with status 0, whatever the outcome.
awaitable<void> essai_maj(EmplacementMaj& emplacement, std::filesystem::path dossier_app);

// The recorded outcome: {"etape":"rien"}, {"erreur":…,"etape":"echec"[,"version":…]} or
// {"etape":"installee","version":…}, compact with sorted keys.
std::string resultat_essai(const MajApp& verification, const std::optional<Vide>& installation);
}  // namespace qel::maj
