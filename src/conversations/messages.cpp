/*
 * Turns the gateway's reply into a conversation's messages, and such messages into the page's
 * JSON. The body is first walked once with simdjson, every value being either taken or checked.
 * When that walk gives up, the whole body is parsed into a document and each element of "data"
 * goes through the slower reading. In the helpers of the fast walk, false means "give up on this
 * reply" and not "no message here", so a rule changed in one route has to be changed in the other.
 */
#include "conversations/messages.h"

#include <utility>

#include <simdjson.h>

#include "conversations/cible.h"
#include "conversations/json_direct.h"

namespace qel::conversations {

using namespace std::literals;

std::optional<MessageConversation> lire_message(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  auto role = message.find("role");
  if (role == message.end() || !role->is_string() || *role == en_texte(RoleMessage::system)) return std::nullopt;
  MessageConversation m;
  m.role = role->get<std::string>();
  if (auto outil = message.find("tool_name"); outil != message.end() && outil->is_string())
    m.outil = outil->get<std::string>();
  if (auto contenu = message.find("content"); contenu != message.end()) {
    if (contenu->is_string()) {
      m.contenu = contenu->get<std::string>();
    } else if (contenu->is_array()) {
      // Tracks whether a text was already taken, not whether `contenu` is empty: an empty text
      // still brings its space. The parts "a", 3, "" and "b" (the 3 being a bare number, the
      // others objects) give "a", two spaces, "b".
      bool premier = true;
      for (const auto& partie : *contenu) {
        if (!partie.is_object()) continue;
        auto texte = partie.find("text");
        if (texte == partie.end() || !texte->is_string()) continue;
        if (!premier) m.contenu += ' ';
        m.contenu += texte->get_ref<const std::string&>();
        premier = false;
      }
    }
  }
  m.horodatage = api::lire_nombre(message, "timestamp");
  return m;
}

namespace {

namespace od = simdjson::ondemand;
using json_direct::Texte;
using json_direct::valeur_verifiee;

// --- The reply read in one pass, straight into the messages ---
//
// Whatever is not the plain case (anything unreadable, a number past 64 bits, a key this reader uses given twice,
// a root that is not an object) is left to the exact reader: the two never disagree on a reply the fast one takes.
// Depths count the containers around a value: the reply, "data", the message, "content", one of its parts.

bool texte_lu(od::value v, std::string& texte) {
  Texte t;
  if (!json_direct::texte_lu(v, t)) return false;
  // The view points into the body or into the parser's buffer, neither of which outlives the
  // reading, so the message gets its own copy.
  texte.assign(t.texte);
  return true;
}

// The texts of an array content's parts, joined by one space.
bool parties_lues(od::array parties, std::string& contenu) {
  bool premier = true;
  for (auto element : parties) {
    od::value partie;
    od::json_type type;
    if (std::move(element).get(partie) || partie.type().get(type)) return false;
    if (type != od::json_type::object) {
      // A part that is no object adds nothing, yet it is still read through: the exact reader
      // would refuse the whole reply for a bad value inside it. Four containers surround it:
      // reply, "data", message, content.
      if (!valeur_verifiee(partie, 4, false)) return false;
      continue;
    }
    od::object o;
    if (partie.get_object().get(o)) return false;
    std::optional<Texte> texte;
    // Set by a "text" of any type. The parsed document keeps only one of two equal keys, so a
    // second "text" gives the reply up rather than choosing between them. Other keys may repeat,
    // since their values are not used.
    bool vue = false;
    for (auto resultat : o) {
      od::field champ;
      std::string_view cle;
      if (std::move(resultat).get(champ) || !json_direct::cle_lue(champ, cle)) return false;
      od::value& v = champ.value();
      if (cle == "text") {
        if (vue) return false;
        vue = true;
        if (v.type().get(type)) return false;
        if (type == od::json_type::string) {
          if (!json_direct::texte_lu(v, texte.emplace())) return false;
          continue;
        }
      }
      if (!valeur_verifiee(v, 5, false)) return false;
    }
    // Tests for a missing text, not an empty one: an empty text goes on and adds its space, as in
    // `lire_message`.
    if (!texte) continue;
    if (!premier) contenu += ' ';
    contenu.append(texte->texte);
    premier = false;
  }
  return true;
}

bool contenu_lu(od::value v, std::string& contenu) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::string) return texte_lu(v, contenu);
  od::array parties;
  if (type == od::json_type::array) return !v.get_array().get(parties) && parties_lues(parties, contenu);
  // A number, a boolean, null or an object is valid content without text: it is checked, and
  // `contenu` stays empty.
  return valeur_verifiee(v, 3, false);
}

// As `lire_nombre`: a JSON number as the exact reader holds it (an integer, then its double), or a decimal string.
bool horodatage_lu(od::value v, std::optional<double>& h) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::string) {
    Texte t;
    if (!json_direct::texte_lu(v, t)) return false;
    h = api::nombre_decimal(t.texte);
    return true;
  }
  // Null, a boolean or a container leaves `h` without a value and does not fail the message.
  if (type != od::json_type::number) return valeur_verifiee(v, 3, false);
  od::number n;
  if (v.get_number().get(n)) return false;
  switch (n.get_number_type()) {
    // The conversion rounds an integer that a double cannot hold: 9007199254740993 becomes
    // 9007199254740992.
    case od::number_type::signed_integer: h = double(n.get_int64()); break;
    case od::number_type::unsigned_integer: h = double(n.get_uint64()); break;
    case od::number_type::floating_point_number: h = n.get_double(); break;
  }
  return true;
}

// One element of "data": none for what `lire_message` leaves out.
bool message_lu(od::value v, std::optional<MessageConversation>& m) {
  // The caller passes the same optional for each element, and one whose message was moved out
  // still counts as full. Without this reset, a skipped element would be added as a message.
  m.reset();
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type != od::json_type::object) return valeur_verifiee(v, 2, false);
  od::object o;
  if (v.get_object().get(o)) return false;
  MessageConversation lu;
  // True only once a text role was read. A missing role, or one of another type, leaves it false
  // and the element gives no message.
  bool role = false;
  unsigned vues = 0;
  for (auto resultat : o) {
    od::field champ;
    std::string_view cle;
    if (std::move(resultat).get(champ) || !json_direct::cle_lue(champ, cle)) return false;
    od::value& valeur = champ.value();
    // Each key in use has its own bit. After "role" and "content", `vues` is 3; a second "role"
    // has bit 1, and 3 & 1 is not zero, so the reply is given up. Other keys have no bit and may
    // repeat.
    unsigned bit = cle == "role" ? 1 : cle == "content" ? 2 : cle == "tool_name" ? 4 : cle == "timestamp" ? 8 : 0;
    if (vues & bit) return false;
    vues |= bit;
    bool ok;
    if (bit == 1 || bit == 4) {
      if (valeur.type().get(type)) return false;
      if (type == od::json_type::string) {
        // Within this branch, a `role` left false also makes `ok` false, so a text that cannot be
        // read ends the walk and is not taken for a missing role.
        ok = bit == 1 ? (role = texte_lu(valeur, lu.role)) : texte_lu(valeur, lu.outil.emplace());
      } else {
        ok = valeur_verifiee(valeur, 3, false);
      }
    } else if (bit == 2) {
      ok = contenu_lu(valeur, lu.contenu);
    } else if (bit == 8) {
      ok = horodatage_lu(valeur, lu.horodatage);
    } else {
      ok = valeur_verifiee(valeur, 3, false);
    }
    if (!ok) return false;
  }
  // Decided only after the last field, as the role may come after the content. A system message
  // leaves `m` empty and still returns true: it is skipped, not failed.
  if (role && lu.role != en_texte(RoleMessage::system)) m = std::move(lu);
  return true;
}

std::optional<std::vector<MessageConversation>> messages_rapides(const std::string& corps) {
  od::parser parseur;
  od::document doc;
  if (!json_direct::commencer(parseur, corps, doc)) return std::nullopt;
  od::object racine;
  if (doc.get_object().get(racine)) return std::nullopt;
  std::vector<MessageConversation> messages;
  bool donnees = false;
  for (auto resultat : racine) {
    od::field champ;
    std::string_view cle;
    if (std::move(resultat).get(champ) || !json_direct::cle_lue(champ, cle)) return std::nullopt;
    od::value& valeur = champ.value();
    od::json_type type;
    // The type is asked only for "data". If asking fails, the value lands in this branch too,
    // where the check meets the same error and gives up.
    if (cle != "data" || valeur.type().get(type) || type != od::json_type::array) {
      // A "data" that is not an array counts as seen as well, so a second one is refused whatever
      // the types of the two.
      if (cle == "data" && std::exchange(donnees, true)) return std::nullopt;
      if (!valeur_verifiee(valeur, 1, false)) return std::nullopt;
      continue;
    }
    if (std::exchange(donnees, true)) return std::nullopt;
    od::array elements;
    if (valeur.get_array().get(elements)) return std::nullopt;
    // Counted first (the array is then read from its start again): grown one message at a time, a long thread
    // would be moved whole at each doubling.
    size_t nombre = 0;
    if (elements.count_elements().get(nombre)) return std::nullopt;
    messages.reserve(nombre);
    std::optional<MessageConversation> m;
    for (auto element : elements) {
      od::value v;
      if (std::move(element).get(v) || !message_lu(v, m)) return std::nullopt;
      if (m) messages.push_back(std::move(*m));
    }
  }
  // The loop ends at the root's closing brace, so text after it would go unnoticed without this
  // test.
  if (!json_direct::tout_lu(doc)) return std::nullopt;
  return messages;
}

}  // namespace

Resultat<std::vector<MessageConversation>> messages_de_reponse(std::string corps) {
  // simdjson reads past the end of the text, so room is added here, before the walk starts:
  // `commencer` refuses a body without it, and growing the string later could move the bytes under
  // the parser.
  corps.reserve(corps.size() + simdjson::SIMDJSON_PADDING);
  if (auto messages = messages_rapides(corps)) return std::move(*messages);
  QEL_ESSAYER(reponse, api::corps_json(corps));
  corps = std::string();
  std::vector<MessageConversation> messages;
  // On a reply that is not an object, `find` gives end(), so it can come before the test of the
  // type. Valid JSON without a "data" array is an empty thread, not an error.
  if (auto donnees = reponse.find("data"); reponse.is_object() && donnees != reponse.end() && donnees->is_array()) {
    messages.reserve(donnees->size());
    // Each message leaves the parsed reply once it is taken: the thread is never held twice over.
    for (auto& element : *donnees) {
      if (auto m = lire_message(element)) messages.push_back(std::move(*m));
      element = nullptr;
    }
  }
  return messages;
}

awaitable<Resultat<std::vector<MessageConversation>>> lire_messages(const api::CibleApi& cible, std::string session) {
  QEL_CO_ESSAYER(reponse,
                 co_await api::appeler_brut(api::requete_point(cible, api::point::messages_session, session), cible));
  Resultat<std::vector<MessageConversation>> r = messages_de_reponse(std::move(reponse.corps));
  co_return r;
}

std::string texte_conversation(const std::vector<MessageConversation>& messages) {
  std::string s;
  size_t taille = 2;
  // An estimate, to avoid regrowing: 4 is the length of null for an absent tool, 80 a flat
  // allowance for the rest. One message with role "user", content "Salut" and no tool gives 2 + 4
  // + 5 + 4 + 80 = 95. Escapes can exceed it, and the string then grows.
  for (const auto& m : messages) taille += m.role.size() + m.contenu.size() + (m.outil ? m.outil->size() : 4) + 80;
  s.reserve(taille);
  s += '[';
  for (const auto& m : messages) {
    // Only the opening bracket is there before the first message, so a size above 1 means that a
    // comma is due.
    s += s.size() > 1 ? ",{"sv : "{"sv;
    bool premier = true;
    pour_chaque_champ(vue(m), [&](std::string_view cle, const auto& valeur, bool) {
      s += premier ? "\""sv : ",\""sv;
      premier = false;
      // Keys are written without escaping, so a record's field names must hold no quote, backslash
      // or control character.
      s += cle;
      s += "\":"sv;
      json_direct::ajouter_valeur(s, valeur);
    });
    s += '}';
  }
  s += ']';
  return s;
}

awaitable<Resultat<std::vector<MessageConversation>>> lire_conversation(distant::Connexion& connexion,
                                                                        std::string session) {
  QEL_CO_ESSAYER(cible, co_await cible_api(connexion));
  // `lire_messages` holds the target by reference; awaiting it here keeps `cible` alive in this
  // frame until the reply is read.
  co_return co_await lire_messages(cible, std::move(session));
}

}  // namespace qel::conversations
