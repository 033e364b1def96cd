#pragma once
// Cleaning of every text that can leave the computer in a problem report: the user's home folder, secrets,
// keys and tokens, long hexadecimal values, e-mail addresses and user names in home paths.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "rapport/motif.h"

namespace qel::rapport {

struct RegleNettoyage {
  const Motif& motif;
  std::string_view remplacement;
};

// The ten rules, in the order they apply; built once per process.
std::span<const RegleNettoyage> motifs_nettoyage();

// What stands in place of a text the rules could not clean (an engine error or a pathological input): the
// raw text never leaves.
inline constexpr std::string_view TEXTE_NON_NETTOYE = "<texte retiré : nettoyage impossible>";

// Never fails. Text that is not valid UTF-8 is read with U+FFFD for its invalid sequences.
std::string nettoyer(std::string_view texte, const std::filesystem::path& home);

}  // namespace qel::rapport
