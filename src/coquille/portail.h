#pragma once
// The desktop's light or dark preference, read from the desktop portal at start and followed while the
// program runs; the web view's prefers-color-scheme follows GTK's dark-theme preference.
#include <gio/gio.h>

#include <optional>

namespace qel::coquille {

// The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, 0 (or anything else) no preference.
bool prefere_sombre(guint32 valeur);

// No-op without a bus; a missing portal leaves GTK's own default.
void suivre_theme_systeme(GDBusConnection* bus);

}  // namespace qel::coquille
