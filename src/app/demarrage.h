#pragma once
#include <functional>

#include "lib/chemins.h"
#include "lib/erreur.h"

namespace qel::app {

// The setup hook: paths and data folder, crash hook, shared state, background tasks and, with a window
// front end, the window "principale". Fails only when the window cannot be created.
Vide initialiser_application(const std::function<Vide(const Chemins&)>& creer_fenetre);

// SIGTERM, SIGINT and SIGHUP end the application with status 0 through its exit event; the later ones do
// nothing, so that the exit handler runs to its end. Called first thing at the process's entry, before the event
// loop exists: a signal is then held until the loop runs. One that came since `bloquer_signaux_de_fin` is taken
// then.
void ecouter_signaux();

// Holds SIGTERM, SIGINT and SIGHUP back until `ecouter_signaux` takes them over, so that none ends the process by
// its default action. Each executable runs it from its pre-initialisation array (QEL_SIGNAUX_DE_FIN_RETENUS), the
// first of its code the loader runs: before any library's initialiser, any static constructor and main. Only the
// loader's own mapping of the libraries comes before it, which no code of a program can precede.
void bloquer_signaux_de_fin(int, char**, char**);

}  // namespace qel::app

// In each executable's main file, outside any namespace.
#define QEL_SIGNAUX_DE_FIN_RETENUS                                                                        \
  [[gnu::used, gnu::section(".preinit_array")]] static void (*qel_signaux_retenus)(int, char**, char**) = \
      qel::app::bloquer_signaux_de_fin
