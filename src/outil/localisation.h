#pragma once
// Where the assistant stands on this computer, looked at afresh on disk at each call (nothing cached,
// nothing written, no lock): any thread or task may call these at any time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/chemins.h"
#include "lib/erreur.h"

namespace qel::outil {

namespace fs = std::filesystem;

// Nothing of the assistant was found.
struct Absente {
  bool operator==(const Absente&) const = default;
};
// The assistant's command to run.
struct Presente {
  fs::path commande;
  bool operator==(const Presente&) const = default;
};
// Something is there but cannot run; `raison` is a lower-case clause without a full stop, written to follow
// "mais incomplet : ".
struct Incomplete {
  std::string raison;
  bool operator==(const Incomplete&) const = default;
};

using InstallationLocale = std::variant<Absente, Presente, Incomplete>;

// The full search: the `current` link of the prefix, else the launcher, else the first qel of `path`.
// The overload without `path` uses this process's PATH.
InstallationLocale localiser_installation(const Chemins& chemins, const std::optional<std::string>& path);
InstallationLocale localiser_installation(const Chemins& chemins);

// The command when `Presente`, else nothing.
std::optional<fs::path> commande_installee(const Chemins& chemins);

// The command when `Presente`, else "Qel n’est pas installé." or the incomplete-installation text.
Resultat<fs::path> localiser_cli(const Chemins& chemins);

// The text `localiser_cli` fails with for an installation that is there but incomplete.
std::string message_incomplete(std::string_view raison);

// Whether the file is UTF-8 text with a line beginning "# qel-prefixe:" or "rem qel-prefixe:".
bool lanceur_installe(const fs::path& fichier);

// The active version: the last component of `prefixe/current`'s target, when it is a valid version text.
std::optional<std::string> lire_version_installee(const fs::path& prefixe);

// 2 to 4 dot-separated non-empty parts of ASCII letters, digits and "-", beginning with a digit.
bool version_valable(std::string_view texte);

// Whether `home/.config/systemd/user/qel-gateway.service` is a regular file (links followed).
bool service_utilisateur_present(const fs::path& home);

}  // namespace qel::outil
