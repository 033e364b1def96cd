#include "conversations/messages.h"

#include "conversations/cible.h"

namespace qel::conversations {

std::optional<MessageConversation> lire_message(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  auto role = message.find("role");
  if (role == message.end() || !role->is_string() || *role == "system") return std::nullopt;
  MessageConversation m;
  m.role = role->get<std::string>();
  if (auto outil = message.find("tool_name"); outil != message.end() && outil->is_string())
    m.outil = outil->get<std::string>();
  if (auto contenu = message.find("content"); contenu != message.end()) {
    if (contenu->is_string()) {
      m.contenu = contenu->get<std::string>();
    } else if (contenu->is_array()) {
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

awaitable<Resultat<std::vector<MessageConversation>>> lire_messages(const api::CibleApi& cible, std::string session) {
  QEL_CO_ESSAYER(reponse,
                 co_await api::appeler_json(api::requete_point(cible, api::point::messages_session, session), cible));
  std::vector<MessageConversation> messages;
  if (auto donnees = reponse.find("data"); reponse.is_object() && donnees != reponse.end() && donnees->is_array()) {
    messages.reserve(donnees->size());
    // Each message leaves the parsed reply once it is taken: the thread is never held twice over.
    for (auto& element : *donnees) {
      if (auto m = lire_message(element)) messages.push_back(std::move(*m));
      element = nullptr;
    }
  }
  Resultat<std::vector<MessageConversation>> r = std::move(messages);
  co_return r;
}

awaitable<Resultat<std::vector<MessageConversation>>> lire_conversation(distant::Connexion& connexion,
                                                                        std::string session) {
  QEL_CO_ESSAYER(cible, co_await cible_api(connexion));
  co_return co_await lire_messages(cible, std::move(session));
}

}  // namespace qel::conversations
