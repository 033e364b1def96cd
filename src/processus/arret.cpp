#include "processus/arret.h"

#include <algorithm>

namespace qel::processus {

awaitable<IssueArret> executer_plan(const PlanArret& plan, std::function<bool(int)> signaler,
                                    std::function<bool()> fini) {
  using horloge = std::chrono::steady_clock;
  for (const EtapeArret& etape : plan.etapes) {
    if (fini()) co_return IssueArret::fini;
    if (!signaler(etape.signal)) co_return IssueArret::abandonne;
    const auto echeance = horloge::now() + etape.attente;
    while (true) {
      if (fini()) co_return IssueArret::fini;
      const auto reste = echeance - horloge::now();
      if (reste <= horloge::duration::zero()) break;
      co_await dormir(std::min<horloge::duration>(plan.pas, reste));
    }
  }
  co_return fini() ? IssueArret::fini : IssueArret::epuise;
}

}  // namespace qel::processus
