#include "app/demarrage.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "commandes/etat.h"
#include "commandes/surveillance.h"
#include "lib/application.h"
#include "lib/fichier.h"
#include "lib/plantage.h"
#include "maj/maj.h"
#include "maj/essai.h"
#include "maj/image.h"
#include "rapport_auto/rapport_auto.h"

namespace qel::app {

namespace {

// Older than any write of ours lasts: a younger file may be another copy's write under way.
constexpr auto AGE_TEMPORAIRE_ABANDONNE = std::chrono::minutes(10);

// What a kill left half written beside our records and beside the image: nobody will ever finish it.
void balayer_temporaires_abandonnes(const Chemins& c) {
  for (const fs::path& dossier : {c.dossier_app, rapport_auto::dossier_attente(c.dossier_app)})
    balayer_temporaires(dossier, "", MARQUE_TEMPORAIRE, LONGUEUR_MARQUE_TEMPORAIRE, AGE_TEMPORAIRE_ABANDONNE);
  // The assistant's folder holds one record of ours, and we rewrite its .env; its other files are not ours to
  // touch. A .env replacement left behind holds the gateway's key and the providers' keys.
  for (const char* nom : {"rapports.json", ".env"})
    balayer_temporaires(c.qel_home, nom, MARQUE_TEMPORAIRE, LONGUEUR_MARQUE_TEMPORAIRE, AGE_TEMPORAIRE_ABANDONNE);
  // A .env kept among the user's dotfiles through a link is replaced beside the file it names.
  std::error_code ec;
  if (fs::is_symlink(c.qel_home / ".env", ec)) {
    const fs::path cible = fs::canonical(c.qel_home / ".env", ec);
    if (!ec)
      balayer_temporaires(cible.parent_path(), cible.filename().string(), MARQUE_TEMPORAIRE, LONGUEUR_MARQUE_TEMPORAIRE,
                          AGE_TEMPORAIRE_ABANDONNE);
  }
  // Earlier versions named the new image with six random characters, this one with twelve.
  if (auto image = maj::image_a_remplacer(maj::EnvironnementImage::du_processus()))
    for (size_t longueur : {size_t{6}, LONGUEUR_MARQUE_TEMPORAIRE})
      balayer_temporaires(image->parent_path(), "." + image->filename().string(), maj::MARQUE_NOUVELLE_IMAGE, longueur,
                          AGE_TEMPORAIRE_ABANDONNE);
}

}  // namespace

Vide initialiser_application(const std::function<Vide(const Chemins&)>& creer_fenetre) {
  const SourcesChemins sources = SourcesChemins::du_processus();
  fs::path dossier_app = dossier_donnees_app(sources);
  creer_dossier_app(dossier_app, sources);
  const Chemins chemins = calculer_chemins(sources, dossier_app);
  balayer_temporaires_abandonnes(chemins);

  rapport_auto::installer_crochet_plantage(chemins);
  lancer(rapport_auto::boucle_rapports_auto(chemins));
  commandes::enregistrer_etat(std::make_unique<commandes::Etat>(chemins));

  // The task itself reads serveur.json, off the main thread, and reconnects only to a recorded server.
  lancer(commandes::demarrage_auto());

  if (creer_fenetre) QEL_ESSAYER_VIDE(creer_fenetre(chemins));

  const char* essai = std::getenv("QEL_DESKTOP_MAJ_ESSAI");
  if (essai && std::string_view(essai) == "installer" && maj::url_maj())
    lancer(maj::essai_maj(commandes::etat_application().maj, chemins.dossier_app));

  lancer(commandes::surveiller_passerelle());
  return {};
}

namespace {

sigset_t signaux_de_fin() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&s, sig);
  return s;
}

// The write end of the pipe the signal handler wakes the event loop through.
int tube_signaux_ecriture = -1;

void noter_signal(int) {
  // Only what a signal handler may do: one write of one byte, errno left as it was.
  const int erreur = errno;
  const char octet = 0;
  [[maybe_unused]] const ssize_t n = ::write(tube_signaux_ecriture, &octet, 1);
  errno = erreur;
}

gboolean sur_signal(gint fd, GIOCondition, gpointer) {
  static bool sortie_demandee = false;
  char tampon[64];
  while (::read(fd, tampon, sizeof tampon) > 0) {
  }
  if (!std::exchange(sortie_demandee, true)) sans_exception([] { quitter(0); });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void ecouter_signaux() {
  // The first of these signals ends the application cleanly; the exit event then stops what it must. The handler
  // stays for the life of the process: a second Ctrl+C or a repeating session manager must not kill us halfway
  // through stopping the gateway. Installed at the process's entry, before anything can leave state behind.
  // The handler writes to a pipe the event loop watches, so that a signal that came while the start still ran (or
  // blocked on the session bus) is seen by the loop's first look, before the setup hook, which waits at idle
  // priority: GLib's own signal sources pass the signal through its worker thread first, which on a loaded
  // machine could come after the setup had begun.
  // Held until the handler is in place (already from the loader's first call into our code): one that comes
  // meanwhile waits, and is taken when they are let through again.
  static std::atomic<bool> installe{false};
  if (installe.exchange(true)) return;
  const sigset_t fin = signaux_de_fin();
  pthread_sigmask(SIG_BLOCK, &fin, nullptr);
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "qel-desktop : signaux de fin non suivis (%s)\n", std::strerror(errno));
  } else {
    tube_signaux_ecriture = tube[1];
    g_unix_fd_add(tube[0], G_IO_IN, sur_signal, nullptr);
    struct sigaction action {};
    action.sa_handler = noter_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  }
  pthread_sigmask(SIG_UNBLOCK, &fin, nullptr);
}

void bloquer_signaux_de_fin(int, char**, char**) {
  const sigset_t fin = signaux_de_fin();
  pthread_sigmask(SIG_BLOCK, &fin, nullptr);
}

}  // namespace qel::app
