#pragma once
#include <chrono>

#include "lib/application.h"
#include "lib/delais_test.h"
#include "passerelle/passerelle.h"

namespace qel::commandes {

struct Etat;

using qel::EvenementApplication;

// The run-event callback: on the final exit event, lets the archive changes under way end, cancels a running
// installation, stops the managed gateway (unless it is to stay active), ends the SSH connections, then cancels the
// root token. Runs on the main-loop thread and never waits without a bound.
void sur_evenement_application(EvenementApplication e);

// The exit's waits; the gateway's come from the gateway's timings (shortened only by tests). Tests lengthen the
// archive's through QEL_DESKTOP_TEST_DELAIS: a rewrite of tens of megabytes on a starved, instrumented build may
// take longer than a user's machine ever does, and the test checks that it is recorded, not how fast.
struct PlanSortie {
  std::chrono::milliseconds archives{5'000};
  std::chrono::milliseconds installation{15'000};
  std::chrono::milliseconds pas_installation{200};
  passerelle::PlanSortie passerelle;
  std::chrono::milliseconds ssh{2'000};
  std::chrono::milliseconds maj{5'000};
};
inline constexpr TableDelais<PlanSortie, 1> DELAIS_SORTIE{
    "The exit",
    {{
        {"sortie_archives", &PlanSortie::archives, "for the archive changes under way to be recorded"},
    }}};
PlanSortie plan_sortie();

// The exit's work on a given state: the installation's cancellation, the application update's, the gateway's
// stop, then the SSH connections' end.
void arreter_a_la_sortie(Etat& etat, const PlanSortie& plan);

}  // namespace qel::commandes
