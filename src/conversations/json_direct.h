#pragma once
// What this module's one-pass readers and writers of JSON share. A reader walks the text with simdjson's
// on-demand parser and gives up on anything that is not the plain case, which the exact reader (`lire_json`)
// then decides; a writer prints the same bytes nlohmann's printer gives for the same values.
#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace qel::conversations::json_direct {

namespace od = simdjson::ondemand;

// A string's text. `tel_quel`: the bytes between its quotes in the source, which hold no escape sequence: valid
// UTF-8 with nothing to escape, they are written back as they stand.
struct Texte {
  std::string_view texte;
  bool tel_quel = false;
};

// The depth the parser is made for: its count starts at 1 for the document itself, and a container opened inside
// PROFONDEUR_JSON_MAX others (the deepest one valeur_verifiee lets through) sits one level further.
inline constexpr size_t PROFONDEUR_PARSEUR = PROFONDEUR_JSON_MAX + 2;

// Starts reading `texte`, which must have simdjson's padding of room after it (in its capacity).
bool commencer(od::parser& parseur, const std::string& texte, od::document& document);
// The root value was read to its end and nothing follows it.
bool tout_lu(od::document& document);

// A key of an object, unescaped only when it holds an escape sequence.
bool cle_lue(od::field& champ, std::string_view& cle);
// Whether the key is written as `attendue` exactly, without escapes (a key written otherwise may still equal it:
// `cle_lue` tells).
bool cle_egale(od::field& champ, std::string_view attendue);
// A string value's text; false when the value is not a valid string.
bool texte_lu(od::value v, Texte& t);

// A value read through without being kept, checked as the exact reader checks it: every scalar valid, no
// container opened with PROFONDEUR_JSON_MAX already open (`ouverts`: the containers around the value) and, when
// `cles_uniques`, no key twice in one object.
bool valeur_verifiee(od::value v, int ouverts, bool cles_uniques);

// A value read through and printed as nlohmann's printer prints the exact reader's value of it: the keys of each
// object in byte order, `niveau` levels deep with two spaces a level (its first line not indented), or compact when
// `niveau` is negative. `ouverts`: the containers around it. False when it is not the plain case (a key given twice,
// a number the exact reader might hold otherwise, a container too deep); part of it may then be in `s`.
bool valeur_imprimee(std::string& s, od::value v, int ouverts, int niveau);

// Whether one of the eight bytes at `p` is a control character, a quote or a backslash (exact: bytes from 0x80
// never count as below 0x20).
bool huit_a_echapper(const char* p);

// The string as nlohmann's printer writes it (no ASCII escaping, invalid UTF-8 replaced).
void ajouter_texte(std::string& s, std::string_view t);
void ajouter_texte(std::string& s, const Texte& t);
// The number as nlohmann's printer writes a double; null when absent or not finite.
void ajouter_nombre(std::string& s, const std::optional<double>& v);
// A field of a record's view (lib/contrat_types.h) as the page's contract writes it: no value as null.
void ajouter_valeur(std::string& s, std::string_view t);
void ajouter_valeur(std::string& s, const std::optional<std::string_view>& t);
void ajouter_valeur(std::string& s, const std::optional<double>& v);
void ajouter_valeur(std::string& s, const std::optional<int64_t>& n);
void ajouter_valeur(std::string& s, bool b);

}  // namespace qel::conversations::json_direct
