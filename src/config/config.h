#pragma once
// Readers of the assistant's two configuration files in its home folder: `.env` and `config.yaml`.
// They read afresh at each call, keep nothing, never write and never fail: what cannot be read reads as
// empty (only `lire_env_verifie` tells a missing file from an unreadable one).
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/chemins.h"
#include "config/api_locale.h"
#include "lib/erreur.h"

namespace qel::config {

namespace fs = std::filesystem;

// Variable name → value, ordered by name (byte-wise), a later line replacing an earlier one.
using Environnement = std::map<std::string, std::string>;

// One line of `.env`: the (name, value) it sets, or nothing (blank, comment, malformed).
std::optional<std::pair<std::string, std::string>> lire_ligne_env(std::string_view ligne);

// The variables of `qel_home/.env`; empty when it is missing, unreadable or not UTF-8.
Environnement lire_env(const fs::path& qel_home);
// The same, but a file that exists and cannot be read as UTF-8 text is an error ("lecture du .env"
// wrapping the cause), so that whoever rewrites the file never mistakes it for an empty one.
Resultat<Environnement> lire_env_verifie(const fs::path& qel_home);

// The local gateway's API settings from `.env` (defaults 127.0.0.1:8642, disabled, no key).
ApiLocale api_locale(const Environnement& env);
ApiLocale api_locale(const fs::path& qel_home);
inline ApiLocale api_locale(const Chemins& c) { return api_locale(c.qel_home); }

// `.env` variables that may hold a model provider's API key; the first is the one written.
// Unknown providers (exact, case-sensitive comparison) have none.
std::vector<std::string> cles_fournisseur(std::string_view fournisseur);

// `qel_home/config.yaml` parsed, when it is UTF-8 holding exactly one YAML document.
std::optional<YAML::Node> lire_config_yaml(const fs::path& qel_home);
inline std::optional<YAML::Node> lire_config_yaml(const Chemins& c) { return lire_config_yaml(c.qel_home); }

// What a scalar of `config.yaml` is in YAML 1.2's core schema: quoted or tagged `!!str` is text, tagged
// `!!null` is null, a plain scalar is what its form says (`off` is text).
enum class GenreScalaire { nul, booleen, entier, flottant, texte };
GenreScalaire genre_scalaire(const YAML::Node& scalaire);

// The scalar at `cle1` → `cle2` as text, YAML 1.2 core rules for plain scalars (`off` stays "off"):
// booleans "true"/"false", numbers in their plain decimal form (".inf", "-.inf", ".nan"), strings trimmed;
// an empty string, null, a sequence, a mapping or a missing key give nothing.
std::optional<std::string> valeur_yaml(const YAML::Node& document, std::string_view cle1, std::string_view cle2);

}  // namespace qel::config
