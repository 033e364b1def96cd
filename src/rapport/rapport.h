#pragma once
// The problem report: the one record that leaves for the project site, whether the user sends it from the
// dialog or the application queues it by itself. The assistant's installer writes the same format.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/chemins.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "rapport/nettoyage.h"

namespace qel::rapport {

inline constexpr const char* VERSION_APP = QEL_VERSION;

// The report's record and its JSON are the page's contract's (keys in their declared order, absent optional
// fields left out).
using Systeme = qel::SystemeRapport;
using qel::Rapport;

// Bounds of the texts the application puts in a report, in characters (the journal in bytes).
inline constexpr size_t LIGNES_JOURNAL = 300;
inline constexpr size_t OCTETS_JOURNAL = 120000;
inline constexpr size_t CARACTERES_MESSAGE = 4000;

// Never fails: an unreadable log gives an empty journal, an unusual os-release "Linux", no assistant
// "non installé". `os_release` is a parameter for the tests.
Rapport construire_rapport(const Chemins& chemins, std::string_view libelle, EtapeRapport etape,
                           std::string_view message, const std::filesystem::path& os_release = "/etc/os-release");

// The journal part of a report: the cleaned end of a log, read from its end only.
std::string fin_journal(const std::filesystem::path& log, const std::filesystem::path& home,
                        const SecretsConnus& secrets = {});

// A journal cut as a built report's is: its last LIGNES_JOURNAL lines, at most OCTETS_JOURNAL bytes.
std::string borner_journal(std::string_view journal);

// A report about to leave, whoever wrote it (the page, or a pending file that may be older or larger than
// what this version writes): every text cleaned again with what is known now and cut to a built report's
// bounds. The contact the user typed is theirs to give and stays.
void nettoyer_rapport(Rapport& r, const Chemins& chemins);
// The system name of an os-release text ("Linux" when it has none).
std::string nom_systeme(std::string_view os_release);

// Compact JSON, keys in field order, absent optional fields left out.
Resultat<std::string> ecrire_rapport_json(const Rapport& r);
// One JSON value, alone but for white space; duplicated keys refused; then the record's own reader
// (`depuis_json<Rapport>`, the page's contract), which a command's argument goes through too.
Resultat<Rapport> lire_rapport_json(std::string_view octets);

}  // namespace qel::rapport
