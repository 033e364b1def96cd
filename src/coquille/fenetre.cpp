/*
 * Builds the application's GTK window around one WebKit view, decides what the page may do with
 * it, and carries its geometry and zoom from one run to the next. FenetrePrincipale::creer makes
 * the view, connects it, places it in the window and only then loads the page. The static
 * functions of Rappels receive the GTK and WebKit signals, with the object as their data, and pass
 * them to its methods. Move and state events keep the last normal geometry in memory, which is
 * written to disk before the window goes. Destroying the window clears the shared pointers and
 * ends the application; the methods that touch the widgets run on the main thread.
 */
#include "coquille/fenetre.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "coquille/automatisation.h"
#include "coquille/mesure.h"
#include "coquille/moteur.h"
#include "coquille/navigation.h"
#include "coquille/pont.h"
#include "coquille/schema.h"
#include "lib/application.h"
#include "lib/glib.h"
#include "lib/plantage.h"
#include "lib/systeme.h"

namespace qel::coquille {

namespace {

// Set at the end of creer and cleared when the window is destroyed, so users of
// fenetre_principale() must expect null before and after.
FenetrePrincipale* principale = nullptr;

// Tells whether a saved position can still be reached, for instance after a monitor was unplugged.
// The window must share at least 40 × 40 pixels with one monitor: on a lone screen 1920 pixels
// wide, a left edge at 1880 passes and one at 1890 leaves 30 and fails.
bool sur_un_ecran(int x, int y, int largeur, int hauteur) {
  GdkDisplay* affichage = gdk_display_get_default();
  GdkRectangle fenetre{x, y, largeur, hauteur};
  for (int i = 0; i < gdk_display_get_n_monitors(affichage); ++i) {
    GdkRectangle ecran, commun;
    gdk_monitor_get_geometry(gdk_display_get_monitor(affichage, i), &ecran);
    if (gdk_rectangle_intersect(&fenetre, &ecran, &commun) && commun.width >= 40 && commun.height >= 40) return true;
  }
  return false;
}

// Wayland does not tell a client where its window is, nor let it choose, so saved coordinates mean
// something under X11 only.
bool positions_significatives() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// What the page's context menu keeps: editing, spelling and copying; never navigation nor other windows.
bool action_gardee(WebKitContextMenuAction a, bool outils) {
  switch (a) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return outils;
    // The list names what stays, so an action it does not know is dropped, a custom item or one
    // added by a newer WebKit included.
    default: return false;
  }
}

}  // namespace

FenetrePrincipale* fenetre_principale() { return principale; }

// The C callbacks of the window and its view; none lets an exception through.
struct Rappels {
  static gboolean politique(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    return sans_exception([&]() -> gboolean {
      // Other decisions, such as those on responses, are left to WebKit: FALSE asks for its
      // default handling. They are also not navigation decisions, so the cast below would not hold
      // for them.
      if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
          type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Either sign is enough: a clicked link, or a navigation that a script starts during a user
      // gesture.
      bool par_utilisateur =
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
          webkit_navigation_action_is_user_gesture(action);
      switch (
          decider_navigation(uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, par_utilisateur)) {
        case DecisionNavigation::charger: webkit_policy_decision_use(decision); break;
        case DecisionNavigation::ouvrir_dehors:
          ouvrir_dehors(uri);
          webkit_policy_decision_ignore(decision);
          break;
        case DecisionNavigation::refuser: webkit_policy_decision_ignore(decision); break;
      }
      // TRUE tells WebKit that the decision was made here; each branch above has used or ignored
      // it.
      return TRUE;
    });
  }

  static gboolean permission(WebKitWebView*, WebKitPermissionRequest* requete, gpointer) {
    return sans_exception([&]() -> gboolean {
      // Camera, microphone, location, notifications: whatever the page asks for is denied without
      // a question. TRUE stops WebKit from applying its own default.
      webkit_permission_request_deny(requete);
      return TRUE;
    });
  }

  // No view is offered for a new window, so window.open() gets nothing even if such a request gets
  // past the navigation policy.
  static GtkWidget* creation(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return sans_exception([&]() -> gboolean {
      static const bool outils = variable_vaut_un("QEL_DESKTOP_DEVTOOLS");
      // The loop removes items from the menu, which changes the menu's own list; it walks a copy
      // instead. The copy is shallow: only its cells are freed at the end, not the items.
      std::unique_ptr<GList, LibererAvec<g_list_free>> elements(g_list_copy(webkit_context_menu_get_items(menu)));
      // True when the last item kept was not a separator, which drops separators at the top and
      // those in a row. Without the tools, "Back, –, Copy, –, Reload, –, Inspect" is reduced to
      // "Copy, –" by the loop, and the step after it removes the last separator.
      bool separateur_possible = false;
      for (GList* l = elements.get(); l; l = l->next) {
        auto* e = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        bool separateur = webkit_context_menu_item_is_separator(e);
        bool garder =
            separateur ? separateur_possible : action_gardee(webkit_context_menu_item_get_stock_action(e), outils);
        if (!garder) {
          webkit_context_menu_remove(menu, e);
        } else {
          separateur_possible = !separateur;
        }
      }
      // A separator left at the end.
      if (guint n = webkit_context_menu_get_n_items(menu); n > 0) {
        auto* dernier = webkit_context_menu_get_item_at_position(menu, n - 1);
        if (webkit_context_menu_item_is_separator(dernier)) webkit_context_menu_remove(menu, dernier);
      }
      // TRUE keeps WebKit from showing the menu, here when nothing is left in it.
      return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
    });
  }

  static void processus_termine(WebKitWebView* vue, WebKitWebProcessTerminationReason raison, gpointer d) {
    sans_exception([&] {
      auto* f = static_cast<FenetrePrincipale*>(d);
      // Three reloads at most for this window, since a page that brings its process down at each
      // load would otherwise restart without end. A load that succeeds does not reset the count. A
      // stop requested through the API is deliberate and is not undone.
      if (raison == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || f->relances_vue_ >= 3) return;
      ++f->relances_vue_;
      std::fprintf(stderr, "qel-desktop : le processus de la page s’est arrêté, rechargement\n");
      webkit_web_view_reload(vue);
    });
  }

  // Said in the log: a page that stops answering is what ends an automated session or freezes the window.
  static void reactivite(WebKitWebView* vue, GParamSpec*, gpointer) {
    sans_exception([&] {
      std::fprintf(stderr, webkit_web_view_get_is_web_process_responsive(vue)
                               ? "qel-desktop : la page répond de nouveau\n"
                               : "qel-desktop : la page ne répond plus\n");
    });
  }

  // Connected under automation only. Goes through fermer so that the geometry is saved before the
  // window is destroyed.
  static void fermeture_demandee(WebKitWebView*, gpointer d) {
    sans_exception([&] { static_cast<FenetrePrincipale*>(d)->fermer(); });
  }

  static gboolean appui(GtkWidget*, GdkEventButton* e, gpointer d) {
    sans_exception([&] {
      auto* f = static_cast<FenetrePrincipale*>(d);
      // GDK sends a double click as ordinary presses plus an extra event of another type; only the
      // ordinary presses of the main button count.
      if (e->button != GDK_BUTTON_PRIMARY || e->type != GDK_BUTTON_PRESS) return;
      // A window move needs the button, place and time of the press that began it, but the page
      // asks for the move later, when GTK has already freed this event. The copy serves
      // commencer_deplacement.
      f->dernier_appui_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(e)));
      f->bouton_enfonce_ = true;
    });
    // FALSE lets the press go on to the page, which has to see it to ask for a move.
    return FALSE;
  }

  static gboolean relache(GtkWidget*, GdkEventButton* e, gpointer d) {
    sans_exception([&] {
      // A move request that arrives after the release then finds no button held and is ignored.
      if (e->button == GDK_BUTTON_PRIMARY) static_cast<FenetrePrincipale*>(d)->bouton_enfonce_ = false;
    });
    return FALSE;
  }

  static void chargement(WebKitWebView* vue, WebKitLoadEvent evenement, gpointer d) {
    sans_exception([&] {
      auto* f = static_cast<FenetrePrincipale*>(d);
      // Only the first finished load counts; later reloads, such as the one after a stopped
      // process, are not measured.
      if (evenement != WEBKIT_LOAD_FINISHED || f->mesure_faite_) return;
      f->mesure_faite_ = true;
      if (variable_vaut_un("QEL_DESKTOP_MESURE")) mesure::page_chargee(vue);
    });
  }

  // Sent on moves and resizes. FALSE lets GTK's own handling of the event run as well.
  static gboolean configuration(GtkWidget*, GdkEventConfigure*, gpointer d) {
    sans_exception([&] { static_cast<FenetrePrincipale*>(d)->suivre_configuration(); });
    return FALSE;
  }

  static gboolean etat(GtkWidget*, GdkEventWindowState* e, gpointer d) {
    // new_window_state is the complete set of flags, not just those that changed, so it replaces
    // the old one.
    sans_exception([&] { static_cast<FenetrePrincipale*>(d)->drapeaux_ = e->new_window_state; });
    return FALSE;
  }

  // Seen by the window before the page: the zoom keys never reach it.
  static gboolean touche(GtkWidget*, GdkEventKey* e, gpointer d) {
    return sans_exception([&]() -> gboolean {
      const auto etat = static_cast<GdkModifierType>(e->state);
      if (!(etat & GDK_CONTROL_MASK)) return FALSE;
      // Collects the symbols the physical key carries across its layouts and Shift levels. On a
      // French AZERTY keyboard, for example, the key marked 0 gives "à" without Shift, which the
      // event's symbol alone would not link to the digit.
      std::vector<unsigned> sur_la_touche;
      GdkKeymapKey* cles = nullptr;
      guint* symboles = nullptr;
      gint n = 0;
      if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(gdk_display_get_default()), e->hardware_keycode,
                                             &cles, &symboles, &n)) {
        sur_la_touche.assign(symboles, symboles + n);
        g_free(cles);
        g_free(symboles);
      }
      // The third argument is true because Ctrl was checked above; the last says whether Alt is
      // held.
      auto action = action_zoom_touche(e->keyval, sur_la_touche, true, (etat & GDK_MOD1_MASK) != 0);
      // Other Ctrl combinations, such as Ctrl+C, go on to the page.
      if (action == ActionZoom::aucune) return FALSE;
      static_cast<FenetrePrincipale*>(d)->zoomer(action == ActionZoom::agrandir  ? 1
                                                 : action == ActionZoom::reduire ? -1
                                                                                 : 0);
      return TRUE;
    });
  }

  // Ctrl + wheel zooms instead of scrolling the page.
  static gboolean molette(GtkWidget*, GdkEventScroll* e, gpointer d) {
    return sans_exception([&]() -> gboolean {
      if (!(e->state & GDK_CONTROL_MASK)) return FALSE;
      auto* f = static_cast<FenetrePrincipale*>(d);
      int pas = 0;
      switch (e->direction) {
        case GDK_SCROLL_UP: pas = 1; break;
        case GDK_SCROLL_DOWN: pas = -1; break;
        // Touchpads and fine wheels send fractions of a notch; molette_ turns them into a whole
        // number of steps, which may be zero.
        case GDK_SCROLL_SMOOTH: pas = f->molette_.ajouter(e->delta_y); break;
        default: break;
      }
      // One of the two loops runs at most, a single zoom step per turn: 2 calls zoomer(1) twice,
      // -2 calls zoomer(-1) twice.
      for (; pas > 0; --pas) f->zoomer(1);
      for (; pas < 0; ++pas) f->zoomer(-1);
      // Taken even when no step came out of it, or the page would scroll during a slow zoom
      // gesture.
      return TRUE;
    });
  }

  // The last moment to save on a normal close: after FALSE, GTK destroys the window and its size
  // can no longer be read.
  static gboolean suppression(GtkWidget*, GdkEvent*, gpointer d) {
    sans_exception([&] { static_cast<FenetrePrincipale*>(d)->sauver_geometrie(); });
    return FALSE;  // never prevented: closing the window ends the application
  }

  static void destruction(GtkWidget*, gpointer d) {
    sans_exception([&] {
      auto* f = static_cast<FenetrePrincipale*>(d);
      // Cleared before the loop is asked to end: run() calls fenetre_principale() after gtk_main
      // and must not reach a destroyed widget. The object itself is not deleted here, and its
      // methods return early on the null pointers.
      if (principale == f) principale = nullptr;
      f->fenetre_ = nullptr;
      f->vue_ = nullptr;
      quitter(0);
    });
  }
};

// The order matters. The label and the state file come first because restaurer_geometrie reads
// them; the view comes before its connections and before the window that contains it. The caller
// gets a plain pointer, which stays usable after the window's destruction, with null widgets.
Resultat<FenetrePrincipale*> FenetrePrincipale::creer(const Contexte& contexte, const ConfigFenetre& config,
                                                      const std::filesystem::path& donnees, ServicesPage services) {
  exiger_fil_principal();
  auto* f = new FenetrePrincipale();
  f->label_ = config.label;
  f->fichier_geometrie_ = fichier_etat_fenetres(contexte.identifiant);
  const bool automatisation = automatisation_active();
  f->creer_vue(contexte, config, donnees, automatisation);
  f->relier_vue(std::move(services), automatisation);
  f->creer_fenetre(contexte, config);

  std::string page = std::string(ORIGINE_APP) + "/" + config.page;
  if (variable_vaut_un("QEL_DESKTOP_MESURE")) mesure::chargement_demande();
  // Asked for once the handlers are connected, so that the first navigation already goes through
  // Rappels::politique and the bridge is in place when the page starts.
  webkit_web_view_load_uri(f->vue_, page.c_str());
  gtk_widget_show_all(GTK_WIDGET(f->fenetre_));
  f->afficher_au_premier_plan();
  principale = f;
  return f;
}

void FenetrePrincipale::creer_vue(const Contexte& contexte, const ConfigFenetre& config,
                                  const std::filesystem::path& donnees, bool automatisation) {
  const bool outils = variable_vaut_un("QEL_DESKTOP_DEVTOOLS");
  // Local storage and the rest of the page's data outlive the process.
  std::string dossier_web = (donnees / "webview").string();
  // The cache has its own folder under the user's cache directory, apart from the data, so
  // clearing it loses none of the page's storage.
  std::string cache_web = (std::filesystem::path(g_get_user_cache_dir()) / contexte.identifiant / "webview").string();
  ObjetG<WebKitWebsiteDataManager> gestion(webkit_website_data_manager_new(
      "base-data-directory", dossier_web.c_str(), "base-cache-directory", cache_web.c_str(), nullptr));
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(gestion.get());
  enregistrer_schema_app(web, contexte.csp, retard_page_test());
  // vue_ does not exist yet at this point; the function captures the object and reads the pointer
  // when it is called.
  preparer_automatisation(web, [this] { return vue_; });

  ObjetG<WebKitSettings> reglages(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(reglages.get(), outils);
  // Page messages go to standard output for the developer tools and for automated runs.
  webkit_settings_set_enable_write_console_messages_to_stdout(reglages.get(), outils || automatisation);
  regler_moteur(web, reglages.get(), dessin_choisi());

  // The page's sounds are the answers the user asked to hear: a speaker button, or automatic reading turned on in
  // the settings, which starts with no click to carry the permission to play.
  ObjetG<WebKitWebsitePolicies> politiques(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  ObjetG<WebKitUserContentManager> contenu(webkit_user_content_manager_new());
  // The context, content manager, policies and automation flag can only be given at construction:
  // setting them on a finished view is not possible, hence one call with all of them.
  vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", contenu.get(),
                                      "settings", reglages.get(), "website-policies", politiques.get(),
                                      "is-controlled-by-automation", automatisation ? TRUE : FALSE, nullptr));
  // Shown until the page paints its own background; WebKit's default would flash white.
  GdkRGBA fond{config.fond.r, config.fond.g, config.fond.b, config.fond.a};
  webkit_web_view_set_background_color(vue_, &fond);
}

// Needs vue_ from creer_vue. The actions and signal handlers below capture this object, which
// therefore has to outlive the view. services is taken apart by moves: distribuer goes to the
// bridge, jointure to the emitter.
void FenetrePrincipale::relier_vue(ServicesPage services, bool automatisation) {
  recherche_ = std::make_unique<RecherchePage>(vue_);
  ActionsFenetre actions;
  actions.commencer_deplacement = [this] { commencer_deplacement(); };
  actions.prendre_focus = [this] { afficher_au_premier_plan(); };
  actions.chercher = [this](const nlohmann::json& arguments, std::shared_ptr<appel::Repondeur> repondeur) {
    auto demande = lire_demande_recherche(arguments);
    // A malformed request is answered here at once, if someone is waiting for an answer. A valid
    // one hands the responder over to recherche_, which then has the duty to answer.
    if (!demande) {
      if (repondeur) repondeur->repondre(demande.erreur());
      return;
    }
    recherche_->chercher(*demande, std::move(repondeur));
  };
  actions.finir_recherche = [this] { recherche_->finir(); };
  installer_pont(vue_, webkit_web_view_get_user_content_manager(vue_), std::move(actions),
                 std::move(services.distribuer));
  installer_emetteur(vue_, std::move(services.jointure));

  g_signal_connect(vue_, "decide-policy", G_CALLBACK(Rappels::politique), this);
  g_signal_connect(vue_, "permission-request", G_CALLBACK(Rappels::permission), this);
  g_signal_connect(vue_, "create", G_CALLBACK(Rappels::creation), this);
  g_signal_connect(vue_, "context-menu", G_CALLBACK(Rappels::menu), this);
  g_signal_connect(vue_, "web-process-terminated", G_CALLBACK(Rappels::processus_termine), this);
  g_signal_connect(vue_, "load-changed", G_CALLBACK(Rappels::chargement), this);
  g_signal_connect(vue_, "notify::is-web-process-responsive", G_CALLBACK(Rappels::reactivite), this);
  g_signal_connect(vue_, "button-press-event", G_CALLBACK(Rappels::appui), this);
  g_signal_connect(vue_, "button-release-event", G_CALLBACK(Rappels::relache), this);
  g_signal_connect(vue_, "scroll-event", G_CALLBACK(Rappels::molette), this);
  // Outside automation nothing listens to this signal, so a page calling window.close() does not
  // close the application.
  if (automatisation) g_signal_connect(vue_, "close", G_CALLBACK(Rappels::fermeture_demandee), this);
}

void FenetrePrincipale::creer_fenetre(const Contexte& contexte, const ConfigFenetre& config) {
  fenetre_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(fenetre_, config.titre.c_str());
  gtk_window_set_decorated(fenetre_, config.decorations);
  // Exactly 4096 bytes, or the pixbuf would read past the end of the data; otherwise the window
  // has no icon of its own. The bytes are not copied, which suits data embedded in the executable.
  // A row takes 32 × 4 = 128 bytes.
  if (contexte.icone_rgba.size() == 32 * 32 * 4) {
    OctetsG octets(g_bytes_new_static(contexte.icone_rgba.data(), contexte.icone_rgba.size()));
    ObjetG<GdkPixbuf> icone(gdk_pixbuf_new_from_bytes(octets.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    gtk_window_set_icon(fenetre_, icone.get());
  }
  // The cast to int truncates, so adding .5 rounds to the nearest: a channel that comes back as
  // 25.9999 gives 26, not 25.
  TexteG css(g_strdup_printf("* { background-color: rgba(%d,%d,%d,%.3f); }", static_cast<int>(config.fond.r * 255 + .5),
                             static_cast<int>(config.fond.g * 255 + .5), static_cast<int>(config.fond.b * 255 + .5),
                             config.fond.a));
  ObjetG<GtkCssProvider> style(gtk_css_provider_new());
  gtk_css_provider_load_from_data(style.get(), css.get(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(fenetre_)), GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // Stands for a first start; restaurer_geometrie replaces it when a state was saved.
  gtk_window_set_default_size(fenetre_, config.largeur, config.hauteur);
  if (config.largeur_min > 0 || config.hauteur_min > 0) {
    GdkGeometry g{};
    g.min_width = config.largeur_min;
    g.min_height = config.hauteur_min;
    gtk_window_set_geometry_hints(fenetre_, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (!config.deposer_fichiers) gtk_drag_dest_unset(GTK_WIDGET(vue_));
  gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
  // Comes after the view exists, since it also sets the zoom, and before creer shows the window,
  // so that it opens at its final size and place.
  restaurer_geometrie(config);

  g_signal_connect(fenetre_, "configure-event", G_CALLBACK(Rappels::configuration), this);
  g_signal_connect(fenetre_, "window-state-event", G_CALLBACK(Rappels::etat), this);
  g_signal_connect(fenetre_, "delete-event", G_CALLBACK(Rappels::suppression), this);
  g_signal_connect(fenetre_, "key-press-event", G_CALLBACK(Rappels::touche), this);
  g_signal_connect(fenetre_, "destroy", G_CALLBACK(Rappels::destruction), this);
}

void FenetrePrincipale::restaurer_geometrie(const ConfigFenetre& config) {
  auto e = lire_etat_fenetre(fichier_geometrie_, label_);
  bool positionnee = false;
  // Without a usable saved state, the configured size and decorations stay and only the centring
  // below applies.
  if (e && e->largeur > 0 && e->hauteur > 0) {
    etat_ = *e;
    // The saved normal size counts as known from the start: a window that opens maximised and is
    // closed that way writes it back instead of losing it.
    connu_ = true;
    // A minimum raised since the last run wins: a saved width of 500 with a minimum of 640 opens
    // at 640.
    gtk_window_set_default_size(fenetre_, std::max(e->largeur, config.largeur_min),
                                std::max(e->hauteur, config.hauteur_min));
    if (positions_significatives() && sur_un_ecran(e->x, e->y, e->largeur, e->hauteur)) {
      gtk_window_move(fenetre_, e->x, e->y);
      positionnee = true;
    }
    gtk_window_set_decorated(fenetre_, e->decoree);
    webkit_web_view_set_zoom_level(vue_, borner_zoom(e->zoom));
    // Done on top of the normal size set above, which is what the window returns to when it leaves
    // this state.
    if (e->maximisee) gtk_window_maximize(fenetre_);
    if (e->plein_ecran) gtk_window_fullscreen(fenetre_);
  }
  // Also reached when a size was restored but its position was not, for instance on Wayland or
  // when the monitor is gone.
  if (!positionnee && config.centree) gtk_window_set_position(fenetre_, GTK_WIN_POS_CENTER);
}

// Records the geometry of the window in its normal state only. A window of 1200 × 800 maximised to
// 1920 × 1080 keeps 1200 × 800 in etat_, so the next run can still leave the maximised state at
// the right size.
void FenetrePrincipale::suivre_configuration() {
  if (!fenetre_) return;
  constexpr int particuliers =
      GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED;
  // GTK is asked as well as the recorded flags, because the resize can be reported before the
  // state event has updated drapeaux_.
  if ((drapeaux_ & particuliers) || gtk_window_is_maximized(fenetre_)) return;
  int l = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(fenetre_, &l, &h);
  gtk_window_get_position(fenetre_, &x, &y);
  if (l <= 0 || h <= 0) return;
  // The previous position changes only when the position does. First seen at (100, 50), both are
  // (100, 50); after a move to (300, 80) the previous one is (100, 50), and a pure resize leaves
  // it there.
  if (connu_ && (x != etat_.x || y != etat_.y)) {
    etat_.prev_x = etat_.x;
    etat_.prev_y = etat_.y;
  } else if (!connu_) {
    etat_.prev_x = x;
    etat_.prev_y = y;
  }
  etat_.largeur = l;
  etat_.hauteur = h;
  etat_.x = x;
  etat_.y = y;
  connu_ = true;
}

void FenetrePrincipale::sauver_geometrie() {
  exiger_fil_principal();
  if (!fenetre_) return;
  // Catches a last change whose event has not been handled yet. If the window has never been seen
  // in its normal state and nothing was restored, there is no size worth writing and the save is
  // skipped.
  suivre_configuration();
  if (!connu_) return;
  // The flags go into a copy, next to the normal size and place that etat_ holds: a maximised
  // window is saved with maximisee set and its unmaximised size.
  EtatFenetre e = etat_;
  e.maximisee = (drapeaux_ & GDK_WINDOW_STATE_MAXIMIZED) || gtk_window_is_maximized(fenetre_);
  e.plein_ecran = drapeaux_ & GDK_WINDOW_STATE_FULLSCREEN;
  e.visible = gtk_widget_get_visible(GTK_WIDGET(fenetre_));
  e.decoree = gtk_window_get_decorated(fenetre_);
  if (vue_) e.zoom = borner_zoom(webkit_web_view_get_zoom_level(vue_));
  // A failed write is only reported: it must not keep the window from closing.
  if (auto r = ecrire_etat_fenetre(fichier_geometrie_, label_, e); !r)
    std::fprintf(stderr, "qel-desktop : %s\n", r.erreur().texte.c_str());
}

// sens is 1 to enlarge, -1 to reduce, and 0 for the remaining zoom key action. The new level is
// worked out from the view's current one, so no separate copy can drift from it.
void FenetrePrincipale::zoomer(int sens) {
  exiger_fil_principal();
  if (!vue_) return;
  webkit_web_view_set_zoom_level(vue_, zoom_suivant(webkit_web_view_get_zoom_level(vue_), sens));
}

void FenetrePrincipale::afficher_au_premier_plan() {
  exiger_fil_principal();
  if (!fenetre_) return;
  // Each step covers a different case: a minimised window, a hidden one, then one that lies behind
  // others. Showing comes before the X11 lookup below, as a window that was never shown has no
  // GdkWindow yet.
  gtk_window_deiconify(fenetre_);
  gtk_widget_show(GTK_WIDGET(fenetre_));
  guint32 moment = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(fenetre_));
  // A real timestamp, so that the window manager does not take this for focus stealing.
  if (w && GDK_IS_X11_WINDOW(w)) moment = gdk_x11_get_server_time(w);
#endif
  gtk_window_present_with_time(fenetre_, moment);
}

void FenetrePrincipale::commencer_deplacement() {
  exiger_fil_principal();
  // A move can start only while the recorded press is still held. As the flag is dropped below, a
  // second request during the same press does nothing.
  if (!fenetre_ || !dernier_appui_ || !bouton_enfonce_) return;
  const GdkEventButton& b = dernier_appui_->button;
  bouton_enfonce_ = false;  // the window manager takes the pointer: the release never comes to us
  // The coordinates are those of the press on the screen, not in the window, so the window follows
  // the pointer from the point where it was grabbed.
  gtk_window_begin_move_drag(fenetre_, static_cast<gint>(b.button), static_cast<gint>(b.x_root),
                             static_cast<gint>(b.y_root), b.time);
}

void FenetrePrincipale::fermer() {
  exiger_fil_principal();
  if (!fenetre_) return;
  // gtk_widget_destroy sends no delete-event, so the save made in Rappels::suppression does not
  // happen on this path and has to be done first. The destroy handler then clears fenetre_ and
  // ends the application; a second call returns at the check above.
  sauver_geometrie();
  gtk_widget_destroy(GTK_WIDGET(fenetre_));
}

}  // namespace qel::coquille
