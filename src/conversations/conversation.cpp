/*
 * Turns the gateway's JSON into the program's records and wraps the HTTP calls that use them. The
 * readers are lenient: an entry without its identifier is dropped, while another field that is
 * missing or of the wrong type is just left empty or false. Listing, reading and changing a
 * conversation all end in lire_resume_session, so they read a session the same way. Searching
 * first asks the capability document whether the gateway can search.
 */
#include "conversations/conversation.h"

#include <cmath>
#include <limits>

#include "lib/json.h"
#include "lib/texte.h"

namespace qel::conversations {

using nlohmann::json;

namespace {

// Only a real JSON boolean counts: 1 or "true" is treated like a missing key.
std::optional<bool> booleen(const json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> texte_de(const json& objet, const char* cle) {
  auto it = objet.find(cle);
  return it == objet.end() ? std::nullopt : texte_json(*it);
}

// The JSON library also reports unsigned values as integers, and its parser stores non-negative
// numbers unsigned: -1 takes the first branch, 42 the second. 9223372036854775808, one past the
// int64_t maximum, gives none instead of wrapping to a negative, and so does a float such as 3.0.
std::optional<int64_t> entier_64(const json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return int64_t(it->get<uint64_t>());
  return std::nullopt;
}

// "data" of a list reply when it is an array.
const json* elements(const json& reponse) {
  if (!reponse.is_object()) return nullptr;
  auto it = reponse.find("data");
  // The pointer leads into `reponse`, which must outlive its use.
  return it != reponse.end() && it->is_array() ? &*it : nullptr;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "a é" gives
// "a+%C3%A9". The bytes are taken as unsigned because a negative char would index outside `hex`.
std::string encoder_formulaire(std::string_view s) {
  static const char* const hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      r += char(c);
    } else if (c == ' ') {
      r += '+';
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

}  // namespace

std::optional<std::string> texte_json(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

namespace {

std::optional<std::string> titre_affichable(const std::optional<std::string>& titre) {
  if (!titre) return std::nullopt;
  return ligne_affichable(*titre, CARACTERES_MAX_TITRE);
}

}  // namespace

// Only "id" is required. The title and preview are cut for display here, so the record must not be
// used to send a title back: it may be shorter than the gateway's.
std::optional<Conversation> lire_resume_session(const json& resume) {
  if (!resume.is_object()) return std::nullopt;
  auto id = texte_de(resume, "id");
  if (!id) return std::nullopt;
  Conversation c;
  c.id = std::move(*id);
  c.titre = titre_affichable(texte_de(resume, "title"));
  if (auto apercu = texte_de(resume, "preview")) c.apercu = ligne_affichable(*apercu, 80);
  c.debut = api::lire_nombre(resume, "started_at");
  c.derniere = api::lire_nombre(resume, "last_active");
  // Without a last activity the start stands in; both stay empty when neither can be read.
  if (!c.derniere) c.derniere = c.debut;
  c.messages = entier_64(resume, "message_count");
  c.source = texte_de(resume, "source");
  // An absent flag reads as false, so a session without "archived" belongs to the normal list and
  // not to the archived one.
  c.epinglee = booleen(resume, "pinned").value_or(false);
  c.archivee = booleen(resume, "archived").value_or(false);
  return c;
}

std::vector<Conversation> conversations_de_liste(const json& reponse, bool archivees) {
  std::vector<Conversation> liste;
  const json* data = elements(reponse);
  if (!data) return liste;
  for (const json& element : *data) {
    // Hidden sessions are skipped in the normal list only; the archived list keeps them if they
    // are archived.
    if (!archivees && element.is_object()) {
      auto cache = element.find("hidden");
      if (cache != element.end() && cache->is_boolean() && cache->get<bool>()) continue;
    }
    auto c = lire_resume_session(element);
    if (!c) continue;
    // A pinned conversation stays in the normal list even when archived.
    if (archivees ? c->archivee : (!c->archivee || c->epinglee)) liste.push_back(std::move(*c));
  }
  return liste;
}

CapacitesConversations capacites_sessions(const std::optional<json>& document) {
  CapacitesConversations c;
  if (!document) return c;
  if (const json* filtres = valeur_au_chemin(*document, "/features/session_list_filters");
      filtres && filtres->is_array()) {
    for (const json& f : *filtres) {
      // An entry that is not a string gives an empty optional, which equals neither name and is
      // thus ignored.
      auto t = texte_json(f);
      if (t == "archived") c.archivees = true;
      if (t == "q") c.filtreTexte = true;
    }
  }
  // Only the presence of the endpoint entry counts; its content is not looked at.
  c.recherche = valeur_au_chemin(*document, "/endpoints/session_search") != nullptr;
  c.export_ = valeur_au_chemin(*document, "/endpoints/session_export") != nullptr;
  return c;
}

// A hit names its conversation under "session_id", not "id", so lire_resume_session could not read
// it.
std::optional<ResultatRecherche> lire_resultat_recherche(const json& resultat) {
  if (!resultat.is_object()) return std::nullopt;
  auto id = texte_de(resultat, "session_id");
  if (!id) return std::nullopt;
  ResultatRecherche r;
  r.sessionId = std::move(*id);
  r.titre = titre_affichable(texte_de(resultat, "title"));
  if (auto extrait = texte_de(resultat, "snippet")) r.extrait = ligne_affichable(*extrait, 200);
  r.role = texte_de(resultat, "role");
  r.derniere = api::lire_nombre(resultat, "last_active");
  if (!r.derniere) r.derniere = api::lire_nombre(resultat, "session_started");
  return r;
}

// An empty optional leaves that property out of the change, whereas false is a change of its own:
// `epinglee` = false sends {"pinned":false}.
Resultat<json> corps_modification(const std::optional<std::string>& titre, std::optional<bool> epinglee,
                                  std::optional<bool> archivee) {
  json corps = json::object();
  if (titre) {
    std::string_view rogne = rogner_unicode(*titre);
    // A blank title fails the whole change, even when a flag was given with it.
    if (rogne.empty()) return Erreur("Donnez un titre à la conversation.");
    corps["title"] = std::string(rogne);
  }
  if (epinglee) corps["pinned"] = *epinglee;
  if (archivee) corps["archived"] = *archivee;
  if (corps.empty()) return Erreur("Rien à modifier.");
  return corps;
}

// Encoding keeps the text inside its own parameter: "a&b" gives
// "q=a%26b&limit=20&archived=exclude".
std::string requete_recherche(const std::string& texte, bool archivees) {
  return "q=" + encoder_formulaire(texte) + "&limit=20&archived=" + (archivees ? "include" : "exclude");
}

// --- Calls to the gateway ---

awaitable<Resultat<std::vector<Conversation>>> lister_sessions(const api::CibleApi& cible, bool archivees) {
  // One request of at most 200 sessions, with no further page. The reply is filtered again below,
  // so the normal list can come out shorter, and the archived list stays right even if the gateway
  // ignores "archived=only".
  QEL_CO_ESSAYER(reponse,
                 co_await api::appeler_json(api::requete_point(cible, api::point::sessions, {},
                                                               archivees ? "limit=200&archived=only" : "limit=200"),
                                            cible));
  Resultat<std::vector<Conversation>> liste = conversations_de_liste(reponse, archivees);
  co_return liste;
}

namespace {
// Expects the conversation under "session"; a missing one and one without a string "id" give the
// same error.
Resultat<Conversation> conversation_de_reponse(const json& reponse) {
  if (reponse.is_object())
    if (auto s = reponse.find("session"); s != reponse.end())
      if (auto c = lire_resume_session(*s)) return std::move(*c);
  return Erreur("Réponse inattendue de Qel.");
}
}  // namespace

awaitable<Resultat<Conversation>> lire_session(const api::CibleApi& cible, const std::string& id) {
  QEL_CO_ESSAYER(reponse, co_await api::appeler_json(api::requete_point(cible, api::point::session, id), cible));
  co_return conversation_de_reponse(reponse);
}

awaitable<std::optional<json>> capacites_api(const api::CibleApi& cible) {
  // Not through verifier_reponse: whatever goes wrong only means that nothing is offered.
  auto reponse = co_await api::envoyer_requete(api::requete_point(cible, api::point::capacites));
  if (!reponse || reponse->statut < 200 || reponse->statut >= 300) co_return std::nullopt;
  auto lu = api::corps_json(reponse->corps);
  if (!lu) co_return std::nullopt;
  std::optional<json> document = std::move(*lu);
  co_return document;
}

// Nothing is cached: each call sends a new request. An unreadable document comes out as all
// capabilities false.
awaitable<CapacitesConversations> lire_capacites_sessions(const api::CibleApi& cible) {
  auto document = co_await capacites_api(cible);
  co_return capacites_sessions(document);
}

awaitable<Resultat<Conversation>> modifier_session(const api::CibleApi& cible, const std::string& id,
                                                   const json& changement) {
  auto requete = api::requete_point(cible, api::point::modifier_session, id);
  // With its default handler dump() throws on invalid UTF-8; `replace` writes U+FFFD in place of
  // the bad bytes, so a badly encoded title cannot end the call with an exception.
  requete.corps(changement.dump(-1, ' ', false, json::error_handler_t::replace));
  QEL_CO_ESSAYER(reponse, co_await api::appeler_json(std::move(requete), cible));
  co_return conversation_de_reponse(reponse);
}

awaitable<Vide> supprimer_session(const api::CibleApi& cible, const std::string& id) {
  auto fait = co_await api::appeler(api::requete_point(cible, api::point::supprimer_session, id), cible);
  co_return fait;
}

awaitable<Resultat<std::vector<ResultatRecherche>>> rechercher_sessions(const api::CibleApi& cible,
                                                                        const std::string& texte, bool archivees) {
  Resultat<std::vector<ResultatRecherche>> resultats = std::vector<ResultatRecherche>();
  // Costs one extra request before each search. A capability document that cannot be read also
  // ends here, as an empty success and not as an error.
  if (!(co_await lire_capacites_sessions(cible)).recherche) co_return resultats;
  QEL_CO_ESSAYER(reponse, co_await api::appeler_json(api::requete_point(cible, api::point::recherche_sessions, {},
                                                                        requete_recherche(texte, archivees)),
                                                     cible));
  // A reply without a "data" array likewise counts as no hits; only a failed call returns an
  // error. Hits keep the gateway's order.
  if (const json* data = elements(reponse))
    for (const json& e : *data)
      if (auto r = lire_resultat_recherche(e)) resultats->push_back(std::move(*r));
  co_return resultats;
}

}  // namespace qel::conversations
