/*
 * Changes one setting by running the tool's own "config set" under a file lock, and turns its
 * output into a short error text when it refuses. The command is located before the lock is taken,
 * and the lock is then held until the run's result has been handled. On a refusal, secret values
 * are masked in both outputs before the summary is drawn from them.
 */
#include "outil/ecriture.h"

#include <vector>

#include "outil/localisation.h"
#include "lib/texte.h"

namespace qel::outil {

namespace {
constexpr size_t LIGNES_RESUME = 4;
constexpr size_t CARACTERES_RESUME = 400;
constexpr std::string_view MARQUE_SECRET = "•••";
}  // namespace

bool reglage_secret(std::string_view cle) {
  // Named apart because its lower-case letters and dot fail the loop below, which accepts
  // "API_KEY2" but not "Api_Key" or "123".
  if (cle == "model.api_key") return true;
  bool majuscule = false;
  for (char c : cle) {
    if (c >= 'A' && c <= 'Z')
      majuscule = true;
    else if (!(c >= '0' && c <= '9') && c != '_')
      return false;
  }
  return majuscule;
}

std::string masquer(std::string texte, std::string_view secret) {
  // An empty string is found at every position, so the loop below would insert marks without end.
  if (secret.empty()) return texte;
  for (size_t i = texte.find(secret); i != std::string::npos; i = texte.find(secret, i + MARQUE_SECRET.size()))
    texte.replace(i, secret.size(), MARQUE_SECRET);
  return texte;
}

std::string resumer_sortie(const SortieCli& sortie) {
  const std::string& source = rogner_unicode(sortie.stderr).empty() ? sortie.stdout : sortie.stderr;
  std::vector<std::string_view> lignes;
  std::string_view reste = source;
  while (!reste.empty()) {
    size_t fin = reste.find('\n');
    std::string_view ligne = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
    if (fin != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    ligne = rogner_unicode(ligne);
    if (!ligne.empty()) lignes.push_back(ligne);
  }
  // With 6 lines kept, `debut` is 2 and the last four are joined; with 3 it stays 0.
  size_t debut = lignes.size() > LIGNES_RESUME ? lignes.size() - LIGNES_RESUME : 0;
  std::string joint;
  for (size_t i = debut; i < lignes.size(); ++i) {
    if (i > debut) joint += " · ";
    joint += lignes[i];
  }
  return premiers_caracteres(joint, CARACTERES_RESUME);
}

awaitable<Resultat<VerrouFichier>> verrouiller_config(const Chemins& chemins) {
  if (auto dossier = creer_dossiers(chemins.qel_home); !dossier)
    co_return Erreur("création de " + texte_chemin(chemins.qel_home), std::move(dossier).erreur());
  while (true) {
    // An empty `essai` means the lock is held elsewhere: try again after the pause, with no limit
    // on the number of tries.
    QEL_CO_ESSAYER(essai, VerrouFichier::essayer(chemins.qel_home / ".env", VerrouFichier::Mode::exclusif));
    if (essai) co_return std::move(*essai);
    co_await dormir(std::chrono::milliseconds(50));
  }
}

awaitable<Vide> ecrire_config(const Chemins& chemins, std::string cle, std::string valeur) {
  QEL_CO_ESSAYER(commande, localiser_cli(chemins));
  // The tool reads the file, changes a line and writes it whole: another copy's rewrite in between would be lost.
  QEL_CO_ESSAYER(verrou, co_await verrouiller_config(chemins));
  // `cle` and `valeur` are copied, not moved, because the refusal path below still needs both.
  std::vector<std::string> arguments{std::string("config"), std::string("set"), cle, valeur};
  QEL_CO_ESSAYER(sortie, co_await lancer_cli(commande, std::move(arguments), chemins, DELAI_CONFIG_SET));
  if (sortie.reussi) co_return Vide{};
  // The tool may echo the value it refused: a key must not reach the message, the page or the journal.
  if (reglage_secret(cle)) {
    // Masking comes before the summary, whose cut at 400 characters could leave part of a key that
    // no longer matches `valeur`.
    sortie.stdout = masquer(std::move(sortie.stdout), valeur);
    sortie.stderr = masquer(std::move(sortie.stderr), valeur);
  }
  co_return Erreur(Erreur::Genre::refus, "Qel a refusé le réglage " + cle + " : " + resumer_sortie(sortie));
}

}  // namespace qel::outil
