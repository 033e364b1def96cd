#pragma once
// A conversation's messages as the page reads them, and as the history of a follow-up message.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "distant/connexion.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::conversations {

// A message as the page reads it, a record of the page's contract: its `role` the gateway's (never "system"), its
// `horodatage` in Unix seconds with fraction.
using qel::MessageConversation;

// One gateway message, or none for a system message or one without a text role. An array content gives the
// texts of its parts joined by one space; any other non-text content gives the empty text.
std::optional<MessageConversation> lire_message(const nlohmann::json& message);

// The messages of a reply's body as `lire_messages` takes them: `lire_message` over each element of its "data" (none
// when it is missing or not an array), or "Réponse illisible de Qel (…)." when the body is not JSON.
Resultat<std::vector<MessageConversation>> messages_de_reponse(std::string corps);

// The gateway's default page of the conversation's messages, in its order.
awaitable<Resultat<std::vector<MessageConversation>>> lire_messages(const api::CibleApi& cible, std::string session);

// The thread as the page's contract writes it (the same bytes as its printer), straight from the records: a long
// thread is neither held twice over nor built as a document first.
std::string texte_conversation(const std::vector<MessageConversation>& messages);

// The command's work: `cible_api`, then the messages.
awaitable<Resultat<std::vector<MessageConversation>>> lire_conversation(distant::Connexion& connexion,
                                                                        std::string session);

}  // namespace qel::conversations
