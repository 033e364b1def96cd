/*
 * Turns the installer's output into log lines and page events. A reader takes bytes from a pipe on
 * its own strand, cuts them into lines and passes them on one by one: ordinary output is
 * classified into a step, while error lines are also collected for the analysis of a failure. Log
 * writes from all threads share one stream behind a mutex, and a line that comes while no stream
 * is set is dropped from the log but still reaches the page.
 */
#include "installation/journal.h"

#include <mutex>

#include "lib/contrat_page.h"
#include "lib/texte.h"

namespace qel::installation {

namespace {

std::mutex verrou_fichier;
std::FILE* fichier_installation = nullptr;

}  // namespace

void remplacer_fichier_installation(std::FILE* fichier) {
  std::lock_guard l(verrou_fichier);
  // Takes ownership of the new stream and closes the old one under the lock, so no writer can be
  // using it. Null is accepted and stops the logging.
  if (fichier_installation) std::fclose(fichier_installation);
  fichier_installation = fichier;
}

void journaliser_installation(std::string_view ligne) {
  std::lock_guard l(verrou_fichier);
  if (!fichier_installation) return;
  std::fwrite(ligne.data(), 1, ligne.size(), fichier_installation);
  std::fputc('\n', fichier_installation);
  // Flushed line by line so that the log can be followed during the installation and keeps its
  // last lines if the process is killed.
  std::fflush(fichier_installation);
}

void emettre_installation(const EvenementInstallation& e) { emettre_page_installation(e); }

void signaler_etape(EtapeInstallateur etape, StatutEtape statut, std::optional<std::string_view> ligne) {
  if (ligne) journaliser_installation(*ligne);
  EvenementInstallation e;
  e.etape = etape;
  e.statut = statut;
  if (ligne) e.ligne = std::string(*ligne);
  emettre_installation(e);
}

void terminer_installation(bool reussi, const std::optional<std::string>& message, bool espace_insuffisant,
                           std::optional<RapportInstalleur> rapport_installeur, bool annulee, bool site_injoignable) {
  journaliser_installation(reussi ? std::string("=== installation terminée ===")
                                  : "=== échec : " + message.value_or(""));
  EvenementInstallation e;
  e.etape = EtapeInstallateur::fin;
  e.statut = reussi ? StatutEtape::faite : StatutEtape::echec;
  e.fini = true;
  e.reussi = reussi;
  if (!reussi) {
    e.message = message;
    e.espaceInsuffisant = espace_insuffisant;
    e.rapportInstalleur = rapport_installeur;
    e.annulee = annulee;
    e.siteInjoignable = site_injoignable;
  }
  emettre_installation(e);
}

Classement classer_ligne_sortie(std::string_view ligne) {
  using enum EtapeInstallateur;
  constexpr auto en_cours = StatutEtape::en_cours;
  constexpr Classement info{preparation, StatutEtape::info};
  std::string_view l = rogner_debut_unicode(ligne);
  // Tested before the length, the tick and the arrow, so this phrase decides the step wherever it
  // stands in the line.
  if (l.find("activation sans téléchargement") != std::string_view::npos) return {commande, en_cours};
  // Counts bytes, not characters: a lone "✓" takes three in UTF-8 and goes on to the tests below.
  if (l.size() <= 2) return info;
  if (l.starts_with("✓")) {
    if (l.find("Archive") != std::string_view::npos) return {outils, en_cours};
    if (l.find("uv ") != std::string_view::npos) return {dependances, en_cours};
    if (l.find("Environnement Python prêt") != std::string_view::npos) return {commande, en_cours};
    if (l.find("Commande installée") != std::string_view::npos) return {commande, StatutEtape::faite};
  }
  if (l.starts_with("→ Installation de Qel")) return {telechargement, en_cours};
  return info;
}

std::vector<std::string> DecoupeurLignes::ajouter(std::string_view octets) {
  std::vector<std::string> lignes;
  reste_.append(octets);
  size_t debut = 0;
  // Only whole lines are decoded, so a character split between two reads is not damaged:
  // "ab\r\ncd" gives "ab" and keeps "cd", then "e\n" gives "cde".
  for (size_t fin; (fin = reste_.find('\n', debut)) != std::string::npos; debut = fin + 1) {
    std::string_view l(reste_.data() + debut, fin - debut);
    if (l.ends_with('\r')) l.remove_suffix(1);
    lignes.push_back(texte_avec_remplacement(l));
  }
  reste_.erase(0, debut);
  return lignes;
}

std::optional<std::string> DecoupeurLignes::finir() {
  if (reste_.empty()) return std::nullopt;
  std::string_view l = reste_;
  if (l.ends_with('\r')) l.remove_suffix(1);
  // The view points into the remainder, so the text must be copied out before the clear.
  auto ligne = texte_avec_remplacement(l);
  reste_.clear();
  return ligne;
}

LecteurTube::LecteurTube(int fd) : brin_(asio::make_strand(runtime())), tube_(brin_, fd) {}

std::shared_ptr<LecteurTube> LecteurTube::creer(int fd) { return std::shared_ptr<LecteurTube>(new LecteurTube(fd)); }

// On the reader's strand, and attached to the root like every detached task: the exit stops the reading.
void LecteurTube::lire_sortie_installeur() {
  // The captured pointer keeps the reader alive until its loop ends, even if the caller lets go of
  // its own.
  lancer(asio::co_spawn(
      brin_, [self = shared_from_this()] { return self->boucle(nullptr, false); }, asio::use_awaitable));
}

void LecteurTube::lire_erreurs_installeur(LignesErreurs lignes_erreurs) {
  lancer(asio::co_spawn(
      brin_, [self = shared_from_this(), lignes_erreurs] { return self->boucle(lignes_erreurs, true); },
      asio::use_awaitable));
}

namespace {

// Arguments by reference: see bloquant.h.
awaitable<void> traiter_ligne(std::string& ligne, const LignesErreurs& lignes, bool erreurs) {
  if (erreurs) {
    // Must come before the push below, which moves the text out of the line.
    signaler_etape(EtapeInstallateur::preparation, StatutEtape::info, ligne);
    auto l = co_await lignes->prendre();
    l->push_back(std::move(ligne));
  } else {
    auto c = classer_ligne_sortie(ligne);
    signaler_etape(c.etape, c.statut, ligne);
  }
}

}  // namespace

awaitable<void> LecteurTube::boucle(LignesErreurs lignes, bool erreurs) {
  DecoupeurLignes decoupeur;
  char tampon[8192];
  while (true) {
    asio::error_code ec;
    size_t n = co_await tube_.async_read_some(asio::buffer(tampon), asio::redirect_error(asio::use_awaitable, ec));
    // Bytes are handled before the error is looked at, so what arrived with the last read is not
    // lost; a read of zero bytes adds nothing.
    std::vector<std::string> lues = decoupeur.ajouter(std::string_view(tampon, n));
    for (auto& ligne : lues) co_await traiter_ligne(ligne, lignes, erreurs);
    // These two errors do not mean the pipe has ended, so the reading goes on.
    if (ec == asio::error::interrupted || ec == asio::error::try_again) continue;
    if (ec) break;
  }
  // Output may end without a newline; that last piece is treated as a line too.
  if (auto derniere = decoupeur.finir()) co_await traiter_ligne(*derniere, lignes, erreurs);
  asio::error_code ignore;
  tube_.close(ignore);
  // Comes after the last line is handled, so whoever was waiting for the end can copy the complete
  // list of errors.
  fini_.declencher();
}

awaitable<bool> LecteurTube::attendre_fin(std::chrono::steady_clock::duration limite) {
  co_return co_await fini_.attendre_pendant(limite);
}

void LecteurTube::fermer() {
  // Posted to the strand because the loop uses the pipe there. Closing makes a pending read fail,
  // which ends the loop; the call returns before that, so a caller that needs the end must wait
  // for it again.
  asio::post(brin_, [self = shared_from_this()] {
    asio::error_code ignore;
    self->tube_.close(ignore);
  });
}

}  // namespace qel::installation
