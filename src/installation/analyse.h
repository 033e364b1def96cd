#pragma once
// After a failed installer: one useful sentence from its error output, the problem report it may have
// prepared in the temporary folder (picked up, kept for the page, sent or offered), and a disk that filled up
// raising the space requirement.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/chemins.h"
#include "installation/espace.h"
#include "lib/erreur.h"
#include "rapport/rapport.h"

namespace qel::installation {

namespace fs = std::filesystem;

inline constexpr uint64_t TAILLE_MAX_RAPPORT = 400'000;

// The stored installer report, offered to the page by `rapport_installeur`.
void memoriser_rapport_installeur(std::optional<rapport::Rapport> r);
std::optional<rapport::Rapport> rapport_memorise();

// The index of the first line containing "Rapport de problème", or none.
std::optional<size_t> debut_rapport_installeur(std::span<const std::string> lignes);

// The report file that the upload command of these lines names, when it is a small regular file of ours named
// "qel-rapport.…" right in the temporary folder: read, deleted, and cleaned for the user to see.
std::optional<rapport::Rapport> lire_rapport_installeur(std::span<const std::string> lignes, const fs::path& home);
// The path text that one upload command line names, or none.
std::optional<std::string> chemin_rapport_dans_ligne(std::string_view ligne);

// The failure text: from the line marked ❗ on, else the last six non-blank lines, else the exit code.
std::string resumer_echec_installeur(std::span<const std::string> lignes, std::optional<int> code,
                                     std::optional<int> signal = std::nullopt);

bool disque_plein(std::string_view texte);

// After a disk-full failure: the requirement becomes the prefix volume's free space plus 1 GB.
void relever_besoin_espace(const fs::path& prefixe);

inline constexpr const char* TEXTE_ANNULATION =
    "Installation annulée. Rien n’a été activé : la version précédente reste en place.";
// A first installation has no previous version to keep.
inline constexpr const char* TEXTE_ANNULATION_PREMIERE = "Installation annulée. Qel n’a pas été installé.";

// The error a cancelled installation ends with. Its end is told by this type, never by its text; the text says
// whether a previous version stays in place.
struct Annulation {
  bool version_precedente = true;
};

// The installer could not be fetched from the project site, which a report could not reach either.
struct SiteInjoignable {
  std::string message;
};

// How an installation ended in failure: cancelled, refused by the space check (`PlaceInsuffisante`), the
// project site out of reach, or anything else.
using EchecInstallation = std::variant<Erreur, Annulation, PlaceInsuffisante, SiteInjoignable>;
// What the page shows of it.
std::string texte_echec(const EchecInstallation& echec);

// The analysis of an installer that ended with a status other than 0: the report is looked for and stored,
// and the failure text built.
std::string analyser_echec(std::span<const std::string> lignes_erreurs, std::optional<int> code,
                           std::optional<int> signal, const fs::path& home);

// The end of a failed installation: disk flag, the report (automatic, the installer's sent, or offered),
// then the closing line and the final event.
void finir_echec(const EchecInstallation& echec, const Chemins& chemins, bool deja_installe);

}  // namespace qel::installation
