#include "coquille/coquille.h"

#include <gtk/gtk.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "coquille/automatisation.h"
#include "coquille/contexte.h"
#include "coquille/fenetre.h"
#include "coquille/instance_unique.h"
#include "coquille/portail.h"
#include "lib/application.h"
#include "lib/chemins.h"
#include "lib/plantage.h"
#include "lib/fin_runtime.h"
#include "lib/systeme.h"
#include "processus/enfant.h"

namespace qel::coquille {

namespace {

namespace fs = std::filesystem;

Contexte* contexte_app = nullptr;
std::vector<std::string> arguments_lancement;  // without argv[0]
fs::path dossier_lancement;
int code_sortie = 0;
bool redemarrage_demande = false;
Demarrage demarrage_app;

// A handler that does nothing rather than SIG_IGN: writes to a closed pipe fail with EPIPE all the same, and
// every program this process starts (ours, GLib's, WebKit's) gets the default disposition back at exec.
// GTK's initialisation and GLib's socket class (when first used) set SIG_IGN: both come before.
void ignorer_sigpipe() {
  g_type_class_unref(g_type_class_ref(G_TYPE_SOCKET));
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

[[noreturn]] void terminer(int code) {
  // Once the exit handling has run, no task resumes while the process ends.
  if (!arreter_runtime()) std::fprintf(stderr, "qel-desktop : une tâche occupait encore le moteur à la sortie\n");
  std::fflush(stdout);
  std::fflush(stderr);
  // No static destructor either: what a library left running (GLib's and WebKit's threads) may still reach them.
  std::_Exit(code);
}

fs::path executable_a_relancer() {
  // An AppImage's inner executable lives in a mount that goes away with this process.
  if (const char* image = std::getenv("APPIMAGE"); image && *image == '/' && fs::is_regular_file(image)) return image;
  char lien[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", lien, sizeof lien - 1);
  if (n > 0) {
    // After an update the running file has been replaced: start the new one.
    std::string chemin(lien, static_cast<size_t>(n));
    constexpr std::string_view efface = " (deleted)";
    if (chemin.ends_with(efface)) chemin.resize(chemin.size() - efface.size());
    std::error_code ec;
    // Through its launcher, one folder up under the same name, which holds the ending signals from the new
    // process's first instruction, before the loader maps the libraries (src/app/lanceur.c).
    const fs::path programme(chemin);
    if (programme.parent_path().filename() == "interne") {
      const fs::path lanceur = programme.parent_path().parent_path() / programme.filename();
      if (fs::is_regular_file(lanceur, ec)) return lanceur;
    }
    if (fs::is_regular_file(chemin, ec)) return chemin;
  }
  return "/proc/self/exe";
}

// Set in the environment of a restarted process: the pid of the process it replaces, which is its parent.
constexpr const char* VARIABLE_PREDECESSEUR = "QEL_DESKTOP_RELANCE_DE";
constexpr int DELAI_PREDECESSEUR_MS = 10'000;

// The predecessor ends right after starting this process, but until its end it still holds what it had, such as
// the engine's inspector listener under automation, whose address this process inherits. On a loaded machine this
// process could reach that address first. A predecessor that does not end within the delay is not waited for.
void attendre_predecesseur() {
  const char* valeur = std::getenv(VARIABLE_PREDECESSEUR);
  if (!valeur) return;
  const pid_t attendu = static_cast<pid_t>(std::strtol(valeur, nullptr, 10));
  ::unsetenv(VARIABLE_PREDECESSEUR);                   // not for the programs this one starts
  if (attendu <= 1 || ::getppid() != attendu) return;  // ended already: re-parented
  Descripteur pidfd(static_cast<int>(::syscall(SYS_pidfd_open, attendu, 0)));
  // Still our parent after the open: the descriptor is that process's, not a later one's with a reused pid.
  if (!pidfd || ::getppid() != attendu) return;
  pollfd attente{.fd = pidfd.get(), .events = POLLIN, .revents = 0};
  while (::poll(&attente, 1, DELAI_PREDECESSEUR_MS) < 0 && errno == EINTR) {
  }
}

// The name must be free before the new process looks for it, or that process would hand over to this one
// and end, leaving nothing running.
bool relancer() {
  liberer_instance();
  processus::OptionsEnfant options;
  options.programme = executable_a_relancer();
  options.arguments = arguments_lancement;
  // This process's own mark was taken out of its environment at start.
  options.environnement = processus::environnement_actuel();
  options.environnement->push_back(std::string(VARIABLE_PREDECESSEUR) + "=" + std::to_string(::getpid()));
  std::error_code ec;
  if (fs::is_directory(dossier_lancement, ec)) options.dossier = dossier_lancement;
  options.entree = processus::Flux::Herite();
  options.sortie = processus::Flux::Herite();
  options.erreur = processus::Flux::Herite();
  options.tuer_a_la_liberation = false;
  auto enfant = processus::Enfant::lancer(std::move(options));
  if (!enfant) {
    std::fprintf(stderr, "qel-desktop : redémarrage impossible : %s\n", enfant.erreur().texte_complet().c_str());
    reprendre_instance();
    return false;
  }
  return true;
}

void quitter_boucle(int code) {
  code_sortie = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void redemarrer() {
  if (est_fil_principal()) {
    // At once, without the exit event.
    if (auto* f = fenetre_principale()) f->sauver_geometrie();
    if (relancer()) terminer(0);
    return;
  }
  sur_fil_principal([] {
    redemarrage_demande = true;
    quitter_boucle(0);
  });
}

Vide creer_fenetre(const Chemins& chemins) {
  const ConfigFenetre* config = fenetre_par_label(*contexte_app, "principale");
  if (!config) return Erreur(std::string("fenêtre « principale » absente de ") + FICHIER_CONFIGURATION);
  auto f = FenetrePrincipale::creer(*contexte_app, *config, chemins.dossier_app, demarrage_app.page);
  if (!f) return std::move(f).erreur();
  return {};
}

gboolean preparer(gpointer) {
  sans_exception([] {
    if (auto r = demarrage_app.initialiser(creer_fenetre); !r)
      panique("Failed to setup app: " + r.erreur().texte_complet());
    demarrage_app.sur_evenement(EvenementApplication::pret);
    paniquer_si_demande();
  });
  return G_SOURCE_REMOVE;
}

}  // namespace

int run(int argc, char** argv, Demarrage demarrage) {
  attendre_predecesseur();
  demarrage_app = std::move(demarrage);
  installer_terminate();
  for (int i = 1; i < argc; ++i) arguments_lancement.emplace_back(argv[i]);
  std::error_code ec;
  dossier_lancement = fs::current_path(ec);

  // The window is known to desktops by the application identifier, whatever name the executable was started by:
  // X11's WM_CLASS (both halves) matches the menu entry's StartupWMClass, and Wayland's app id its file name.
  // GTK's initialisation sets the class from the program name, capitalised: it is set again after.
  g_set_prgname(IDENTIFIANT_APP);
  // The program takes no options: unknown arguments are left alone rather than refused.
  if (!gtk_init_check(&argc, &argv)) {
    const char* affichage = gdk_get_display_arg_name();
    if (!affichage) affichage = std::getenv("DISPLAY");
    if (!affichage || !*affichage) affichage = std::getenv("WAYLAND_DISPLAY");
    std::string texte = affichage && *affichage ? std::string("impossible d’ouvrir l’affichage « ") + affichage + " »"
                                                : std::string("aucun affichage n’est disponible");
    std::fprintf(stderr, "Qel Doveroz n’a pas pu démarrer : %s\n", texte.c_str());
    return 1;
  }
  gdk_set_program_class(IDENTIFIANT_APP);
  ignorer_sigpipe();
  marquer_fil_principal();

  auto contexte = produire_contexte();
  if (!contexte) {
    std::fprintf(stderr, "Qel Doveroz n’a pas pu démarrer : %s\n", contexte.erreur().texte_complet().c_str());
    return 1;
  }
  contexte_app = new Contexte(std::move(*contexte));

  std::vector<std::string> arguments_complets{argv[0] ? argv[0] : "qel-desktop"};
  arguments_complets.insert(arguments_complets.end(), arguments_lancement.begin(), arguments_lancement.end());
  auto issue =
      revendiquer_instance(arguments_complets, dossier_lancement.string(), [] { afficher_fenetre_principale(); });
  if (issue == IssueInstance::deja_lancee) terminer(0);

  definir_services({
      .quitter = [](int code) { sur_fil_principal([code] { quitter_boucle(code); }); },
      .redemarrer = redemarrer,
      .afficher_fenetre =
          [] {
            if (auto* f = fenetre_principale()) f->afficher_au_premier_plan();
          },
      .copier_texte =
          [](const std::string& texte) {
            exiger_fil_principal();
            GtkClipboard* presse_papiers = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!presse_papiers) return false;
            gtk_clipboard_set_text(presse_papiers, texte.data(), static_cast<gint>(texte.size()));
            return true;
          },
  });
  suivre_theme_systeme(bus_session());

  g_idle_add(preparer, nullptr);
  gtk_main();

  if (auto* f = fenetre_principale()) {
    f->sauver_geometrie();
    gtk_widget_hide(GTK_WIDGET(f->gtk()));
    gdk_display_flush(gdk_display_get_default());
  }
  demarrage_app.sur_evenement(EvenementApplication::sortie);
  if (automatisation_active()) std::fprintf(stderr, "qel-desktop : événement de sortie traité\n");
  if (redemarrage_demande) terminer(relancer() ? 0 : 1);
  terminer(code_sortie);
}

}  // namespace qel::coquille
