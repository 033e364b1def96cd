/*
 * Converts the preferences record to and from JSON and keeps it in one file per data folder. Text
 * goes through analyser_json, which finds repeated keys, then reglages_depuis_json, which fills a
 * default record field by field from the CHAMPS table; the write command enters at that second
 * step with a value already parsed. Writing goes the other way, through texte_reglages. A write
 * command passes an asynchronous lock, then a process mutex and then a file lock, and its order
 * number decides whether it still counts.
 */
#include "commandes/reglages.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/texte.h"

namespace qel::commandes {

using nlohmann::json;

Reglages reglages_par_defaut() { return Reglages{}; }

std::string texte_f32(float f) {
  if (!std::isfinite(f)) return "null";
  char tampon[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same float: 1500
  // becomes "1.5e+03", from which the digits "15" and the exponent 3 are taken.
  auto r = std::to_chars(tampon, tampon + sizeof tampon, f, std::chars_format::scientific);
  std::string_view s(tampon, static_cast<size_t>(r.ptr - tampon));
  std::string signe;
  if (s.front() == '-') {
    signe = "-";
    s.remove_prefix(1);
  }
  auto e = s.find('e');
  std::string chiffres;
  for (char c : s.substr(0, e))
    if (c != '.') chiffres += c;
  int exposant = 0;
  std::string_view texte_exposant = s.substr(e + 1);
  // from_chars accepts a minus sign but not a plus.
  if (texte_exposant.front() == '+') texte_exposant.remove_prefix(1);
  std::from_chars(texte_exposant.data(), texte_exposant.data() + texte_exposant.size(), exposant);
  // The value is 0.chiffres × 10^point; the layout is that of the usual shortest-float printers.
  const int n = static_cast<int>(chiffres.size());
  const int point = exposant + 1;
  std::string sortie = signe;
  // Whole numbers: 1500 has two digits and point 4, so two zeros are added, giving "1500.0".
  if (point >= n && point <= 13) {
    sortie += chiffres + std::string(static_cast<size_t>(point - n), '0') + ".0";
  } else if (point > 0 && point <= 13) {
    sortie += chiffres.substr(0, static_cast<size_t>(point)) + "." + chiffres.substr(static_cast<size_t>(point));
  } else if (point > -6 && point <= 0) {
    // 0.05 has the digit "5" and point -1, so one zero goes between the dot and the digit.
    sortie += "0." + std::string(static_cast<size_t>(-point), '0') + chiffres;
  } else if (n == 1) {
    // The printed exponent counts from after the first digit, hence point - 1: 1e-7 has point -6,
    // too small for the branch above, and prints as "1e-7".
    sortie += chiffres + "e" + std::to_string(point - 1);
  } else {
    sortie += chiffres.substr(0, 1) + "." + chiffres.substr(1) + "e" + std::to_string(point - 1);
  }
  return sortie;
}

// Assembled by hand because a default json object would sort the keys and widen the float to a
// double, printing 1.1 as 1.100000023841858. Strings still go through dump for their escaping; its
// replace handler substitutes invalid UTF-8 instead of throwing.
std::string texte_reglages(const Reglages& r, bool indente) {
  auto t = [](const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); };
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  const std::pair<const char*, std::string> champs[] = {
      {"theme", t(r.theme)},
      {"reduireAnimations", b(r.reduireAnimations)},
      {"garderActif", b(r.garderActif)},
      {"notifications", b(r.notifications)},
      {"parcoursTermine", b(r.parcoursTermine)},
      {"voixSource", t(r.voixSource)},
      {"voixVitesse", texte_f32(r.voixVitesse)},
      {"voixAuto", b(r.voixAuto)},
      {"majAuto", b(r.majAuto)},
  };
  std::string s = indente ? "{\n" : "{";
  bool premier = true;
  for (const auto& [cle, valeur] : champs) {
    if (!premier) s += indente ? ",\n" : ",";
    premier = false;
    if (indente) s += "  ";
    s += "\"";
    s += cle;
    s += indente ? "\": " : "\":";
    s += valeur;
  }
  s += indente ? "\n}" : "}";
  return s;
}

namespace {

enum class Genre { texte, booleen, f32 };

// Only the member pointer that matches `genre` is set. The f32 kind has none: affecter writes
// voixVitesse directly, so a second float field would need a pointer of its own.
struct Champ {
  const char* cle;
  Genre genre;
  std::string Reglages::*texte = nullptr;
  bool Reglages::*booleen = nullptr;
};

// The order matters: an array record is matched by position, so ["x", true] sets theme and
// reduireAnimations. Moving a row changes what such an array means. Names and order must also
// agree with the list in texte_reglages.
const Champ CHAMPS[] = {
    {"theme", Genre::texte, &Reglages::theme},
    {"reduireAnimations", Genre::booleen, nullptr, &Reglages::reduireAnimations},
    {"garderActif", Genre::booleen, nullptr, &Reglages::garderActif},
    {"notifications", Genre::booleen, nullptr, &Reglages::notifications},
    {"parcoursTermine", Genre::booleen, nullptr, &Reglages::parcoursTermine},
    {"voixSource", Genre::texte, &Reglages::voixSource},
    {"voixVitesse", Genre::f32},
    {"voixAuto", Genre::booleen, nullptr, &Reglages::voixAuto},
    {"majAuto", Genre::booleen, nullptr, &Reglages::majAuto},
};
constexpr size_t NOMBRE_CHAMPS = std::size(CHAMPS);

float vers_f32(double d) {
  // From here on the nearest 32-bit float is infinite (converting such a value directly is undefined).
  constexpr double limite = 3.4028235677973366e38;
  if (std::isfinite(d) && std::fabs(d) >= limite)
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

Vide affecter(Reglages& r, const Champ& c, const json& v, bool refuser_non_fini) {
  auto mauvais_type = [&](const char* attendu) {
    return Erreur("invalid type: " + description_json(v) + ", expected " + attendu + " at key `" + c.cle +
                  "` of struct Reglages");
  };
  switch (c.genre) {
    case Genre::texte:
      if (!v.is_string()) return mauvais_type("a string");
      r.*c.texte = v.get<std::string>();
      return {};
    case Genre::booleen:
      if (!v.is_boolean()) return mauvais_type("a boolean");
      r.*c.booleen = v.get<bool>();
      return {};
    case Genre::f32: {
      if (!v.is_number()) return mauvais_type("f32");
      const float f = vers_f32(v.get<double>());
      // An infinite value would be written as null, which the type check above rejects at the next
      // load, and the whole record would then fall back to the defaults.
      if (refuser_non_fini && !std::isfinite(f))
        return Erreur("invalid value: " + description_json(v) +
                      ", expected a finite f32 at key `voixVitesse` of struct Reglages");
      r.voixVitesse = f;
      return {};
    }
  }
  return {};
}

// Parses JSON text, noting a key repeated in the top-level object (the reader would keep only one).
struct LectureReglages {
  json valeur;
  std::optional<std::string> doublon;
};

std::optional<LectureReglages> analyser_json(std::string_view texte) {
  auto lu = lire_json(texte);
  if (lu.erreur) return std::nullopt;
  LectureReglages l{std::move(lu.valeur), std::nullopt};
  // A path of one element is a top-level key; repeats deeper down are left alone.
  for (const auto& chemin : lu.cles_doublees)
    if (chemin.size() == 1) {
      l.doublon = chemin.front();
      break;
    }
  return l;
}

}  // namespace

Resultat<Reglages> reglages_depuis_json(const json& j, bool refuser_non_fini) {
  Reglages r;
  if (j.is_object()) {
    for (const auto& c : CHAMPS) {
      auto it = j.find(c.cle);
      if (it == j.end()) continue;
      // The first bad field ends the reading and the partly filled record is dropped.
      QEL_ESSAYER_VIDE(affecter(r, c, *it, refuser_non_fini));
    }
    return r;
  }
  if (j.is_array()) {
    if (j.size() > NOMBRE_CHAMPS)
      return Erreur("invalid length " + std::to_string(j.size()) + ", expected struct Reglages with 9 elements");
    // A shorter array is accepted: the fields past its end keep their defaults.
    for (size_t i = 0; i < j.size(); ++i) QEL_ESSAYER_VIDE(affecter(r, CHAMPS[i], j[i], refuser_non_fini));
    return r;
  }
  return Erreur("invalid type: " + description_json(j) + ", expected struct Reglages");
}

Resultat<Reglages> analyser_reglages(std::string_view texte) {
  auto l = analyser_json(texte);
  if (!l) return Erreur("invalid JSON");
  if (l->doublon) return Erreur("duplicate field `" + *l->doublon + "`");
  return reglages_depuis_json(l->valeur, false);
}

Reglages charger_reglages(const std::filesystem::path& dossier_app) {
  // Read through a link (settings kept with the user's other configuration files): only the writing replaces it.
  auto contenu = lire_fichier(dossier_app / FICHIER_REGLAGES, TAILLE_MAX_REGLAGES);
  // One bad field or byte costs the whole record, not just that field: the caller gets either
  // everything as stored or all defaults.
  if (!contenu || !utf8_valide(*contenu)) return reglages_par_defaut();
  auto r = analyser_reglages(*contenu);
  if (!r) return reglages_par_defaut();
  return *std::move(r);
}

namespace {
std::mutex verrou_fichier;
std::map<std::filesystem::path, uint64_t> dernier_ordre_ecrit;
}  // namespace

Vide ecrire_reglages_fichier(const std::filesystem::path& dossier_app, const Reglages& r, uint64_t ordre) {
  QEL_ESSAYER_VIDE(creer_dossiers(dossier_app));
  std::lock_guard garde(verrou_fichier);
  // A folder not yet written by this process starts at 0, so its first write passes whatever its
  // order. The map is touched only under the mutex, and the reference stays valid when other
  // folders are added.
  auto& dernier = dernier_ordre_ecrit[dossier_app];
  // The page sends each change without waiting for the previous one: a write that arrives late must not
  // bring back an older record.
  if (ordre != 0 && ordre < dernier) return {};
  auto fichier = dossier_app / FICHIER_REGLAGES;
  // Another process on this home (a second session, the headless driver) writes here too.
  QEL_ESSAYER(verrou, VerrouFichier::prendre(fichier));
  QEL_ESSAYER_VIDE(remplacer_fichier(fichier, texte_reglages(r)));
  // Recorded only after the replacement succeeded: if 7 fails, a late 6 can still be stored.
  if (ordre != 0) dernier = ordre;
  return {};
}

namespace {
VerrouAsync& verrou_ecritures() {
  static VerrouAsync v;
  return v;
}
}  // namespace

}  // namespace qel::commandes

namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> lire_reglages(const Appel&, ArgumentsLireReglages args) {
  auto dossier = args.etat.chemins.dossier_app;
  auto lire = [dossier] { return charger_reglages(dossier); };
  Reglages r = co_await bloquant(lire);
  co_return Reponse::texte_json(texte_reglages(r, false));
}

awaitable<Resultat<Reponse>> ecrire_reglages(const Appel& a, ArgumentsEcrireReglages args) {
  // Checked before the lock is taken, so a bad argument is answered without waiting for other
  // writes.
  auto r = reglages_depuis_json(args.reglages, true);
  if (!r) co_return erreur_argument(a, "reglages", r.erreur().texte);
  auto dossier = args.etat.chemins.dossier_app;
  // One write at a time on the blocking pool; the file lock inside keeps direct callers safe too.
  auto garde = co_await verrou_ecritures().prendre();
  // The record and its order are copied into the closure, and `garde` lives until the coroutine
  // ends, so the next write starts only once this one has finished.
  auto ecrire = [dossier, rec = *r, ordre = a.ordre] { return ecrire_reglages_fichier(dossier, rec, ordre); };
  QEL_CO_ESSAYER_VIDE(co_await bloquant(ecrire));
  co_return Reponse::nul();
}

}  // namespace qel::commandes::cmd
