#include "coquille/coquille.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "commandes/sortie.h"
#include "lib/application.h"
#include "lib/demarrage.h"
#include "lib/plantage.h"

namespace qel::coquille {

int run(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  installer_terminate();
  GError* err = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &err)) {
    std::fprintf(stderr, "Qel Doveroz n’a pas pu démarrer : %s\n", err ? err->message : "affichage indisponible");
    return 1;
  }
  app::marquer_fil_principal();
  auto r = initialiser_application([]() -> Vide {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Qel");
    gtk_window_set_default_size(GTK_WINDOW(w), 1240, 800);
    g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    gtk_widget_show_all(w);
    return {};
  });
  if (!r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.erreur().texte.c_str());
    return 1;
  }
  gtk_main();
  commandes::sur_evenement_application(commandes::EvenementApplication::sortie);
  return 0;
}

}  // namespace qel::coquille
