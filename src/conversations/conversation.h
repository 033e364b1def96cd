#pragma once
// The user's conversations as the gateway keeps them (it calls them sessions): the program's record of one,
// what the gateway offers for them, and the calls that list, read, change, delete and search them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::conversations {

// The program's record of a conversation (`Conversation`: its `apercu` the preview's first 80 characters, its
// `source` where the gateway says the session came from) and a search hit (`ResultatRecherche`: its `extrait` the
// snippet's first 200 characters) are records of the page's contract.
using qel::Conversation;
using qel::ResultatRecherche;

// A session summary of the gateway; none without a string "id".
// Titles come from the gateway and go to the list, the search results, the page's header and the export's file
// name: shown on one line (`ligne_affichable`), with no control or bidirectional override to hide or reorder what
// surrounds them, and at most this long. The full title stays on the gateway.
inline constexpr size_t CARACTERES_MAX_TITRE = 300;
std::optional<Conversation> lire_resume_session(const nlohmann::json& resume);

// The text of a JSON string; none for any other value.
std::optional<std::string> texte_json(const nlohmann::json& v);

// The conversations of a list reply ("data"), in the gateway's order. The normal list leaves out hidden
// sessions and archived ones that are not pinned; the archived list keeps only archived ones.
std::vector<Conversation> conversations_de_liste(const nlohmann::json& reponse, bool archivees);

// From the capability document; all false for none. `archivees`: the gateway lists its archived sessions itself;
// `filtreTexte`: its list filters include "q" (reported only); `recherche`, `export_`: it has a session search,
// a session export endpoint.
CapacitesConversations capacites_sessions(const std::optional<nlohmann::json>& document);

std::optional<ResultatRecherche> lire_resultat_recherche(const nlohmann::json& resultat);

// The change sent to a conversation. The title is trimmed; blank fails with "Donnez un titre à la
// conversation.", nothing to change with "Rien à modifier.". Sorted keys: "archived", "pinned", "title".
Resultat<nlohmann::json> corps_modification(const std::optional<std::string>& titre, std::optional<bool> epinglee,
                                            std::optional<bool> archivee);

// The query of a search, form-encoded: q, limit 20, archived include or exclude.
std::string requete_recherche(const std::string& texte, bool archivees);

// --- Calls to the gateway ---

awaitable<Resultat<std::vector<Conversation>>> lister_sessions(const api::CibleApi& cible, bool archivees);
awaitable<Resultat<Conversation>> lire_session(const api::CibleApi& cible, const std::string& id);
// The capability document; none whenever it cannot be read. Never fails.
awaitable<std::optional<nlohmann::json>> capacites_api(const api::CibleApi& cible);
awaitable<CapacitesConversations> lire_capacites_sessions(const api::CibleApi& cible);

// The gateway's changed conversation (the local archive is the caller's).
awaitable<Resultat<Conversation>> modifier_session(const api::CibleApi& cible, const std::string& id,
                                                   const nlohmann::json& changement);
awaitable<Vide> supprimer_session(const api::CibleApi& cible, const std::string& id);
// No request and no hit when the gateway has no search.
awaitable<Resultat<std::vector<ResultatRecherche>>> rechercher_sessions(const api::CibleApi& cible,
                                                                        const std::string& texte, bool archivees);

}  // namespace qel::conversations
