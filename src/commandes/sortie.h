#pragma once
#include <chrono>

namespace qel::commandes {

struct Etat;

enum class EvenementApplication { pret, demande_sortie, sortie };

// The run-event callback: on the final exit event, cancels a running installation and stops the managed
// gateway (unless it is to stay active). Runs on the main-loop thread and never waits for a lock.
void sur_evenement_application(EvenementApplication e);

// The exit's waits; the gateway's come from the gateway's timings (shortened only by tests).
struct PlanSortie {
  std::chrono::milliseconds installation{15'000};
  std::chrono::milliseconds pas_installation{200};
  std::chrono::milliseconds sigint{35'000};
  std::chrono::milliseconds sigterm{8'000};
  std::chrono::milliseconds pas{100};
  // How long the gateway record's lock is tried (never waited for) before the stop is skipped.
  std::chrono::milliseconds essai_verrou{1'000};
};
PlanSortie plan_sortie();

// The exit's work on a given state: the installation's cancellation, then the gateway's stop.
void arreter_a_la_sortie(Etat& etat, const PlanSortie& plan);

}  // namespace qel::commandes
