/*
 * Stops a target by looking, signalling and waiting, step after step, then killing it if the plan
 * has a final wait. executer_plan reaches the target only through its callbacks; arreter_groupe
 * supplies the ones for a child and its group.
 */
#include "processus/arret.h"

#include <signal.h>

#include <algorithm>

#include "processus/enfant.h"

namespace qel::processus {

namespace {

using horloge = std::chrono::steady_clock;

// True when the target went before the deadline.
awaitable<bool> attendre_fin(const std::function<bool()>& fini, horloge::time_point echeance,
                             std::chrono::milliseconds pas) {
  while (true) {
    // Looked at before the clock, so even a zero wait gets one look.
    if (fini()) co_return true;
    const auto reste = echeance - horloge::now();
    if (reste <= horloge::duration::zero()) co_return false;
    // The last sleep is cut to the time left: a 250 ms wait at a 100 ms pace looks at about 0,
    // 100, 200 and 250 ms.
    co_await dormir(std::min<horloge::duration>(pas, reste));
  }
}

}  // namespace

awaitable<IssueArret> executer_plan(const PlanArret& plan, std::function<bool(int)> signaler,
                                    std::function<bool()> fini, std::function<void()> tuer) {
  for (const EtapeArret& etape : plan.etapes) {
    if (fini()) co_return IssueArret::fini;
    if (!signaler(etape.signal)) co_return IssueArret::abandonne;
    if (co_await attendre_fin(fini, horloge::now() + etape.attente, plan.pas)) co_return IssueArret::fini;
  }
  // With an empty list of steps, this is the only look before the kill.
  if (fini()) co_return IssueArret::fini;
  if (!plan.final || !tuer) co_return IssueArret::epuise;
  tuer();
  co_return co_await attendre_fin(fini, horloge::now() + *plan.final, plan.pas) ? IssueArret::fini : IssueArret::epuise;
}

awaitable<IssueArret> arreter_groupe(Enfant& enfant, const PlanArret& plan, std::function<bool()> fini) {
  auto signaler = [&enfant](int sig) {
    enfant.signaler_groupe(sig);
    return true;
  };
  auto tuer = [&enfant] {
    enfant.signaler_groupe(SIGKILL);
    enfant.signaler(SIGKILL);
  };
  co_return co_await executer_plan(plan, signaler, std::move(fini), tuer);
}

}  // namespace qel::processus
