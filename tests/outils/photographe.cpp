// Test tool: loads a page in WebKitGTK, waits for its `__qelReady`, freezes
// its pictures with `__qelSetTime` and writes snapshots as PNG files; or runs
// a script in the page and prints its JSON result. Used by the gallery tests
// and the bench of the lens graph, under Xvfb.
//
//   photographe --url URL [--cliche TEMPS:FICHIER.png]... [--script CORPS]
//               [--url URL [--cliche …]… [--script …]]…
//               [--largeur 1280] [--hauteur 1024] [--delai 60] [--canvas-gpu]
//
// A script is the body of an async function; its return value is printed as
// JSON on standard output. Several pages load one after the other in the same
// view (a web process started once), each with the snapshots and the script
// written after its URL.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Cliche {
  double temps = 0;
  std::string fichier;
};

struct Page {
  std::string url;
  std::vector<Cliche> cliches;
  std::string script;
};

struct Etat {
  std::vector<Page> pages;
  std::size_t page = 0;
  std::string url;
  std::vector<Cliche> cliches;
  std::string script;
  int largeur = 1280;
  int hauteur = 1024;
  int delai = 60;
  bool canvas_gpu = false;
  WebKitWebView* vue = nullptr;
  std::size_t suivant = 0;
  bool charge = false;
  bool fini = false;
  int code = 1;
};

void finir(Etat& e, int code, const std::string& message = {}) {
  if (e.fini) return;
  e.fini = true;
  if (!message.empty()) std::fprintf(stderr, "photographe : %s\n", message.c_str());
  e.code = code;
  gtk_main_quit();
}

void etape(Etat& e);

void charger(Etat& e) {
  Page& p = e.pages[e.page];
  e.url = p.url;
  e.cliches = std::move(p.cliches);
  e.script = std::move(p.script);
  e.suivant = 0;
  e.charge = false;
  webkit_web_view_load_uri(e.vue, e.url.c_str());
}

// Runs a function body in the page; `suite` gets the result (or nullptr on failure, after reporting).
void executer(Etat& e, const char* corps, GVariant* arguments, void (*suite)(Etat&, JSCValue*)) {
  struct Appel {
    Etat* e;
    void (*suite)(Etat&, JSCValue*);
  };
  auto* appel = new Appel{&e, suite};
  webkit_web_view_call_async_javascript_function(
      e.vue, corps, -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer donnee) {
        auto* a = static_cast<Appel*>(donnee);
        GError* erreur = nullptr;
        JSCValue* valeur = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &erreur);
        Etat& etat = *a->e;
        auto suite = a->suite;
        delete a;
        if (!valeur) {
          finir(etat, 1, std::string("le script de la page a échoué : ") + (erreur ? erreur->message : "?"));
          if (erreur) g_error_free(erreur);
          return;
        }
        suite(etat, valeur);
        g_object_unref(valeur);
      },
      appel);
}

void photographier(Etat& e) {
  const Cliche& c = e.cliches[e.suivant];
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "t", g_variant_new_double(c.temps));
  executer(e,
           // The text's web fonts load when a layout first asks for them, later on a busy machine: the
           // snapshot waits for them once the page is laid out at that time, then for a frame drawn with them.
           "if (typeof window.__qelSetTime === 'function') window.__qelSetTime(t);"
           "const image = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
           "await image();"
           "await document.fonts.ready;"
           "await image();"
           "return true;",
           g_variant_builder_end(&b), [](Etat& etat, JSCValue*) {
             webkit_web_view_get_snapshot(
                 etat.vue, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                 [](GObject* source, GAsyncResult* res, gpointer donnee) {
                   auto& et = *static_cast<Etat*>(donnee);
                   GError* erreur = nullptr;
                   cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &erreur);
                   if (!s) {
                     finir(et, 1, std::string("la capture a échoué : ") + (erreur ? erreur->message : "?"));
                     if (erreur) g_error_free(erreur);
                     return;
                   }
                   const std::string& fichier = et.cliches[et.suivant].fichier;
                   cairo_status_t st = cairo_surface_write_to_png(s, fichier.c_str());
                   cairo_surface_destroy(s);
                   if (st != CAIRO_STATUS_SUCCESS) {
                     finir(et, 1, "impossible d’écrire " + fichier + " : " + cairo_status_to_string(st));
                     return;
                   }
                   et.suivant++;
                   etape(et);
                 },
                 &etat);
           });
}

void etape(Etat& e) {
  if (e.suivant < e.cliches.size()) {
    photographier(e);
    return;
  }
  if (!e.script.empty()) {
    std::string corps = e.script;
    e.script.clear();
    executer(e, corps.c_str(), nullptr, [](Etat& etat, JSCValue* valeur) {
      char* json = jsc_value_to_json(valeur, 0);
      std::printf("%s\n", json ? json : "null");
      std::fflush(stdout);
      g_free(json);
      etape(etat);
    });
    return;
  }
  if (++e.page < e.pages.size()) {
    charger(e);
    return;
  }
  finir(e, 0);
}

void quand_charge(WebKitWebView*, WebKitLoadEvent evenement, gpointer donnee) {
  auto& e = *static_cast<Etat*>(donnee);
  if (evenement != WEBKIT_LOAD_FINISHED || e.charge) return;
  e.charge = true;
  executer(e, "if (window.__qelReady) await window.__qelReady; return true;", nullptr,
           [](Etat& etat, JSCValue*) { etape(etat); });
}

gboolean echec_chargement(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* erreur, gpointer donnee) {
  finir(*static_cast<Etat*>(donnee), 1, std::string("chargement impossible de ") + uri + " : " + erreur->message);
  return TRUE;
}

void usage() {
  std::fprintf(stderr,
               "usage : photographe --url URL [--cliche TEMPS:FICHIER.png]... [--script CORPS]\n"
               "                    [--url URL [--cliche …]... [--script …]]...\n"
               "                    [--largeur N] [--hauteur N] [--delai SECONDES] [--canvas-gpu]\n");
}

bool lire_arguments(int argc, char** argv, Etat& e) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--canvas-gpu") {
      e.canvas_gpu = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    try {
      if (a == "--url") {
        e.pages.push_back({v, {}, {}});
      } else if (a == "--cliche") {
        auto deux_points = v.find(':');
        if (deux_points == std::string::npos || e.pages.empty()) return false;
        e.pages.back().cliches.push_back({std::stod(v.substr(0, deux_points)), v.substr(deux_points + 1)});
      } else if (a == "--script") {
        if (e.pages.empty()) return false;
        e.pages.back().script = v;
      } else if (a == "--largeur") {
        e.largeur = std::stoi(v);
      } else if (a == "--hauteur") {
        e.hauteur = std::stoi(v);
      } else if (a == "--delai") {
        e.delai = std::stoi(v);
      } else {
        return false;
      }
    } catch (...) {
      return false;
    }
  }
  return !e.pages.empty() && e.largeur > 0 && e.hauteur > 0 && e.delai > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Etat e;
  if (!lire_arguments(argc, argv, e)) {
    usage();
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "photographe : pas d’affichage (lancer sous Xvfb)\n");
    return 1;
  }
  GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(fenetre), e.largeur, e.hauteur);
  e.vue = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* reglages = webkit_web_view_get_settings(e.vue);
  // The gallery is a built page on disk whose module scripts load each other.
  webkit_settings_set_allow_file_access_from_file_urls(reglages, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(reglages, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(reglages, FALSE);
  // A software canvas draws every call as it comes: the GPU path batches and merges them, and the
  // same drawing can then differ by a pixel from one frame to the next.
  webkit_settings_set_enable_2d_canvas_acceleration(reglages, e.canvas_gpu ? TRUE : FALSE);
  g_signal_connect(e.vue, "load-changed", G_CALLBACK(quand_charge), &e);
  g_signal_connect(e.vue, "load-failed", G_CALLBACK(echec_chargement), &e);
  g_signal_connect(e.vue, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer d) {
                     finir(*static_cast<Etat*>(d), 1, "le processus web s’est arrêté");
                   }),
                   &e);
  g_timeout_add_seconds(
      static_cast<guint>(e.delai),
      [](gpointer d) -> gboolean {
        finir(*static_cast<Etat*>(d), 1, "délai dépassé");
        return G_SOURCE_REMOVE;
      },
      &e);
  gtk_container_add(GTK_CONTAINER(fenetre), GTK_WIDGET(e.vue));
  // The pointer starts at the screen's middle, over whatever control a page draws there, shown hovered or not
  // depending on when the engine sees it enter: it is moved to the window's corner. Still inside the window,
  // as with no window manager the keyboard focus follows the pointer, and the pages must have it.
  g_signal_connect(fenetre, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     int x = 0;
                     int y = 0;
                     gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
                     GdkSeat* siege = gdk_display_get_default_seat(gtk_widget_get_display(w));
                     gdk_device_warp(gdk_seat_get_pointer(siege), gtk_widget_get_screen(w), x, y);
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(fenetre);
  charger(e);
  gtk_main();
  gtk_widget_destroy(fenetre);
  return e.code;
}
