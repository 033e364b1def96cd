// The floor of the benches: a bare GTK window over a WebKitGTK web view that loads a one-line page, and prints the
// instants at which the load ends and the page first paints, like qel-desktop with QEL_DESKTOP_MESURE=1 (the same
// code: coquille/mesure.h).
//   fenetre-nue [--reglages-app] [--page FICHIER.html]
// --reglages-app gives the view the app's engine settings (coquille/moteur.h, QEL_DESKTOP_DESSIN included) in
// place of WebKit's defaults. --page loads that file instead; what it posts to `webkit.messageHandlers.banc` is
// written to the standard output, a line each (the conversation bench's bare page reports its frames there: the
// web process's own console output would sit in its buffer until it exits).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "coquille/mesure.h"
#include "coquille/moteur.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool reglages_app = false;
  std::string page;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--reglages-app") {
      reglages_app = true;
    } else if (a == "--page" && i + 1 < argc) {
      page = argv[++i];
    } else {
      g_printerr("fenetre-nue : argument inconnu « %s »\n", argv[i]);
      return 2;
    }
  }

  GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(fenetre), "Fenêtre nue");
  gtk_window_set_default_size(GTK_WINDOW(fenetre), 1240, 800);
  WebKitWebContext* contexte = reglages_app ? webkit_web_context_new() : webkit_web_context_get_default();
  WebKitSettings* reglages = webkit_settings_new();
  if (reglages_app) qel::coquille::regler_moteur(contexte, reglages, qel::coquille::dessin_choisi());
  WebKitUserContentManager* contenu = webkit_user_content_manager_new();
  if (!page.empty()) {
    webkit_user_content_manager_register_script_message_handler(contenu, "banc");
    g_signal_connect(contenu, "script-message-received::banc",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                       char* texte = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                       std::printf("%s\n", texte);
                       std::fflush(stdout);
                       g_free(texte);
                     }),
                     nullptr);
  }
  GtkWidget* vue = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte, "settings", reglages,
                                           "user-content-manager", contenu, nullptr));
  g_object_unref(reglages);
  g_object_unref(contenu);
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
  qel::coquille::mesure::chargement_demande();
  if (!page.empty()) {
    GError* erreur = nullptr;
    char* uri = g_filename_to_uri(page.c_str(), nullptr, &erreur);
    if (!uri) {
      g_printerr("fenetre-nue : %s\n", erreur->message);
      return 2;
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vue), uri);
    g_free(uri);
  } else {
    // One line of text: a page with nothing to show never has a first contentful paint.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(vue),
                              "<!doctype html><html><head><title>Fenêtre nue</title></head>"
                              "<body><p>Fenêtre nue</p></body></html>",
                              nullptr);
  }
  gtk_widget_show_all(fenetre);
  gtk_main();
  return 0;
}
