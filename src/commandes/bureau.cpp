#include "commandes/bureau.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "lib/chemins.h"
#include "lib/glib.h"
#include "processus/enfant.h"

namespace qel::commandes {

namespace {

constexpr int DELAI_DBUS_MS = 10'000;

std::chrono::milliseconds attente_xdg_open() { return delais_du_processus(DELAIS_BUREAU).xdg_open; }

Erreur depuis_gerror(const ErreurG& e) {
  if (g_dbus_error_is_remote_error(e.get())) g_dbus_error_strip_remote_error(e.get());
  return Erreur(e.message());
}

Resultat<ObjetG<GDBusConnection>> bus_session() {
  ErreurG e;
  ObjetG<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, e.adresse()));
  if (!bus) return depuis_gerror(e);
  return bus;
}

// xdg-open, waited for a few seconds; when it is the handler itself that keeps running (a browser started
// in the foreground), it is left to run and reaped later.
Vide ouvrir_par_xdg_open(const std::filesystem::path& programme, const std::string& uri) {
  processus::OptionsEnfant o;
  o.programme = programme;
  o.arguments = {uri};
  o.sortie = processus::Flux::Nul();
  o.erreur = processus::Flux::Nul();
  o.tuer_a_la_liberation = false;
  QEL_ESSAYER(enfant, processus::Enfant::lancer(std::move(o)));
  for (auto fin = std::chrono::steady_clock::now() + attente_xdg_open();;) {
    if (auto s = enfant->essayer_attendre()) {
      if (s->reussi()) return {};
      return Erreur("xdg-open n’a pas pu ouvrir « " + uri + " » (code " + std::to_string(s->code.value_or(-1)) + ").");
    }
    if (std::chrono::steady_clock::now() >= fin) break;
    g_usleep(50'000);
  }
  std::shared_ptr<processus::Enfant> restant(std::move(enfant));
  lancer([restant]() -> awaitable<void> { co_await restant->attendre(); }());
  return {};
}

}  // namespace

std::string echapper_balisage(std::string_view texte) {
  std::string s;
  s.reserve(texte.size());
  for (char c : texte) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      default: s += c;
    }
  }
  return s;
}

Vide ouvrir_uri_par_defaut(const std::string& uri) {
  ErreurG e;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, e.adresse())) return {};
  Erreur erreur_gio = depuis_gerror(e);
  const char* path = std::getenv("PATH");
  if (auto xdg = processus::trouver_programme("xdg-open", path ? path : "/usr/bin:/bin"))
    return ouvrir_par_xdg_open(*xdg, uri);
  return erreur_gio;
}

Vide ouvrir_dossier_par_defaut(const std::filesystem::path& dossier) {
  ObjetG<GFile> f(g_file_new_for_path(dossier.c_str()));
  TexteG uri(g_file_get_uri(f.get()));
  return ouvrir_uri_par_defaut(uri.get());
}

Vide montrer_fichier(const std::filesystem::path& fichier) {
  auto bus = bus_session();
  if (bus) {
    ObjetG<GFile> f(g_file_new_for_path(fichier.c_str()));
    TexteG uri(g_file_get_uri(f.get()));
    const gchar* uris[] = {uri.get(), nullptr};
    VariantG r(g_dbus_connection_call_sync(bus->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems",
                                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                           DELAI_DBUS_MS, nullptr, nullptr));
    if (r) return {};
  }
  // No file manager on the bus (or no bus): its folder at least.
  return ouvrir_dossier_par_defaut(fichier.parent_path());
}

Vide notifier_bureau(const std::string& titre, const std::string& corps) {
  QEL_ESSAYER(bus, bus_session());
  constexpr const char* nom = "org.freedesktop.Notifications";
  constexpr const char* objet = "/org/freedesktop/Notifications";
  ErreurG e;
  VariantG capacites(g_dbus_connection_call_sync(bus.get(), nom, objet, nom, "GetCapabilities", nullptr,
                                                 G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, DELAI_DBUS_MS, nullptr,
                                                 e.adresse()));
  if (!capacites) return depuis_gerror(e);
  bool balisage = false;
  {
    GVariantIter* brut = nullptr;
    g_variant_get(capacites.get(), "(as)", &brut);
    std::unique_ptr<GVariantIter, LibererAvec<g_variant_iter_free>> it(brut);
    const gchar* c = nullptr;
    while (g_variant_iter_next(it.get(), "&s", &c))
      if (g_strcmp0(c, "body-markup") == 0) balisage = true;
  }
  // The body can carry text from outside (a command awaiting approval): never markup.
  const std::string texte = balisage ? echapper_balisage(corps) : corps;
  // The icon installed under the application identifier, and the menu entry of that name: the desktop shows and
  // groups the notification as the application's.
  GVariantBuilder indices;
  g_variant_builder_init(&indices, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&indices, "{sv}", "desktop-entry", g_variant_new_string(IDENTIFIANT_APP));
  GVariant* parametres = g_variant_new("(susss@asa{sv}i)", "qel-desktop", 0u, IDENTIFIANT_APP, titre.c_str(),
                                       texte.c_str(), g_variant_new_strv(nullptr, 0), &indices, -1);
  VariantG r(g_dbus_connection_call_sync(bus.get(), nom, objet, nom, "Notify", parametres, G_VARIANT_TYPE("(u)"),
                                         G_DBUS_CALL_FLAGS_NONE, DELAI_DBUS_MS, nullptr, e.adresse()));
  if (!r) return depuis_gerror(e);
  return {};
}

}  // namespace qel::commandes
