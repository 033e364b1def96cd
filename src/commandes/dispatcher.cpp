#include "commandes/dispatcher.h"

#include <atomic>
#include <unordered_map>

#include "commandes/table.h"
#include "lib/plantage.h"

namespace qel::commandes {

Reponse Reponse::json(const nlohmann::json& j) {
  return {j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Reponse Reponse::json(const nlohmann::ordered_json& j) {
  return {j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

std::string erreur_en_texte(Erreur e) { return std::move(e.texte); }

const std::vector<std::string>& noms_commandes() {
  static const std::vector<std::string> noms = [] {
    std::vector<std::string> n;
    for (const auto& e : table_commandes()) n.emplace_back(e.nom);
    return n;
  }();
  return noms;
}

const EntreeCommande* trouver_commande(std::string_view nom) {
  static const std::unordered_map<std::string_view, const EntreeCommande*> index = [] {
    std::unordered_map<std::string_view, const EntreeCommande*> m;
    for (const auto& e : table_commandes()) m.emplace(e.nom, &e);
    return m;
  }();
  auto it = index.find(nom);
  return it == index.end() ? nullptr : it->second;
}

namespace {

void repondre(const Appel& a, Resultat<Reponse> r) {
  if (a.repondeur) a.repondeur->repondre(std::move(r));
}

}  // namespace

bool distribuer_commande(Appel appel) {
  const EntreeCommande* e = trouver_commande(appel.nom);
  if (!e) return false;
  static std::atomic<uint64_t> arrivees{0};
  appel.ordre = ++arrivees;
  if (e->direct) {
    repondre(appel, e->direct(appel));
    return true;
  }
  lancer(
      [](Appel a, CorpsTache corps) -> awaitable<void> { repondre(a, co_await corps(a)); }(std::move(appel), e->tache));
  return true;
}

}  // namespace qel::commandes
