#pragma once
// Cleaning of every text that can leave the computer in a problem report: the user's home folder, secrets,
// keys and tokens, long hexadecimal values, e-mail addresses, phone numbers and user names in home paths.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rapport/motif.h"

namespace qel::rapport {

struct RegleNettoyage {
  const Motif& motif;
  std::string_view remplacement;
  std::string_view famille;  // what it removes, in words
};

// The rules, in the order they apply; built once per process.
inline constexpr size_t NOMBRE_REGLES = 31;
std::span<const RegleNettoyage> motifs_nettoyage();
// Before this rule (the first that reads addresses, whose attempts are quadratic over one unbroken run), a run
// without white space longer than 8192 bytes that holds an "@" goes whole.
inline constexpr size_t REGLE_JETONS_GEANTS = 26;

// What stands in place of a text the rules could not clean (an engine error or a pathological input): the
// raw text never leaves.
inline constexpr std::string_view TEXTE_NON_NETTOYE = "<texte retiré : nettoyage impossible>";

// What the program knows to be secret or personal, removed word for word before the rules apply: whatever
// shape a key has, and wherever a log repeats it, it never leaves.
struct SecretsConnus {
  std::vector<std::string> valeurs;  // keys, passwords, passphrases: every occurrence
  std::vector<std::string> noms;     // the user's names: only as whole words
};

// The gateway's key and every key-like variable of the assistant's `.env`, the secrets this process handled
// (a server's key, SSH passwords and passphrases), and the user's login and full name.
SecretsConnus secrets_connus(const std::filesystem::path& qel_home);

// Never fails. Text that is not valid UTF-8 is read with U+FFFD for its invalid sequences.
std::string nettoyer(std::string_view texte, const std::filesystem::path& home, const SecretsConnus& secrets = {});
// The same for how to reach the user (a report's contact): the known secrets and every rule's shapes go, but not
// the e-mail address, the phone number nor the user's names, which are what the field is for.
std::string nettoyer_contact(std::string_view texte, const SecretsConnus& secrets);

}  // namespace qel::rapport
