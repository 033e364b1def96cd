// The floor for the start-up bench: a bare GTK window over a WebKitGTK web view that loads a one-line page, and
// prints the instants at which the load ends and the page first paints, like qel-desktop with QEL_DESKTOP_MESURE=1
// (the same code: coquille/mesure.h).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "coquille/mesure.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(fenetre), "Fenêtre nue");
  gtk_window_set_default_size(GTK_WINDOW(fenetre), 1240, 800);
  GtkWidget* vue = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(fenetre), vue);
  g_signal_connect(fenetre, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(vue, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     static bool fait = false;
                     if (e != WEBKIT_LOAD_FINISHED || fait) return;
                     fait = true;
                     qel::coquille::mesure::page_chargee(v);
                   }),
                   nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // One line of text: a page with nothing to show never has a first contentful paint.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(vue),
                            "<!doctype html><html><head><title>Fenêtre nue</title></head>"
                            "<body><p>Fenêtre nue</p></body></html>",
                            nullptr);
  gtk_widget_show_all(fenetre);
  gtk_main();
  return 0;
}
