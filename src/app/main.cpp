#include "app/demarrage.h"
#include "commandes/sortie.h"
#include "coquille/coquille.h"

int main(int argc, char** argv) {
  return qel::coquille::run(
      argc, argv,
      {.initialiser = qel::app::initialiser_application, .sur_evenement = qel::commandes::sur_evenement_application});
}
