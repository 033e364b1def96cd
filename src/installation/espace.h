#pragma once
// The free disk space an installation needs: a report per volume (the prefix's, and the temporary folder's
// when it lies on another device), the requirement (3 GB, a file named by QEL_DESKTOP_ESPACE_REQUIS_FICHIER,
// or more after an installation that filled the disk), and the shortage's text.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/contrat_types.h"

namespace qel::installation {

namespace fs = std::filesystem;

inline constexpr uint64_t BESOIN_BASE = 3'000'000'000;
inline constexpr uint64_t BESOIN_TEMPORAIRE_MAX = 500'000'000;
inline constexpr uint64_t MARGE_DISQUE_PLEIN = 1'000'000'000;

// `BilanEspace` and `VolumeDisque` are the page's records. `besoinQel`: what Qel itself needs, apart from the
// margin asked for after a disk that filled up (the figure to tell); `manque` 0 when it is `suffisant`.

// "Il manque 0,1 Go sur votre disque pour installer Qel." for a shortage of n bytes (tenths of a decimal
// gigabyte, rounded up, at least one).
std::string message_place_manquante(uint64_t manque);

// The error that stops an installation for want of space, with `message_place_manquante` of the shortage. The
// end of the installation tells it by its type (the page then offers the disk-space screen).
struct PlaceInsuffisante {
  std::string message;
};

// The path when it exists (links followed), else its nearest existing ancestor, else the path itself.
fs::path ancetre_existant(const fs::path& p);
// Bytes available to the user on the path's file system (saturating), or none.
std::optional<uint64_t> espace_libre(const fs::path& p);

// TMPDIR when set and not empty, else /tmp.
fs::path dossier_temporaire();

// The base requirement: the override file's trimmed decimal content (one optional "+"), else 3 GB.
uint64_t besoin_de_base();
std::optional<uint64_t> lire_besoin_texte(const std::string& contenu);

// The process-wide raised requirement (after an installation that failed on a full disk).
std::optional<uint64_t> besoin_releve();
void definir_besoin_releve(uint64_t octets);
void effacer_besoin_releve();

// The check for the installation prefix. Never fails.
BilanEspace verifier_espace(const fs::path& prefixe);

// The same with every input given: the requirement, the folders, and how a folder's device and free space
// are read.
struct SondeDisque {
  std::function<std::optional<dev_t>(const fs::path&)> peripherique;
  std::function<std::optional<uint64_t>(const fs::path&)> libre;
};
BilanEspace bilan_espace(const fs::path& prefixe, const fs::path& temporaire, uint64_t besoin,
                         const SondeDisque& sonde);

}  // namespace qel::installation
