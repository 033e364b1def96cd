/*
 * Keeps GTK's dark-theme preference in step with the desktop portal's colour scheme over D-Bus.
 * One asynchronous read gives the starting value and a signal subscription gives later changes;
 * both paths end in appliquer, which writes the GTK setting. No state is kept here: the flag the
 * read needs travels as its callback's user data.
 */
#include "coquille/portail.h"

#include <gtk/gtk.h>

#include <cstring>

#include "lib/glib.h"
#include "lib/plantage.h"

namespace qel::coquille {

namespace {

constexpr const char* PORTAIL = "org.freedesktop.portal.Desktop";
constexpr const char* CHEMIN_PORTAIL = "/org/freedesktop/portal/desktop";
constexpr const char* REGLAGES = "org.freedesktop.portal.Settings";
constexpr const char* ESPACE = "org.freedesktop.appearance";
constexpr const char* CLE = "color-scheme";

void appliquer(GVariant* valeur) {
  // Read wraps the value in one more variant than ReadOne and SettingChanged.
  VariantG v(g_variant_ref(valeur));
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  // A value of another type leaves the current preference untouched.
  if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 prefere_sombre(g_variant_get_uint32(v.get())) ? TRUE : FALSE, nullptr);
  }
}

void lire(GDBusConnection* bus, const char* methode);

void lu(GObject* source, GAsyncResult* resultat, gpointer donnees) {
  sans_exception([&] {
    auto* bus = G_DBUS_CONNECTION(source);
    // Set only for the ReadOne attempt, so the fallback runs at most once: a failing Read ends
    // here.
    bool lecture_unique = donnees != nullptr;
    ErreurG erreur;
    VariantG r(g_dbus_connection_call_finish(bus, resultat, erreur.adresse()));
    if (!r) {
      // Older portals only have Read.
      if (lecture_unique && erreur && g_error_matches(erreur.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
        lire(bus, "Read");
      return;
    }
    VariantG valeur(g_variant_get_child_value(r.get(), 0));
    appliquer(valeur.get());
  });
}

void lire(GDBusConnection* bus, const char* methode) {
  bool lecture_unique = std::strcmp(methode, "ReadOne") == 0;
  // Without an answer within 3000 ms the call fails, and lu changes nothing.
  g_dbus_connection_call(bus, PORTAIL, CHEMIN_PORTAIL, REGLAGES, methode, g_variant_new("(ss)", ESPACE, CLE),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, lu,
                         lecture_unique ? GINT_TO_POINTER(1) : nullptr);
}

void change(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parametres, gpointer) {
  sans_exception([&] {
    if (!g_variant_is_of_type(parametres, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar *espace = nullptr, *cle = nullptr;
    GVariant* brute = nullptr;
    // The & borrows both strings from parametres, while the variant comes with a reference that
    // valeur must release.
    g_variant_get(parametres, "(&s&sv)", &espace, &cle, &brute);
    VariantG valeur(brute);
    // The subscription filters on no setting, so changes to others arrive here too.
    if (g_strcmp0(espace, ESPACE) == 0 && g_strcmp0(cle, CLE) == 0) appliquer(valeur.get());
  });
}

}  // namespace

bool prefere_sombre(guint32 valeur) { return valeur == 1; }

void suivre_theme_systeme(GDBusConnection* bus) {
  if (!bus) return;
  // Subscribed before the read, so that a change made while it is pending is not missed.
  g_dbus_connection_signal_subscribe(bus, PORTAIL, REGLAGES, "SettingChanged", CHEMIN_PORTAIL, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, change, nullptr, nullptr);
  lire(bus, "ReadOne");
}

}  // namespace qel::coquille
