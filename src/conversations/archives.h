#pragma once
// The local archive (archives.json in the data folder): the conversations archived from this application, one
// list per gateway, for gateways that cannot list their archived conversations themselves.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "conversations/conversation.h"
#include "lib/erreur.h"

namespace qel::conversations {

// The label of the gateway in use, from serveur.json read afresh: "local", the server's label, or "serveur" for a
// remote server without one. Reads a file: call it off the runtime's threads.
std::string source_passerelle(const std::filesystem::path& dossier_app);

// Label → conversations, the most recently archived first; labels in byte order.
using Archives = std::map<std::string, std::vector<Conversation>>;

// The file's text: pretty-printed, two-space indent, no final line break.
std::string texte_archives(const Archives& a);
// Strict: a value of the wrong type anywhere, a conversation without "id", a null flag, a key given twice or
// anything after the object makes the whole text unreadable.
Resultat<Archives> lire_archives(std::string_view texte);

// The archive as stored; empty when the file is missing or cannot be read. Never fails.
Archives charger_archives(const std::filesystem::path& dossier_app);

// The conversation goes first in its label's list when it is archived and leaves it otherwise.
Vide archiver_localement(const std::filesystem::path& dossier_app, const std::string& label, const Conversation& c);
// The conversation leaves its label's list; the file is written even when nothing changed.
Vide desarchiver_localement(const std::filesystem::path& dossier_app, const std::string& label, const std::string& id);

// The gateway's own list of conversations (`/api/sessions`) read in pages to its end, for what it says of the
// conversations sought. Each page starts at the last conversation of the one before: a list that moves while it
// is read (a conversation added, deleted or changed ahead) breaks that chain, and the reading stops short.
class ListeSessions {
 public:
  explicit ListeSessions(const std::vector<Conversation>& cherchees);
  // The query of the next page.
  std::string requete() const;
  // Takes the reply to that page; false when the reading ends with it: at the list's end, at a reply without a
  // list, a page that breaks the chain or a conversation given twice.
  bool ajouter(const nlohmann::json& reponse);
  // Read to its end, each conversation once: a conversation sought that it does not hold is not on the gateway.
  bool complete() const { return complete_; }
  bool toutes_trouvees() const { return trouvees_.size() == cherchees_.size(); }
  // What the gateway says of a conversation sought, when the list held it.
  const Conversation* trouvee(const std::string& id) const;

 private:
  std::set<std::string, std::less<>> cherchees_;
  std::map<std::string, Conversation, std::less<>> trouvees_;
  std::unordered_set<std::string> vues_;
  size_t debut_ = 0;
  std::optional<nlohmann::json> derniere_;  // the conversation the next page starts with
  bool complete_ = false;
};

// Held by a command from its change on the gateway to that change's record in the local archive: the exit waits
// for it, so that a change the gateway made is not left out of the archive by the exit. None once the exit began.
class SuiviArchive {
 public:
  static std::optional<SuiviArchive> commencer();
  SuiviArchive(SuiviArchive&& autre) noexcept : actif_(std::exchange(autre.actif_, false)) {}
  SuiviArchive& operator=(SuiviArchive&&) = delete;
  ~SuiviArchive();

 private:
  SuiviArchive() = default;
  bool actif_ = true;
};

// The exit's step: waits up to `delai` for the records under way (`SuiviArchive`) and the archive's rewrite, then
// refuses every later change, so that no rewrite is cut short and its temporary file left behind.
void fermer_archives(std::chrono::milliseconds delai);

// The archived conversations of the gateway when it cannot list them: the stored ones are found in the gateway's
// own list (a long archive) or asked for a few at a time (a short one, and those the list could not tell about);
// those still archived are answered fresh, those unarchived or gone leave the archive together (one rewrite), and
// those the gateway cannot answer for are answered as stored. Answered in the archive's order.
awaitable<std::vector<Conversation>> archivees_locales(const api::CibleApi& cible,
                                                       const std::filesystem::path& dossier_app);

}  // namespace qel::conversations
