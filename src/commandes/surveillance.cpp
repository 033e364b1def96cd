#include "commandes/surveillance.h"

#include "commandes/etat.h"
#include "distant/connexion.h"

namespace qel::commandes {

awaitable<void> surveiller_passerelle() {
  // Filled in with the gateway's watch; until then the status never changes by itself.
  co_return;
}

awaitable<void> demarrage_auto() {
  auto issue = co_await distant::reconnecter(etat_application());
  (void)issue;
}

}  // namespace qel::commandes
