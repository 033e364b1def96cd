#pragma once
// Automatic reports as the rest of the program records them. Until the reports subsystem exists, nothing is
// allowed: nothing is recorded and the sender has nothing to send.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <optional>
#include <string>

#include "lib/chemins.h"
#include "lib/plantage.h"
#include "lib/runtime.h"
#include "rapport/rapport.h"

namespace qel::rapport_auto {

struct Decision {
  bool automatique = false;
  std::string decide_le;
  std::string source;
};

std::optional<Decision> lire_decision(const fs::path& qel_home);
bool rapports_auto_actifs(const fs::path& qel_home);

// The reports' process-wide lock: a blocking lock that knows its owner, so that a panic on the thread that
// holds it skips the report instead of deadlocking.
class VerrouRapports {
 public:
  class Garde {
   public:
    explicit Garde(VerrouRapports* v) : v_(v) {}
    Garde(Garde&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
    ~Garde();

   private:
    VerrouRapports* v_;
  };
  Garde prendre();
  std::optional<Garde> essayer();

 private:
  friend class Garde;
  std::mutex m_;
  std::atomic<std::thread::id> proprietaire_{};
};

VerrouRapports& verrou_rapports();
std::optional<VerrouRapports::Garde> essayer_verrou_rapports();
Signal& reveil_rapports();

// The caller holds verrou_rapports. True when a pending report was written.
bool enregistrer_rapport_auto(const Chemins& c, const std::string& etape, const std::string& passerelle,
                              const std::string& message, uint64_t quand);
bool signaler_auto(const Chemins& c, const std::string& etape, const std::string& passerelle,
                   const std::string& message);
void enregistrer_rapport_installeur(const Chemins& c, const rapport::Rapport& r);

awaitable<void> boucle_rapports_auto(Chemins c);

// Personal data (secrets, e-mail addresses, the home folder) replaced by neutral marks.
std::string nettoyer(const std::string& texte, const fs::path& home);

// The crash hook: queues the "plantage" report when it can, then calls the hook it replaced.
void crochet_plantage(const Chemins& chemins, const CrochetPanique& precedent, const InfoPanique& info);
void installer_crochet_plantage(const Chemins& chemins);

}  // namespace qel::rapport_auto
