#pragma once
// What the running front end (the window, or the headless driver) offers the rest of the program.
#include <functional>

namespace qel::app {

struct Services {
  std::function<void(int)> quitter;          // ends the event loop; the exit event then runs
  std::function<void()> redemarrer;          // the same executable again, then this process ends
  std::function<void()> afficher_fenetre;    // unminimize, show, focus "principale" (if it exists)
};

void definir_services(Services s);
// Any thread.
void quitter(int code);
void redemarrer();
void afficher_fenetre_principale();

// Runs f on the main-loop thread (the GLib default context), in submission order.
void sur_fil_principal(std::function<void()> f);
bool est_fil_principal();
void marquer_fil_principal();

}  // namespace qel::app
