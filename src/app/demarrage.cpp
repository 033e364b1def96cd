#include "app/demarrage.h"

#include <glib-unix.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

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

void ecouter_signaux() {
  // The first of these signals ends the application cleanly; the exit event then stops what it must. The
  // sources stay for the life of the process: removing the last one gives the signal back its default action,
  // and a second Ctrl+C or a repeating session manager would then kill us halfway through stopping the gateway.
  // Installed at the process's entry, before anything can leave state behind: a signal that comes while the start
  // still runs (or blocks on the session bus) waits for the event loop, which then ends before the setup hook.
  static std::atomic<bool> sortie_demandee{false};
  static std::atomic<bool> installe{false};
  if (installe.exchange(true)) return;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer) -> gboolean {
          if (!sortie_demandee.exchange(true)) sans_exception([] { quitter(0); });
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

}  // namespace qel::app
