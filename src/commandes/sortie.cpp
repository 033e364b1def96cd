#include "commandes/sortie.h"

namespace qel::commandes {

void sur_evenement_application(EvenementApplication) {}

}  // namespace qel::commandes
