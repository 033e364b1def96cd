#pragma once
// What the running front end (the window, or the headless driver) offers the rest of the program.
#include <functional>
#include <source_location>
#include <string>

#include "lib/erreur.h"

namespace qel {

// The run events of the front end: ready after set-up, an exit asked for, and the final exit.
enum class EvenementApplication { pret, demande_sortie, sortie };

struct Services {
  std::function<void(int)> quitter;        // ends the event loop; the exit event then runs
  std::function<void()> redemarrer;        // the same executable again, then this process ends
  std::function<void()> afficher_fenetre;  // unminimize, show, focus "principale" (if it exists)
  // Main thread: puts the text on the desktop's clipboard; false when there is no clipboard to put it on.
  std::function<bool(const std::string&)> copier_texte{};
};

void definir_services(Services s);
// Any thread.
void quitter(int code);
void redemarrer();
void afficher_fenetre_principale();
// Any thread but the main one (it waits for it): the text on the clipboard, or why not.
Vide copier_presse_papiers(const std::string& texte);

// Runs f on the main-loop thread (the GLib default context), in submission order.
void sur_fil_principal(std::function<void()> f);
bool est_fil_principal();
// For code that touches GTK, WebKit or the page: called from any other thread, it is a programming error that
// ends the process through the crash hook, before GTK's state can be damaged.
void exiger_fil_principal(std::source_location ou = std::source_location::current());
void marquer_fil_principal();

}  // namespace qel
