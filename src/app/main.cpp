/*
 * Starts the process: signals first, then the shell, which receives the program's own code as
 * function pointers.
 */
#include "app/demarrage.h"
#include "commandes/dispatcher.h"
#include "commandes/sortie.h"
#include "conversations/pieces.h"
#include "coquille/coquille.h"

QEL_SIGNAUX_DE_FIN_RETENUS;

int main(int argc, char** argv) {
  using namespace qel;
  app::ecouter_signaux();
  // Setup, events, page commands and text attachments are plugged in here; what `run` returns
  // becomes the process's exit status.
  return coquille::run(argc, argv,
                       {.initialiser = qel::app::initialiser_application,
                        .sur_evenement = commandes::sur_evenement_application,
                        .page = {.distribuer = commandes::distribuer_commande,
                                 .jointure = {.prend = conversations::piece_de_texte,
                                              .joindre = conversations::joindre_pieces,
                                              .sans_attendre = conversations::fin_de_tache}}});
}
