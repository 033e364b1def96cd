#pragma once
#include <functional>

#include "coquille/services_page.h"
#include "lib/application.h"
#include "lib/chemins.h"
#include "lib/erreur.h"

namespace qel::coquille {

// What the program above the shell does at its start and at its run events.
struct Demarrage {
  // The setup hook; it calls `creer_fenetre` with the resolved paths when the window is to be made.
  std::function<Vide(const std::function<Vide(const Chemins&)>& creer_fenetre)> initialiser;
  std::function<void(EvenementApplication)> sur_evenement;
  ServicesPage page;
};

// The application's entry: builds the window shell, runs the event loop, never returns normally.
int run(int argc, char** argv, Demarrage demarrage);

}  // namespace qel::coquille
