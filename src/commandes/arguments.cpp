/*
 * Reads a call's named arguments and converts them to C++ values. The typed readers go through
 * `valeur` and `objet`, so raw bytes, a non-object and a missing required key fail the same way
 * before the type is checked. Readers ending in `_ou_nul` turn a missing key or JSON null into an
 * empty optional. Text is not parsed into numbers: "7" is refused where 7 is expected.
 */
#include "commandes/arguments.h"

#include <cmath>

#include "lib/texte.h"

namespace qel::commandes {

namespace {

// The argument object, or the failure of a call that carried raw bytes.
Resultat<const nlohmann::json*> objet(const Appel& a, std::string_view cle) {
  if (std::holds_alternative<std::vector<uint8_t>>(a.arguments))
    return erreur_argument(a, cle, "expected a JSON object of named arguments, got raw bytes");
  const auto& j = std::get<nlohmann::json>(a.arguments);
  if (!j.is_object()) return erreur_argument(a, cle, "invalid type: " + description_json(j) + ", expected a map");
  return &j;
}

// With `optionnel`, a missing key and JSON null both give a null pointer, which callers test
// before reading. Without it, null comes back as a value: the typed readers refuse it as a wrong
// type, while `arg_json` accepts it. The pointer aims into `a.arguments`, so it holds only while
// the call lives unchanged.
Resultat<const nlohmann::json*> valeur(const Appel& a, std::string_view cle, bool optionnel) {
  QEL_ESSAYER(o, objet(a, cle));
  auto it = o->find(std::string(cle));
  if (it == o->end() || (optionnel && it->is_null())) {
    if (optionnel) return static_cast<const nlohmann::json*>(nullptr);
    return erreur_argument(a, cle, "command " + a.nom + " missing required key " + std::string(cle));
  }
  return &*it;
}

}  // namespace

Erreur erreur_argument(const Appel& a, std::string_view cle, std::string_view raison) {
  return Erreur("invalid args `" + std::string(cle) + "` for command `" + a.nom + "`: " + std::string(raison));
}

Resultat<Etat*> arg_etat(const Appel& a) {
  // A null state becomes an error, so a caller that gets a value can use the pointer without
  // testing it.
  if (Etat* e = etat_enregistre()) return e;
  return Erreur("state not managed for field `etat` on command `" + a.nom +
                "`. You must call `.manage()` before using this command");
}

Resultat<std::string> arg_texte(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, false));
  if (!v->is_string()) return erreur_argument(a, cle, "invalid type: " + description_json(*v) + ", expected a string");
  return v->get<std::string>();
}

Resultat<std::optional<std::string>> arg_texte_ou_nul(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, true));
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return erreur_argument(a, cle, "invalid type: " + description_json(*v) + ", expected a string");
  return std::optional<std::string>(v->get<std::string>());
}

Resultat<bool> arg_booleen(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, false));
  if (!v->is_boolean())
    return erreur_argument(a, cle, "invalid type: " + description_json(*v) + ", expected a boolean");
  return v->get<bool>();
}

Resultat<std::optional<bool>> arg_booleen_ou_nul(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, true));
  if (!v) return std::optional<bool>();
  if (!v->is_boolean())
    return erreur_argument(a, cle, "invalid type: " + description_json(*v) + ", expected a boolean");
  return std::optional<bool>(v->get<bool>());
}

Resultat<uint32_t> arg_entier_non_signe(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, false));
  const auto& j = *v;
  // The JSON parser stores a non-negative integer as unsigned: 7 passes, 4294967296 is one past
  // the largest uint32_t and is refused, and -3 falls to the signed test below. 1.5 is a float and
  // gets the type error.
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() > UINT32_MAX)
      return erreur_argument(a, cle, "invalid value: integer `" + j.dump() + "`, expected u32");
    return static_cast<uint32_t>(j.get<uint64_t>());
  }
  if (j.is_number_integer()) return erreur_argument(a, cle, "invalid value: integer `" + j.dump() + "`, expected u32");
  return erreur_argument(a, cle, "invalid type: " + description_json(j) + ", expected u32");
}

Resultat<std::optional<uint32_t>> arg_entier_ou_nul(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, true));
  if (!v) return std::optional<uint32_t>();
  // Looks the key up a second time, so that both integer readers share one range check.
  QEL_ESSAYER(n, arg_entier_non_signe(a, cle));
  return std::optional<uint32_t>(n);
}

Resultat<std::optional<float>> arg_nombre_ou_nul(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, true));
  if (!v) return std::optional<float>();
  // Integers pass as well: 2 gives 2.0f.
  if (!v->is_number()) return erreur_argument(a, cle, "invalid type: " + description_json(*v) + ", expected f32");
  return std::optional<float>(static_cast<float>(v->get<double>()));
}

Resultat<nlohmann::json> arg_json(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, valeur(a, cle, false));
  return *v;
}

Resultat<nlohmann::json> arg_objet(const Appel& a, std::string_view cle) {
  // Looks only at paths that start with this argument's name; the first one found decides the
  // message. For the argument a, the path {a} reports a itself, and {a, b, c} reports key c inside
  // « a › b ».
  for (const auto& chemin : a.cles_doublees) {
    if (chemin.empty() || chemin.front() != cle) continue;
    const std::string debut = "Arguments illisibles pour " + a.nom + " : ";
    if (chemin.size() == 1) return Erreur(debut + "« " + std::string(cle) + " » est donné deux fois.");
    std::string contenant;
    for (size_t i = 0; i + 1 < chemin.size(); ++i) contenant += (i ? " › " : "") + chemin[i];
    return Erreur(debut + "la clé « " + chemin.back() + " » de « " + contenant + " » est donnée deux fois.");
  }
  return arg_json(a, cle);
}

Erreur mot_refuse(std::string_view refus, std::string_view mot) { return Erreur(std::string(refus) + abreger(mot)); }

// A success is exactly one of `mots`, case included; `arg_mot` relies on this when it dereferences
// its lookup untested.
Resultat<std::string> arg_variante(const Appel& a, std::string_view cle, std::span<const std::string_view> mots) {
  QEL_ESSAYER(t, arg_texte(a, cle));
  for (auto m : mots)
    if (t == m) return t;
  // Words the list as prose: three words read `x`, `y` or `z`, two read `x` or `y`.
  std::string attendus;
  size_t i = 0;
  for (auto m : mots) {
    if (i) attendus += (i + 1 == mots.size()) ? " or " : ", ";
    attendus += "`" + std::string(m) + "`";
    ++i;
  }
  return erreur_argument(a, cle, "unknown variant `" + abreger(t) + "`, expected " + attendus);
}

}  // namespace qel::commandes
