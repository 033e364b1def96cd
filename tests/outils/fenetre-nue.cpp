// The floor for the start-up bench: a bare GTK window over a WebKitGTK web view that loads an empty page, and
// prints the monotonic time at which the load finished, like qel-desktop does with QEL_DESKTOP_MESURE=1.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(fenetre), "Fenêtre nue");
  gtk_window_set_default_size(GTK_WINDOW(fenetre), 1240, 800);
  GtkWidget* vue = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(fenetre), vue);
  g_signal_connect(fenetre, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(vue, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     static bool fait = false;
                     if (e != WEBKIT_LOAD_FINISHED || fait) return;
                     fait = true;
                     timespec t{};
                     clock_gettime(CLOCK_MONOTONIC, &t);
                     std::fprintf(stderr, "qel-desktop : page chargée %lld\n",
                                  static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
                   }),
                   nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(vue),
                            "<!doctype html><html><head><title>Fenêtre nue</title></head><body></body></html>",
                            nullptr);
  gtk_widget_show_all(fenetre);
  gtk_main();
  return 0;
}
