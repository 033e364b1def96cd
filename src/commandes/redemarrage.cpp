#include "commandes/corps.h"
#include "lib/application.h"

namespace qel::commandes::cmd {

Vide redemarrer_app(const Appel&) {
  // In the window this does not return: the same executable starts again and this process ends.
  redemarrer();
  return Erreur("Qel Doveroz ne peut pas redémarrer ici.");
}

}  // namespace qel::commandes::cmd
