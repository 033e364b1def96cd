#pragma once
// The application's own preferences, kept in reglages.json of the data folder. The page owns the editing;
// the native side reads them (status snapshot, exit handler) and writes the whole record the page sends.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::reglages {

// The record `Reglages`, its fields, their defaults and its reader are declared in the command description
// (lib/contrat_types.h).

inline constexpr const char* FICHIER_REGLAGES = "reglages.json";

Reglages reglages_par_defaut();

// The record stored in `dossier_app`; the defaults when the file is missing, unreadable or malformed.
// Never fails, never writes.
Reglages charger_reglages(const std::filesystem::path& dossier_app);

// Reads a record from JSON text by the record's rules (`depuis_json`: an object, absent keys taking their
// default, unknown keys skipped, or an array of up to nine values in field order); malformed text or a key repeated
// in the object is an error too.
Resultat<Reglages> analyser_reglages(std::string_view texte);

// The file's form: the keys in field order, two-space indent, no final line feed, each float in its shortest
// form; `indente` false gives the same keys and numbers on one line.
std::string texte_reglages(const Reglages& r, bool indente = true);

// Replaces reglages.json through a temporary file (flushed to disk, then renamed). Writes are serialised,
// with each other and with those of other processes (reglages.json.verrou); a write whose `ordre` is older
// than the last one this process wrote is skipped (it would overwrite a newer record).
// `ordre` 0 means "no order": always written.
Vide ecrire_reglages_fichier(const std::filesystem::path& dossier_app, const Reglages& r, uint64_t ordre = 0);

// The settings of one data folder as the page's commands use them: read on the blocking pool, written one at a
// time in the order the page sent them.
class FichierReglages {
 public:
  explicit FichierReglages(std::filesystem::path dossier_app) : dossier_app_(std::move(dossier_app)) {}

  awaitable<Reglages> lire() const;
  awaitable<Vide> ecrire(Reglages r, uint64_t ordre);

 private:
  const std::filesystem::path dossier_app_;
  VerrouAsync ecritures_;
};

}  // namespace qel::reglages
