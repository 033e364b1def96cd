#pragma once
// Argument extraction: named keys of the call's object, converted to the declared types. Failures name the
// command, the key and the reason, in the shell's own (English) wording.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commandes/dispatcher.h"
#include "commandes/etat.h"
#include "lib/contrat_types.h"
#include "lib/json.h"

namespace qel::commandes {

Erreur erreur_argument(const Appel& a, std::string_view cle, std::string_view raison);

Resultat<Etat*> arg_etat(const Appel& a);
Resultat<std::string> arg_texte(const Appel& a, std::string_view cle);
Resultat<std::optional<std::string>> arg_texte_ou_nul(const Appel& a, std::string_view cle);
Resultat<bool> arg_booleen(const Appel& a, std::string_view cle);
Resultat<std::optional<bool>> arg_booleen_ou_nul(const Appel& a, std::string_view cle);
Resultat<uint32_t> arg_entier_non_signe(const Appel& a, std::string_view cle);
Resultat<std::optional<uint32_t>> arg_entier_ou_nul(const Appel& a, std::string_view cle);
Resultat<std::optional<float>> arg_nombre_ou_nul(const Appel& a, std::string_view cle);
// Any JSON value; a missing key is refused.
Resultat<nlohmann::json> arg_json(const Appel& a, std::string_view cle);
// The value of a key for a named record; the record's own reader then applies its rules. A key given twice inside
// it is refused here, since the parsed value no longer shows it.
Resultat<nlohmann::json> arg_objet(const Appel& a, std::string_view cle);
// The record under the key, read by its generated reader (lib/lecture_contrat.h); a float it keeps must be finite.
template <class T>
Resultat<T> arg_enregistrement(const Appel& a, std::string_view cle) {
  QEL_ESSAYER(v, arg_objet(a, cle));
  auto r = depuis_json<T>(v, LectureContrat{.reels_finis = true});
  if (!r) return erreur_argument(a, cle, r.erreur().texte);
  return r;
}
// One of the given words.
Resultat<std::string> arg_variante(const Appel& a, std::string_view cle, std::span<const std::string_view> mots);
// A word the set does not hold, refused with the set's own text followed by the word.
Erreur mot_refuse(std::string_view refus, std::string_view mot);

// One of the words of a closed set of the contract, as its value; a word outside it refused in the set's own
// words when the description gives them, in the shell's otherwise.
template <MotContrat E>
Resultat<E> arg_mot(const Appel& a, std::string_view cle) {
  if constexpr (requires { MotsContrat<E>::refus; }) {
    QEL_ESSAYER(mot, arg_texte(a, cle));
    if (auto v = mot_depuis<E>(mot)) return *v;
    return mot_refuse(MotsContrat<E>::refus, mot);
  } else {
    QEL_ESSAYER(mot, arg_variante(a, cle, MotsContrat<E>::mots));
    return *mot_depuis<E>(mot);
  }
}

}  // namespace qel::commandes
