#pragma once
// Automatic reports: the user's consent (rapports.json), the recording of one report as a pending file with its
// de-duplication signature and its per-signature throttle (rapports-automatiques.json), and the sender that
// delivers the pending files in the background.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/chemins.h"
#include "lib/contrat_types.h"
#include "lib/delais_test.h"
#include "lib/plantage.h"
#include "lib/runtime.h"
#include "rapport/envoi.h"
#include "rapport/rapport.h"

namespace qel::rapport_auto {

// The background sender's waits; tests shorten them through QEL_DESKTOP_TEST_DELAIS.
struct DelaisExpediteur {
  std::chrono::milliseconds premiere{20'000};
  std::chrono::milliseconds periode{600'000};
};
inline constexpr TableDelais<DelaisExpediteur, 2> DELAIS_RAPPORTS_AUTO{
    "Automatic reports",
    {{
        {"rapports_premiere", &DelaisExpediteur::premiere, "from the start to the sender's first pass"},
        {"rapports_periode", &DelaisExpediteur::periode, "between two passes of the sender"},
    }}};

// The user's answer, as rapports.json keeps it and the page reads it.
using Decision = qel::DecisionRapports;

// Reads rapports.json of the folder; none when it is missing or unusable (not decided).
std::optional<Decision> lire_decision(const fs::path& qel_home);
std::optional<Decision> lire_decision_texte(std::string_view texte);
bool rapports_auto_actifs(const fs::path& qel_home);
// Two-space JSON in field order, one line feed after it.
std::string ecrire_decision(const Decision& d);

// Writes the user's answer; refusing removes the pending reports, allowing wakes the sender.
Resultat<Decision> decider_rapports_automatiques(const Chemins& c, bool automatique, int64_t maintenant);

struct Trace {
  int64_t dernier = 0;
  uint32_t repetitions = 0;
  bool operator==(const Trace&) const = default;
};

// rapport_auto::Etat: the throttle of each signature and the times of the sender's deliveries.
struct Etat {
  std::map<std::string, Trace> signatures;
  std::vector<int64_t> envois;
  bool operator==(const Etat&) const = default;
};

inline constexpr int64_t DELAI_REPETITION = 21600;  // six hours between two reports of one signature
inline constexpr int64_t FENETRE_ENVOIS = 3600;     // the sender's window…
inline constexpr size_t ENVOIS_PAR_FENETRE = 10;    // …and its deliveries in it
inline constexpr int64_t DUREE_SIGNATURE = 604800;  // a signature is forgotten seven days after its last report

// Any failure reads as the empty record.
Etat lire_etat_rapports(const fs::path& dossier_app);
Etat lire_etat_texte(std::string_view texte);
// Prunes what is too old at `maintenant`, then writes; errors ignored.
void ecrire_etat_rapports(const fs::path& dossier_app, Etat etat, int64_t maintenant);
Etat elaguer(Etat etat, int64_t maintenant);
std::string etat_en_texte(const Etat& etat);

// Replaces a file whole, crash-safe, creating its folders.
Vide ecrire_atomique(const fs::path& chemin, std::string_view contenu);

// 16 lower-case hexadecimal digits: one kind of problem, whatever its numbers, temporary names and identifiers.
std::string signature_rapport(std::string_view etape, std::string_view message);
// The message as the signature sees it.
std::string normaliser_signature(std::string_view message);
std::string noter_repetitions(std::string_view message, uint32_t n);

// The reports' process-wide lock: a blocking lock that knows its owner, so that a panic on the thread that
// holds it skips the report instead of deadlocking. Only worker threads wait for it, never the window's.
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

fs::path dossier_attente(const fs::path& dossier_app);

// The caller holds verrou_rapports. True when a pending report was written.
bool enregistrer_rapport_auto(const Chemins& c, EtapeRapport etape, const std::string& passerelle,
                              const std::string& message, int64_t maintenant);
// Takes the lock itself and wakes the sender when a report was queued. Blocking: call it off the window's thread.
bool signaler_auto(const Chemins& c, EtapeRapport etape, const std::string& passerelle, const std::string& message);
void enregistrer_rapport_installeur(const Chemins& c, const rapport::Rapport& r);

// "Erreur de l’interface : …" with the message and, when given, the stack.
std::string texte_erreur_interface(std::string_view message, const std::optional<std::string>& pile);

// The pending reports of the folder (extension exactly "json"); none when it cannot be listed.
std::vector<fs::path> lister_rapports_en_attente(const fs::path& dossier);

using Envoyeur = std::function<awaitable<rapport::IssueEnvoi>(rapport::Rapport)>;
// One pass of the sender at `maintenant`.
awaitable<void> passe_rapports_auto(const Chemins& c, int64_t maintenant, const Envoyeur& envoyer);
awaitable<void> boucle_rapports_auto(Chemins c);

// The crash hook: queues the "plantage" report when it can, then calls the hook it replaced.
void crochet_plantage(const Chemins& chemins, const CrochetPanique& precedent, const InfoPanique& info);
void installer_crochet_plantage(const Chemins& chemins);

}  // namespace qel::rapport_auto
