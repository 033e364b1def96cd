/*
 * Turns the text of `.env` and `config.yaml` into values the rest of the program can use. On the
 * `.env` side, the text is checked as UTF-8, analyser_env cuts it into lines, lire_ligne_env reads
 * each one, and api_locale picks the gateway's settings from the resulting map. On the YAML side,
 * lire_config_yaml parses the file, valeur_yaml goes down two keys, genre_scalaire classes the
 * scalar by its tag and form, and the function for that kind writes it as text. The conversions
 * count on the form having been checked first.
 */
#include "config/config.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>

#include "lib/contrat_types.h"
#include "lib/fichier.h"
#include "lib/texte.h"

namespace qel::config {

namespace {

// ASCII only, whatever the locale. A digit may come first: the name "1A" is accepted.
bool caractere_nom(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Bytes outside A to Z are left alone, so multi-byte UTF-8 characters come through whole.
std::string minuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

Environnement analyser_env(std::string_view texte) {
  Environnement env;
  size_t debut = 0;
  // The bound is inclusive so that the loop also ends cleanly on a text with a final newline: it
  // then sees one last empty line, which lire_ligne_env drops. A last line without a newline is
  // read like the others.
  while (debut <= texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    if (auto paire = lire_ligne_env(texte.substr(debut, fin - debut)))
      env.insert_or_assign(std::move(paire->first), std::move(paire->second));
    debut = fin + 1;
  }
  return env;
}

// A decimal port from 0 to 65535, with one leading plus allowed: "+8642" gives 8642. Empty text, a
// blank or a minus gives nothing.
std::optional<uint16_t> port_decimal(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so n never passes 655359 and cannot wrap round, however long the
    // text: "70000" is refused at its fifth digit.
    if (n > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(n);
}

// --- YAML 1.2 core schema, for plain scalars ---
// Checked by hand, one pass over the text: a backtracking matcher recurses per character and a long scalar
// would overflow the stack.

bool est_nul(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> booleen(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool chiffres(std::string_view s, int base) {
  // No digits is not a number, so a bare "0x" or "-" stays text.
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 8    ? (c >= '0' && c <= '7')
              : base == 10 ? (c >= '0' && c <= '9')
                           : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!ok) return false;
  }
  return true;
}

std::string_view sans_signe(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

// [-+]? [0-9]+ | 0o [0-7]+ | 0x [0-9a-fA-F]+
bool forme_entier(std::string_view s) {
  // The prefixed forms take no sign: "0x1F" is an integer, while "-0x1F" reaches the decimal test,
  // fails on the x and is text. A leading zero alone does not mean octal: "017" is seventeen.
  if (s.starts_with("0o")) return chiffres(s.substr(2), 8);
  if (s.starts_with("0x")) return chiffres(s.substr(2), 16);
  return chiffres(sans_signe(s), 10);
}

bool infini(std::string_view corps) { return corps == ".inf" || corps == ".Inf" || corps == ".INF"; }
bool pas_un_nombre(std::string_view s) { return s == ".nan" || s == ".NaN" || s == ".NAN"; }

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?  |  [-+]? \.inf  |  \.nan
bool forme_flottant(std::string_view s) {
  // Tested before the sign is removed, since only the infinities may carry one: "-.inf" is a
  // float, "-.nan" is text.
  if (pas_un_nombre(s)) return true;
  std::string_view corps = sans_signe(s);
  if (infini(corps)) return true;
  size_t i = 0;
  auto compter_chiffres = [&] {
    size_t d = i;
    while (i < corps.size() && corps[i] >= '0' && corps[i] <= '9') ++i;
    return i - d;
  };
  if (i < corps.size() && corps[i] == '.') {
    ++i;
    // A point that comes first needs a digit after it, so "." and ".e5" are not floats; after an
    // integer part the fraction may be empty, as in "1.".
    if (compter_chiffres() == 0) return false;
  } else {
    if (compter_chiffres() == 0) return false;
    if (i < corps.size() && corps[i] == '.') {
      ++i;
      compter_chiffres();
    }
  }
  if (i < corps.size() && (corps[i] == 'e' || corps[i] == 'E')) {
    ++i;
    if (i < corps.size() && (corps[i] == '+' || corps[i] == '-')) ++i;
    if (compter_chiffres() == 0) return false;
  }
  // The form must cover the whole text: "1.2.3" stops at its second point and is refused.
  return i == corps.size();
}

std::string texte_flottant(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  // Fixed notation without a precision writes the shortest digits that read back to the same
  // double: 1e3 gives "1000", 1.50 gives "1.5". It can be long, 309 digits for the largest double
  // and 326 characters for 5e-324, hence the size.
  char tampon[400];
  auto r = std::to_chars(tampon, tampon + sizeof tampon, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(v);
  std::string s(tampon, r.ptr);
  if (s == "-0") s = "0";
  return s;
}

// A float of the core schema (`s` has its form) in plain decimal.
std::optional<std::string> texte_flottant_yaml(const std::string& s) {
  bool negatif = s.starts_with('-');
  if (pas_un_nombre(s)) return ".nan";
  if (infini(sans_signe(s))) return negatif ? "-.inf" : ".inf";
  std::string complet(s);
  // std::from_chars takes a leading minus but refuses a plus.
  if (complet[0] == '+') complet.erase(0, 1);
  double d = 0;
  auto r = std::from_chars(complet.data(), complet.data() + complet.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond a double: an overflow is infinite, an underflow is zero.
    size_t e = complet.find_first_of("eE");
    // True when no digit other than zero stands before the point or the exponent. A failed find
    // gives npos, the greatest size_t, so std::min still yields the end of the integer part.
    bool entier_nul = complet.find_first_of("123456789") >= std::min(e, complet.find('.'));
    // With an exponent, its sign picks the side: 1e400 gives ".inf", 1e-400 gives "0". Without
    // one, a zero integer part means an underflow.
    bool sous = e != std::string::npos ? complet.find('-', e) != std::string::npos : entier_nul;
    return sous ? "0" : (negatif ? "-.inf" : ".inf");
  }
  if (r.ec != std::errc() || r.ptr != complet.data() + complet.size()) return std::nullopt;
  return texte_flottant(d);
}

// An integer of the core schema (`s` has its form) in plain decimal; a decimal beyond 64 bits reads as a float,
// an octal or hexadecimal one as nothing.
std::optional<std::string> texte_entier_yaml(const std::string& s) {
  std::string_view v = s;
  if (v.starts_with("0o") || v.starts_with("0x")) {
    uint64_t n = 0;
    // std::from_chars knows no 0o or 0x prefix, so it starts past it and the letter gives the
    // base: "0x1F" gives "31".
    auto r = std::from_chars(v.data() + 2, v.data() + v.size(), n, v[1] == 'o' ? 8 : 16);
    if (r.ec != std::errc()) return std::nullopt;
    return std::to_string(n);
  }
  bool negatif = v.starts_with('-');
  v = sans_signe(v);
  // Negative numbers go through a signed type, the others through an unsigned one, so each integer
  // from -9223372036854775808 to 18446744073709551615 keeps its exact digits.
  if (negatif) {
    int64_t n = 0;
    std::string t = "-" + std::string(v);
    auto r = std::from_chars(t.data(), t.data() + t.size(), n);
    if (r.ec != std::errc()) return texte_flottant_yaml(s);
    return std::to_string(n);
  }
  uint64_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc()) return texte_flottant_yaml(s);
  return std::to_string(n);
}

std::optional<std::string> texte_chaine(const std::string& s) {
  auto t = rogner_unicode(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> texte_scalaire(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  std::optional<std::string> nombre;
  switch (genre_scalaire(n)) {
    case GenreScalaire::nul: return std::nullopt;
    // The dereference relies on genre_scalaire answering booleen only when booleen(s) has a value.
    // "TRUE" and "True" both come out as "true".
    case GenreScalaire::booleen: return *booleen(s) ? "true" : "false";
    case GenreScalaire::entier: nombre = texte_entier_yaml(s); break;
    case GenreScalaire::flottant: nombre = texte_flottant_yaml(s); break;
    case GenreScalaire::texte: break;
  }
  // A number no machine type holds stays the text it was written as.
  return nombre ? nombre : texte_chaine(s);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> lire_ligne_env(std::string_view ligne) {
  std::string_view l = rogner_unicode(ligne);
  if (l.empty() || l.front() == '#') return std::nullopt;
  // Lets a line meant for a shell be read too; further blanks before the name are trimmed with it
  // below.
  if (l.starts_with("export ")) l.remove_prefix(7);
  // The first equals sign separates, so a value may hold others: A=b=c gives "b=c".
  size_t egal = l.find('=');
  if (egal == std::string_view::npos) return std::nullopt;
  std::string_view nom = rogner_unicode(l.substr(0, egal));
  if (nom.empty()) return std::nullopt;
  for (char c : nom)
    if (!caractere_nom(c)) return std::nullopt;
  std::string_view valeur = rogner_unicode(l.substr(egal + 1));
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (valeur.size() >= 2 && valeur.front() == '"' && valeur.back() == '"') {
    // Undoes exactly what the gateway's start writes (a doubled backslash, a backslash before a double quote);
    // any other backslash stays, so a hand-written "a\nb" keeps its four characters.
    std::string_view dedans = valeur.substr(1, valeur.size() - 2);
    std::string v;
    v.reserve(dedans.size());
    for (size_t i = 0; i < dedans.size(); ++i) {
      // Skips the escaping backslash so that the next line appends the character after it. The
      // bound keeps a backslash that ends the value.
      if (dedans[i] == '\\' && i + 1 < dedans.size() && (dedans[i + 1] == '\\' || dedans[i + 1] == '"')) ++i;
      v += dedans[i];
    }
    return std::pair{std::string(nom), std::move(v)};
  }
  if (valeur.size() >= 2 && valeur.front() == '\'' && valeur.back() == '\'') {
    // Nothing is unescaped between single quotes, and a " #" there belongs to the value.
    valeur = valeur.substr(1, valeur.size() - 2);
  } else if (size_t diese = valeur.find(" #"); diese != std::string_view::npos) {
    // Only a # after a space opens a comment: abc # note gives "abc", while abc#1 stays whole.
    valeur = rogner_unicode(valeur.substr(0, diese));
  }
  return std::pair{std::string(nom), std::string(valeur)};
}

Resultat<Environnement> lire_env_verifie(const fs::path& qel_home) {
  auto lecture = lire_fichier_regulier(qel_home / ".env", TAILLE_MAX_REGLAGES);
  if (!lecture.contenu) {
    // A missing file holds nothing a rewrite could lose, so it is an empty result and not an
    // error.
    if (lecture.erreur == ENOENT) return Environnement{};
    return Erreur("lecture du .env", erreur_systeme(lecture.erreur));
  }
  if (!utf8_valide(*lecture.contenu))
    return Erreur("lecture du .env", Erreur("le fichier n’est pas du texte UTF-8 valide"));
  return analyser_env(*lecture.contenu);
}

Environnement lire_env(const fs::path& qel_home) {
  auto lecture = lire_fichier_regulier(qel_home / ".env", TAILLE_MAX_REGLAGES);
  if (!lecture.contenu || !utf8_valide(*lecture.contenu)) return {};
  return analyser_env(*lecture.contenu);
}

ApiLocale api_locale(const Environnement& env) {
  ApiLocale api;
  if (auto it = env.find("API_SERVER_HOST"); it != env.end()) api.hote = it->second;
  // Counted in bytes; a shorter key is dropped, as if none were set.
  if (auto it = env.find("API_SERVER_KEY"); it != env.end() && it->second.size() >= 16) api.cle = it->second;
  // A port that cannot be read leaves the default, 8642, in place.
  if (auto it = env.find("API_SERVER_PORT"); it != env.end())
    if (auto p = port_decimal(it->second)) api.port = *p;
  if (auto it = env.find("API_SERVER_ENABLED"); it != env.end()) {
    // Letter case does not matter, so "Yes" and "TRUE" enable it; any other value leaves it
    // disabled.
    auto v = minuscules_ascii(it->second);
    api.active = v == "1" || v == "on" || v == "yes" || v == "true";
  }
  return api;
}

ApiLocale api_locale(const fs::path& qel_home) { return api_locale(lire_env(qel_home)); }

std::vector<std::string> cles_fournisseur(std::string_view f) {
  const auto fournisseur = mot_depuis<Fournisseur>(f);
  if (!fournisseur) return {};
  switch (*fournisseur) {
    case Fournisseur::openrouter: return {"OPENROUTER_API_KEY"};
    // The order carries meaning: callers write the first name, and the second is one more place
    // where a key may be found.
    case Fournisseur::anthropic: return {"ANTHROPIC_API_KEY", "ANTHROPIC_TOKEN"};
    case Fournisseur::gemini: return {"GOOGLE_API_KEY", "GEMINI_API_KEY"};
    case Fournisseur::openai_api: return {"OPENAI_API_KEY"};
    case Fournisseur::xai: return {"XAI_API_KEY"};
    case Fournisseur::deepseek: return {"DEEPSEEK_API_KEY"};
    case Fournisseur::lmstudio: return {"LM_API_KEY"};
    case Fournisseur::custom: return {};
  }
  return {};
}

std::optional<YAML::Node> lire_config_yaml(const fs::path& qel_home) {
  auto lecture = lire_fichier_regulier(qel_home / "config.yaml", TAILLE_MAX_REGLAGES);
  if (!lecture.contenu || !utf8_valide(*lecture.contenu)) return std::nullopt;
  try {
    auto documents = YAML::LoadAll(*lecture.contenu);
    // An empty file gives no document, and a "---" between two contents gives two; both are
    // refused.
    if (documents.size() != 1) return std::nullopt;
    return documents.front();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

GenreScalaire genre_scalaire(const YAML::Node& scalaire) {
  const std::string& s = scalaire.Scalar();
  const std::string& etiquette = scalaire.Tag();
  // yaml-cpp tags a quoted scalar "!". This must come before the form tests, or a quoted "12"
  // would be an integer and a quoted empty string null.
  if (etiquette == "!" || etiquette == "tag:yaml.org,2002:str") return GenreScalaire::texte;
  if (etiquette == "tag:yaml.org,2002:null" || est_nul(s)) return GenreScalaire::nul;
  if (booleen(s)) return GenreScalaire::booleen;
  // Before the float test, whose form also accepts plain digits such as "12".
  if (forme_entier(s)) return GenreScalaire::entier;
  if (forme_flottant(s)) return GenreScalaire::flottant;
  return GenreScalaire::texte;
}

std::optional<std::string> valeur_yaml(const YAML::Node& document, std::string_view cle1, std::string_view cle2) {
  try {
    const YAML::Node& doc = document;
    if (!doc.IsMap()) return std::nullopt;
    const YAML::Node niveau = doc[std::string(cle1)];
    // IsDefined goes first: yaml-cpp throws when the node of a missing key is asked for its type.
    if (!niveau.IsDefined() || !niveau.IsMap()) return std::nullopt;
    const YAML::Node valeur = niveau[std::string(cle2)];
    if (!valeur.IsDefined() || !valeur.IsScalar()) return std::nullopt;
    return texte_scalaire(valeur);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace qel::config
