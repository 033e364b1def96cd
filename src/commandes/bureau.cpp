#include "commandes/bureau.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/chemins.h"
#include "lib/contrat_page.h"
#include "lib/glib.h"
#include "lib/plantage.h"
#include "lib/texte.h"
#include "processus/enfant.h"

namespace qel::commandes {

namespace {

constexpr int DELAI_DBUS_MS = 10'000;

std::chrono::milliseconds attente_xdg_open() { return delais_du_processus(DELAIS_BUREAU).xdg_open; }

// GLib's and D-Bus's own texts are English and speak of their internals: the page gets a French reason, and
// theirs stays in the cause.
Erreur depuis_gerror(std::string texte, const ErreurG& e) {
  if (g_dbus_error_is_remote_error(e.get())) g_dbus_error_strip_remote_error(e.get());
  return Erreur(std::move(texte), Erreur(e.message()));
}

Erreur notification_impossible(std::string_view raison, const ErreurG& e) {
  return depuis_gerror("La notification n’a pas pu être affichée : " + std::string(raison) + ".", e);
}

Resultat<ObjetG<GDBusConnection>> bus_session(ErreurG& e) {
  ObjetG<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, e.adresse()));
  if (!bus) return Erreur("bus de session injoignable");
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
      return Erreur("xdg-open n’a pas pu ouvrir " + citer(uri) + " (code " + std::to_string(s->code.value_or(-1)) +
                    ").");
    }
    if (std::chrono::steady_clock::now() >= fin) break;
    g_usleep(50'000);
  }
  std::shared_ptr<processus::Enfant> restant(std::move(enfant));
  lancer([restant]() -> awaitable<void> { co_await restant->attendre(); }());
  return {};
}

// The actions of an approval's notification, keyed by the words the page gets back: `default_` is a click on the
// notification itself.
constexpr ActionAccord ACTION_OUVRIR = ActionAccord::default_;

// What a notification still on the desktop leads to: an approval, answered from it as from its card, or the
// conversation of a task that ended, opened by a click.
struct CibleNotification {
  std::optional<std::string> accord;
  std::optional<std::string> conversation;
};

// The notifications with actions still on the desktop, by their id: an action invoked on one goes to the page. The
// connection is kept with its subscription.
struct NotificationsSuivies {
  std::mutex verrou;
  std::map<uint32_t, CibleNotification> cibles;
  // An action can arrive before the id that Notify returns is known here (the signal and the reply are handled on
  // two threads): it waits for it. Other applications' ids may come too: only the last few are kept.
  std::map<uint32_t, ActionAccord> en_avance;
  ObjetG<GDBusConnection> bus;
};
constexpr size_t ACTIONS_EN_AVANCE_MAX = 32;
// Notifications a desktop never says closed are forgotten past this many, the oldest first.
constexpr size_t NOTIFICATIONS_SUIVIES_MAX = 256;

// Whether a notification of that target offers that action: a task's offers only to be opened.
bool offerte(const CibleNotification& cible, ActionAccord action) {
  return action == ACTION_OUVRIR || cible.accord.has_value();
}

// The event for an action on a notification.
void emettre_action(const CibleNotification& cible, ActionAccord action) {
  emettre_page_notification(ActionNotification{cible.accord, action, cible.conversation});
}

NotificationsSuivies& notifications_suivies() {
  static auto* n = new NotificationsSuivies;
  return *n;
}

// Run by the main loop (the signal was subscribed from a thread without a context of its own).
void sur_signal_notification(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                             GVariant* parametres, gpointer) {
  sans_exception([&] {
    auto& n = notifications_suivies();
    guint32 id = 0;
    if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parametres, G_VARIANT_TYPE("(uu)"))) {
      guint32 raison = 0;
      g_variant_get(parametres, "(uu)", &id, &raison);
      std::lock_guard l(n.verrou);
      n.cibles.erase(id);
      return;
    }
    if (g_strcmp0(signal, "ActionInvoked") != 0 || !g_variant_is_of_type(parametres, G_VARIANT_TYPE("(us)"))) return;
    const gchar* action = nullptr;
    g_variant_get(parametres, "(u&s)", &id, &action);
    const auto lue = mot_depuis<ActionAccord>(action ? action : "");
    if (!lue) return;
    const ActionAccord a = *lue;
    CibleNotification cible;
    {
      std::lock_guard l(n.verrou);
      auto it = n.cibles.find(id);
      if (it == n.cibles.end()) {
        if (n.en_avance.size() >= ACTIONS_EN_AVANCE_MAX) n.en_avance.erase(n.en_avance.begin());
        n.en_avance[id] = a;
        return;
      }
      if (!offerte(it->second, a)) return;
      cible = it->second;
      // Answered, the approval is done with; opened, it may still be answered from the notification.
      if (a != ACTION_OUVRIR) n.cibles.erase(it);
    }
    emettre_action(cible, a);
  });
}

// Another notification server (the desktop's restarted) numbers its notifications afresh: the ids known here name
// none of its own, and an action on one of its new notifications must not reach the target of an old one.
void sur_nouveau_serveur(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer) {
  sans_exception([] {
    auto& n = notifications_suivies();
    std::lock_guard l(n.verrou);
    n.cibles.clear();
    n.en_avance.clear();
  });
}

void suivre_actions(GDBusConnection* bus) {
  auto& n = notifications_suivies();
  std::lock_guard l(n.verrou);
  if (n.bus) return;
  n.bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                     "/org/freedesktop/DBus", "org.freedesktop.Notifications", G_DBUS_SIGNAL_FLAGS_NONE,
                                     sur_nouveau_serveur, nullptr, nullptr);
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr,
                                     "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     sur_signal_notification, nullptr, nullptr);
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
  Erreur erreur_gio = depuis_gerror("Aucune application de ce bureau n’ouvre " + citer(uri) + ".", e);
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
  ErreurG e;
  auto bus = bus_session(e);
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

Vide notifier_bureau(const std::string& titre, const std::string& corps, const std::optional<std::string>& accord,
                     const std::optional<std::string>& conversation) {
  ErreurG e;
  auto session = bus_session(e);
  if (!session) return notification_impossible("ce bureau n’a pas de bus de session", e);
  auto& bus = *session;
  constexpr const char* nom = "org.freedesktop.Notifications";
  constexpr const char* objet = "/org/freedesktop/Notifications";
  VariantG capacites(g_dbus_connection_call_sync(bus.get(), nom, objet, nom, "GetCapabilities", nullptr,
                                                 G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, DELAI_DBUS_MS, nullptr,
                                                 e.adresse()));
  if (!capacites) return notification_impossible("aucun service de notifications ne répond sur ce bureau", e);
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
  // An approval: answered from the notification as from its card, or shown in the window by a click; a task's
  // end: its conversation shown by a click. Followed before the notification exists, so that no action is missed.
  // The keys are the contract's words, each a literal that ends with a null.
  const gchar* actions_accord[] = {en_texte(ACTION_OUVRIR).data(),
                                   "Voir la demande",
                                   en_texte(ActionAccord::once).data(),
                                   "Autoriser une fois",
                                   en_texte(ActionAccord::deny).data(),
                                   "Refuser",
                                   nullptr};
  const gchar* actions_conversation[] = {en_texte(ACTION_OUVRIR).data(), "Ouvrir la conversation", nullptr};
  CibleNotification cible;
  if (accord)
    cible.accord = accord;
  else if (conversation)
    cible.conversation = conversation;
  const gchar* const* actions = cible.accord ? actions_accord : cible.conversation ? actions_conversation : nullptr;
  const bool suivie = actions != nullptr;
  if (suivie) suivre_actions(bus.get());
  GVariant* parametres = g_variant_new("(susss@asa{sv}i)", "qel-desktop", 0u, IDENTIFIANT_APP, titre.c_str(),
                                       texte.c_str(), g_variant_new_strv(actions, suivie ? -1 : 0), &indices, -1);
  VariantG r(g_dbus_connection_call_sync(bus.get(), nom, objet, nom, "Notify", parametres, G_VARIANT_TYPE("(u)"),
                                         G_DBUS_CALL_FLAGS_NONE, DELAI_DBUS_MS, nullptr, e.adresse()));
  if (!r) return notification_impossible("le service de notifications l’a refusée", e);
  if (suivie) {
    guint32 id = 0;
    g_variant_get(r.get(), "(u)", &id);
    auto& n = notifications_suivies();
    std::unique_lock l(n.verrou);
    auto avance = n.en_avance.extract(id);
    if (!avance || avance.mapped() == ACTION_OUVRIR) {
      if (n.cibles.size() >= NOTIFICATIONS_SUIVIES_MAX) n.cibles.erase(n.cibles.begin());
      n.cibles[id] = cible;
    }
    l.unlock();
    if (avance && offerte(cible, avance.mapped())) emettre_action(cible, avance.mapped());
  }
  return {};
}

}  // namespace qel::commandes
