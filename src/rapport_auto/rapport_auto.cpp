#include "rapport_auto/rapport_auto.h"

#include "lib/fichier.h"
#include "lib/plantage.h"
#include "lib/temps.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

namespace qel::rapport_auto {

std::optional<Decision> lire_decision(const fs::path& qel_home) {
  auto contenu = lire_fichier(qel_home / "rapports.json", TAILLE_MAX_REGLAGES);
  if (!contenu) return std::nullopt;
  try {
    auto j = nlohmann::json::parse(*contenu);
    Decision d;
    d.automatique = j.at("automatique").get<bool>();
    d.decide_le = j.value("decide_le", "");
    d.source = j.value("source", "");
    return d;
  } catch (...) {
    return std::nullopt;
  }
}

bool rapports_auto_actifs(const fs::path& qel_home) {
  auto d = lire_decision(qel_home);
  return d && d->automatique;
}

VerrouRapports::Garde::~Garde() {
  if (v_) {
    v_->proprietaire_ = std::thread::id{};
    v_->m_.unlock();
  }
}

VerrouRapports::Garde VerrouRapports::prendre() {
  m_.lock();
  proprietaire_ = std::this_thread::get_id();
  return Garde(this);
}

std::optional<VerrouRapports::Garde> VerrouRapports::essayer() {
  // try_lock by the thread that already owns a std::mutex is undefined: check the owner first.
  if (proprietaire_.load() == std::this_thread::get_id()) return std::nullopt;
  if (!m_.try_lock()) return std::nullopt;
  proprietaire_ = std::this_thread::get_id();
  return Garde(this);
}

VerrouRapports& verrou_rapports() {
  static VerrouRapports* v = new VerrouRapports();
  return *v;
}

std::optional<VerrouRapports::Garde> essayer_verrou_rapports() { return verrou_rapports().essayer(); }

Signal& reveil_rapports() {
  static Signal* s = new Signal();
  return *s;
}

bool enregistrer_rapport_auto(const Chemins&, const std::string&, const std::string&, const std::string&, uint64_t) {
  return false;
}

bool signaler_auto(const Chemins& c, const std::string& etape, const std::string& passerelle,
                   const std::string& message) {
  bool ecrit;
  {
    auto g = verrou_rapports().prendre();
    ecrit = enregistrer_rapport_auto(c, etape, passerelle, message, maintenant());
  }
  if (ecrit) reveil_rapports().declencher();
  return ecrit;
}

void enregistrer_rapport_installeur(const Chemins&, const rapport::Rapport&) {}

awaitable<void> boucle_rapports_auto(Chemins) {
  co_await dormir(std::chrono::seconds(20));
  while (true) co_await reveil_rapports().attendre_pendant(std::chrono::seconds(600));
}

std::string nettoyer(const std::string& texte, const fs::path&) { return texte; }

void crochet_plantage(const Chemins& chemins, const CrochetPanique& precedent, const InfoPanique& info) {
  if (auto garde = essayer_verrou_rapports()) {
    if (enregistrer_rapport_auto(chemins, "plantage", "inconnu", texte_plantage(info), maintenant())) {
      reveil_rapports().declencher();
    }
  }
  if (precedent) precedent(info);
}

void installer_crochet_plantage(const Chemins& chemins) {
  CrochetPanique precedent = crochet_actuel();
  installer_crochet([chemins, precedent](const InfoPanique& info) { crochet_plantage(chemins, precedent, info); });
}

}  // namespace qel::rapport_auto
