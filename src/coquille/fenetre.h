#pragma once
// The main window: a GTK window over the web view that shows the embedded interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "coquille/contexte.h"
#include "coquille/geometrie.h"
#include "coquille/recherche.h"
#include "coquille/services_page.h"
#include "coquille/zoom.h"
#include "lib/erreur.h"
#include "lib/glib.h"

namespace qel::coquille {

class FenetrePrincipale {
 public:
  // Builds, restores the saved geometry, loads the page, shows and focuses the window. `donnees` is the
  // application's data folder (the web view keeps its storage there); `services` carry the page's calls and
  // events.
  static Resultat<FenetrePrincipale*> creer(const Contexte& contexte, const ConfigFenetre& config,
                                            const std::filesystem::path& donnees, ServicesPage services);

  GtkWindow* gtk() const { return fenetre_; }
  WebKitWebView* vue() const { return vue_; }

  // Leaves the minimized state, shows itself and takes the focus.
  void afficher_au_premier_plan();
  // Moves the window with the pointer, from the press that is still held on the page.
  void commencer_deplacement();
  void sauver_geometrie();
  // The page's zoom one step larger (sens > 0), smaller (sens < 0), or back to 100 % (0).
  void zoomer(int sens);
  // Saves its geometry and goes away; the event loop then ends.
  void fermer();

 private:
  FenetrePrincipale() = default;
  void suivre_configuration();
  // The steps of `creer`: the web view with its engine's settings, its bridge to the page and its signals, then the
  // window around it.
  void creer_vue(const Contexte& contexte, const ConfigFenetre& config, const std::filesystem::path& donnees,
                 bool automatisation);
  void relier_vue(ServicesPage services, bool automatisation);
  void creer_fenetre(const Contexte& contexte, const ConfigFenetre& config);
  void restaurer_geometrie(const ConfigFenetre& config);

  GtkWindow* fenetre_ = nullptr;
  WebKitWebView* vue_ = nullptr;
  std::filesystem::path fichier_geometrie_;
  std::string label_;
  EtatFenetre etat_;
  bool connu_ = false;  // etat_ holds a real size and position
  GdkWindowState drapeaux_ = GdkWindowState(0);
  std::unique_ptr<GdkEvent, LibererAvec<gdk_event_free>> dernier_appui_;
  bool bouton_enfonce_ = false;
  MoletteZoom molette_;
  int relances_vue_ = 0;
  bool mesure_faite_ = false;
  std::unique_ptr<RecherchePage> recherche_;

  friend struct Rappels;
};

// The main window once created (null before, and after it is gone).
FenetrePrincipale* fenetre_principale();

}  // namespace qel::coquille
