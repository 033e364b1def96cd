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
// loop exists: a signal is then held until the loop runs.
void ecouter_signaux();

}  // namespace qel::app
