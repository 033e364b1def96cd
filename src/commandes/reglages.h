#pragma once
// The application's own preferences, kept in reglages.json of the data folder. The page owns the editing;
// the native side reads them (status snapshot, exit handler) and writes the whole record the page sends.
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commandes/contrat.h"
#include "lib/erreur.h"

namespace qel::commandes {

// The record `Reglages`, its fields and their defaults, is declared in the command description (contrat.h).

inline constexpr const char* FICHIER_REGLAGES = "reglages.json";

Reglages reglages_par_defaut();

// The record stored in `dossier_app`; the defaults when the file is missing, unreadable or malformed.
// Never fails, never writes.
Reglages charger_reglages(const std::filesystem::path& dossier_app);

// Reads a record from JSON text: an object (absent keys take their own default, unknown keys are skipped) or
// an array of up to nine values in field order. Malformed text, a wrong type (null included) or a repeated
// key is an error.
Resultat<Reglages> analyser_reglages(std::string_view texte);

// Reads the record from a JSON value with the same rules as the file. With `refuser_non_fini`, a
// `voixVitesse` that is not a finite 32-bit float is refused too (it could not be stored). The error text is
// the detail of an argument error.
Resultat<Reglages> reglages_depuis_json(const nlohmann::json& j, bool refuser_non_fini);

// The file's form: nine keys in field order, two-space indent, no final line feed; `indente` false gives
// the same keys and numbers on one line (the command's answer).
std::string texte_reglages(const Reglages& r, bool indente = true);

// A 32-bit float in its shortest form that reads back as the same value ("1.0", "1.1", "1e-7"); null when
// it is not finite.
std::string texte_f32(float f);

// Replaces reglages.json through a temporary file (flushed to disk, then renamed). Writes are serialised,
// with each other and with those of other processes (reglages.json.verrou); a write whose `ordre` is older
// than the last one this process wrote is skipped (it would overwrite a newer record).
// `ordre` 0 means "no order": always written.
Vide ecrire_reglages_fichier(const std::filesystem::path& dossier_app, const Reglages& r, uint64_t ordre = 0);

}  // namespace qel::commandes
