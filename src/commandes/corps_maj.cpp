/*
 * Looks for and installs updates of the application, and reports the installed Qel version beside
 * the published one. Both application commands read the configuration on the blocking pool, then
 * hand it to `maj` with args.maj. The Qel check takes the installed version from the connection or
 * its record when a server is remote, else from the local installation, and leaves the answer to
 * composer_mise_a_jour.
 */
#include <cstdlib>
#include <tuple>

#include "commandes/corps.h"
#include "distant/connexion.h"
#include "installation/site.h"
#include "maj/maj.h"
#include "maj/version_qel.h"
#include "outil/localisation.h"

namespace qel::commandes::cmd {

namespace {
// Reads the test authority's file when an override names one.
awaitable<maj::ConfigMaj> config_maj() {
  auto lire = [] { return maj::config_effective(); };
  co_return co_await bloquant(lire);
}
}  // namespace

awaitable<Resultat<MajApp>> verifier_maj_app(const Appel&, ArgumentsVerifierMajApp args) {
  const maj::ConfigMaj config = co_await config_maj();
  auto reponse = co_await maj::chercher_maj(args.maj, config);
  co_return reponse;
}

awaitable<Vide> installer_maj_app(const Appel&, ArgumentsInstallerMajApp args) {
  bool en_cours = false;
  {
    // The guard dies with this block: only the flag is kept, so the installation's lock is not
    // held through the update.
    auto suivi = co_await args.installation->prendre();
    en_cours = suivi->en_cours;
  }
  if (en_cours) co_return Erreur("Qel est en cours d’installation : la mise à jour de l’application attendra.");
  const maj::ConfigMaj config = co_await config_maj();
  if (auto r = co_await maj::appliquer_maj(args.maj, config, &args.arret_maj); !r)
    co_return Erreur(std::move(r).erreur().texte_complet());
  co_return Vide();
}

awaitable<Vide> annuler_maj_app(const Appel&, ArgumentsAnnulerMajApp args) {
  args.arret_maj.annuler();
  co_return Vide();
}

awaitable<Resultat<MiseAJourQel>> verifier_mise_a_jour(const Appel&, ArgumentsVerifierMiseAJour args) {
  const Chemins& c = args.chemins;
  auto lire_serveur = [&c] { return distant::lire_serveur(c.dossier_app); };
  const bool a_distance = distant::distant(co_await bloquant(lire_serveur));

  std::optional<std::string> installee;
  // Stays false for a remote server: QEL_NO_UPDATE and the local qel_home are consulted only in
  // the local branch.
  bool bloquee = false;
  if (a_distance) {
    auto connexion = co_await args.connexion.prendre();
    installee = connexion->version_serveur;
    // Read again under the lock: a connection being changed meanwhile has written its record first.
    if (!installee) installee = (co_await bloquant(lire_serveur)).version;
  } else {
    auto lire_local = [&c] {
      const char* variable = std::getenv("QEL_NO_UPDATE");
      return std::make_pair(outil::lire_version_installee(c.prefixe), maj::checks_coupes(variable, c.qel_home));
    };
    std::tie(installee, bloquee) = co_await bloquant(lire_local);
  }
  // `publiee` is handed on unchecked, so what a failed lookup means is decided in
  // composer_mise_a_jour.
  auto publiee = co_await installation::lire_derniere_version();
  co_return maj::composer_mise_a_jour(std::move(installee), a_distance, bloquee, publiee);
}

}  // namespace qel::commandes::cmd
