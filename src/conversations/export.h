#pragma once
// Export of one conversation into the download folder, as JSON for machines or Markdown for people.
#include <cstdint>
#include <filesystem>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::conversations {

enum class FormatExport { markdown, json };
std::string_view extension(FormatExport f);

// "DD/MM/YYYY HH:MM (UTC)" of fractional Unix seconds (cut toward zero; not a number reads as 0).
std::string date_lisible(double secondes);
// The text of one part of a "content" list: its "text" member when that is a text.
std::optional<std::string> texte_partie(const nlohmann::json& partie);
// The text of a message's "content": parts of a list one per line, anything else as its compact JSON.
std::string texte_contenu(const nlohmann::json& contenu);
// A fenced block whose fence is longer than any run of backticks in the text.
std::string bloc_code(std::string_view texte);

// What a page of messages gave: `donnees` false when it had no list "data" (the conversation ends there), else its
// number of messages and its fingerprint, by which a page sent again is recognised.
struct PageExport {
  bool donnees = false;
  size_t messages = 0;
  size_t empreinte = 0;
};

// Both documents are built a page of messages at a time and written as pieces, so that a long conversation is
// never held in memory.
class DocumentExport {
 public:
  DocumentExport(FormatExport format, int64_t instant) : format_(format), instant_(instant) {}
  void ajouter(const nlohmann::json& message);
  // The messages of a page as the gateway sends it ({"data": [message…]}), read in one pass without being built;
  // a page that is not the plain case is read by the exact reader, to the same text. Fails when it is not JSON.
  Resultat<PageExport> ajouter_page(std::string texte);
  // The body built since the last call, handed out and forgotten: an export writes it away after each page, so
  // that a conversation of any length costs one page of memory.
  std::vector<std::string> prendre_corps();
  // The pieces of the whole document, in order; valid while this object lives and is not changed.
  std::vector<std::string_view> terminer(const nlohmann::json& session);

 private:
  FormatExport format_;
  int64_t instant_;
  // The body in pieces of about a megabyte: one growing string would hold its old and new copies at once.
  std::string& morceau_courant();
  std::optional<PageExport> ajouter_page_directe(const std::string& texte);
  size_t nombre_ = 0;
  std::string entete_, fin_;
  std::vector<std::string> corps_;
};

// The whole document at once (the same text as DocumentExport's pieces).
std::string export_markdown(const nlohmann::json& session, const std::vector<nlohmann::json>& messages,
                            int64_t instant);
std::string export_json(const nlohmann::json& session, const std::vector<nlohmann::json>& messages, int64_t instant);

// The title as it goes into a file name: letters, digits and a few signs kept, every other character "-",
// trimmed, at most 60 characters and 200 bytes; "Conversation" when nothing is left.
std::string titre_de_fichier(std::string_view titre);

// Writes a new file "Qel - <title> - <date>.<ext>" in `dossier` (created when missing), " (2)", " (3)"… when
// the name is taken; never over an existing file or through a link, and never left half written. Its path.
Resultat<std::filesystem::path> nom_fichier_export(const std::filesystem::path& dossier, std::string_view titre,
                                                   FormatExport format, std::span<const std::string_view> morceaux,
                                                   int64_t instant);

// The conversation read from the gateway and written to `dossier`; the written file's path.
awaitable<Resultat<std::filesystem::path>> exporter_conversation(const api::CibleApi& cible, const std::string& id,
                                                                 FormatExport format,
                                                                 const std::filesystem::path& dossier);

}  // namespace qel::conversations
