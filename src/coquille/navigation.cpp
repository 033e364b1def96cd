/*
 * Decides where a navigation goes, and hands web addresses to the desktop's default application.
 * The decision has no side effects; the opening is asynchronous and reports failure on standard
 * error.
 */
#include "coquille/navigation.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>
#include <string>

#include "coquille/schema.h"
#include "lib/glib.h"
#include "lib/plantage.h"

namespace qel::coquille {

// The app's own addresses are tested first, since their loads need no user action. Otherwise only
// http or https with a host, asked for by the user, goes outside: a mailto: link is refused.
DecisionNavigation decider_navigation(std::string_view uri, bool nouvelle_fenetre, bool par_l_utilisateur) {
  if (adresse_app(uri)) return nouvelle_fenetre ? DecisionNavigation::refuser : DecisionNavigation::charger;
  std::string u(uri);
  UriG analyse(g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!analyse) return DecisionNavigation::refuser;
  std::string schema = g_uri_get_scheme(analyse.get());
  bool hote = g_uri_get_host(analyse.get()) && *g_uri_get_host(analyse.get());
  if ((schema == "https" || schema == "http") && hote && par_l_utilisateur) return DecisionNavigation::ouvrir_dehors;
  return DecisionNavigation::refuser;
}

void ouvrir_dehors(const char* uri) {
  // The launch ends after this function returns, so the callback gets its own copy of the address
  // and frees it through TexteG.
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* resultat, gpointer d) {
        sans_exception([&] {
          TexteG uri(static_cast<gchar*>(d));
          ErreurG erreur;
          if (!g_app_info_launch_default_for_uri_finish(resultat, erreur.adresse())) {
            std::fprintf(stderr, "qel-desktop : impossible d’ouvrir %s : %s\n", uri.get(),
                         erreur ? erreur.message() : "raison inconnue");
          }
        });
      },
      g_strdup(uri));
}

}  // namespace qel::coquille
