/*
 * Recognises the events that carry a run's text or end the run, and merges one text piece into
 * another. `joindre_pieces` compares only run ids and never looks at the event's name, so its
 * callers must have passed both events through `piece_de_texte` first.
 */
#include "conversations/pieces.h"

#include <algorithm>
#include <string_view>

#include "lib/contrat_page.h"

namespace qel::conversations {

namespace {

// The view points into `piece`: it is good only until that event's text changes.
std::string_view texte_piece(const nlohmann::json& piece) {
  auto d = piece.find(cle_tache::delta);
  return d != piece.end() && d->is_string() ? std::string_view(d->get_ref<const std::string&>()) : "";
}

}  // namespace

bool piece_de_texte(const nlohmann::json& evenement) {
  if (!evenement.is_object()) return false;
  auto ev = evenement.find(cle_tache::event);
  auto run = evenement.find(cle_tache::run_id);
  return ev != evenement.end() && ev->is_string() && ev->get_ref<const std::string&>() == TACHE_MESSAGE_DELTA &&
         run != evenement.end() && (run->is_string() || run->is_number());
}

bool fin_de_tache(const nlohmann::json& evenement) {
  if (!evenement.is_object()) return false;
  auto ev = evenement.find(cle_tache::event);
  return ev != evenement.end() && ev->is_string() &&
         std::ranges::find(TACHE_TERMINAUX, ev->get_ref<const std::string&>()) != TACHE_TERMINAUX.end();
}

bool joindre_pieces(nlohmann::json& piece, const nlohmann::json& suite) {
  auto run = piece.find(cle_tache::run_id);
  auto run_suite = suite.find(cle_tache::run_id);
  if (run == piece.end() || run_suite == suite.end() || *run != *run_suite) return false;
  auto deja = texte_piece(piece);
  auto ajout = texte_piece(suite);
  // Checked before anything is written, so a refusal leaves `piece` untouched. A joined text of
  // exactly TEXTE_JOINT_MAX bytes is accepted.
  if (deja.size() + ajout.size() > TEXTE_JOINT_MAX) return false;
  // A missing key is created here as null, which the branch below then replaces with the added
  // text.
  auto& texte = piece[cle_tache::delta];
  if (texte.is_string())
    texte.get_ref<std::string&>() += ajout;
  else
    texte = std::string(ajout);
  return true;
}

}  // namespace qel::conversations
