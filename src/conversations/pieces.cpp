#include "conversations/pieces.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "lib/contrat_page.h"
#include "lib/json.h"

namespace qel::conversations {

namespace {

std::string_view texte_piece(const nlohmann::json& piece) {
  auto d = piece.find(cle_tache::delta);
  return d != piece.end() && d->is_string() ? std::string_view(d->get_ref<const std::string&>()) : "";
}

}  // namespace

std::optional<nlohmann::json> lire_piece_de_texte(const std::string& charge) {
  // Most of a stream's events are pieces; the others are not read twice for nothing.
  static const std::string nom_entre_guillemets = "\"" + std::string(TACHE_MESSAGE_DELTA) + "\"";
  if (charge.find(nom_entre_guillemets) == std::string::npos) return std::nullopt;
  auto j = valeur_json(charge);
  if (!j.is_object()) return std::nullopt;
  auto ev = j.find(cle_tache::event);
  auto run = j.find(cle_tache::run_id);
  if (ev == j.end() || !ev->is_string() || ev->get_ref<const std::string&>() != TACHE_MESSAGE_DELTA || run == j.end() ||
      !(run->is_string() || run->is_number()))
    return std::nullopt;
  return j;
}

bool fin_de_tache(const std::string& charge) {
  // Read only when one of the names is in it: the others (tools, approvals) are not parsed for nothing.
  static const auto noms_entre_guillemets = [] {
    std::array<std::string, TACHE_TERMINAUX.size()> noms;
    std::ranges::transform(TACHE_TERMINAUX, noms.begin(),
                           [](std::string_view nom) { return "\"" + std::string(nom) + "\""; });
    return noms;
  }();
  if (std::ranges::none_of(noms_entre_guillemets,
                           [&](const std::string& nom) { return charge.find(nom) != std::string::npos; }))
    return false;
  auto j = valeur_json(charge);
  if (!j.is_object()) return false;
  auto ev = j.find(cle_tache::event);
  return ev != j.end() && ev->is_string() &&
         std::ranges::find(TACHE_TERMINAUX, ev->get_ref<const std::string&>()) != TACHE_TERMINAUX.end();
}

bool joindre_pieces(nlohmann::json& piece, const nlohmann::json& suite) {
  auto run = piece.find(cle_tache::run_id);
  auto run_suite = suite.find(cle_tache::run_id);
  if (run == piece.end() || run_suite == suite.end() || *run != *run_suite) return false;
  auto deja = texte_piece(piece);
  auto ajout = texte_piece(suite);
  if (deja.size() + ajout.size() > TEXTE_JOINT_MAX) return false;
  auto& texte = piece[cle_tache::delta];
  if (texte.is_string())
    texte.get_ref<std::string&>() += ajout;
  else
    texte = std::string(ajout);
  return true;
}

}  // namespace qel::conversations
