#pragma once
// A body's described answer written for the page: records in their field order (lib/contrat_types.h), raw bytes
// as they are, no value as null.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commandes/dispatcher.h"
#include "conversations/messages.h"
#include "lib/contrat_types.h"

namespace qel::commandes {

inline Reponse reponse_de(std::vector<uint8_t> octets) { return Reponse::octets(std::move(octets)); }
inline Reponse reponse_de(const nlohmann::json& j) { return Reponse::json(j); }
template <class T>
Reponse reponse_de(const T& v) {
  return Reponse::json(contrat_detail::valeur(v));
}
// A list is written element by element: a long one (a thread of thousands of messages) is never held twice over,
// once as records and once as one JSON document.
template <class T>
Reponse reponse_de(const std::vector<T>& liste) {
  std::string s = "[";
  for (const auto& e : liste) {
    if (s.size() > 1) s += ',';
    s += contrat_detail::valeur(e).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  s += ']';
  return Reponse::texte_json(std::move(s));
}

// A thread, the longest list there is, is written straight from its records, without a document per message.
inline Reponse reponse_de(const std::vector<MessageConversation>& messages) {
  return Reponse::texte_json(conversations::texte_conversation(messages));
}

inline Resultat<Reponse> en_reponse(Vide r) {
  if (!r) return std::move(r).erreur();
  return Reponse::nul();
}
template <class T>
Resultat<Reponse> en_reponse(Resultat<T> r) {
  if (!r) return std::move(r).erreur();
  return reponse_de(std::move(*r));
}

// The answer sent before the body ends (what it does next must come after the page has it); the table's own
// answer that follows is then ignored.
template <class T>
void repondre_d_abord(const Appel& a, const T& v) {
  if (a.repondeur) a.repondeur->repondre(reponse_de(v));
}

}  // namespace qel::commandes
