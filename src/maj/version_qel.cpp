/*
 * Works out the answer of the update check. checks_coupes looks for the switch-off setting, and
 * composer_mise_a_jour turns the facts found into the record for the page. Neither calls the
 * other: the switch reaches the second as the flag bloquee.
 */
#include "maj/version_qel.h"

#include "lib/fichier.h"
#include "lib/texte.h"
#include "maj/version.h"

namespace qel::maj {

bool checks_coupes(const char* environnement, const std::filesystem::path& qel_home) {
  if (environnement && utf8_valide(environnement) && valeur_vraie(environnement)) return true;
  // An environment value that doesn't switch the checks off settles nothing: the file still can.
  auto lecture = lire_fichier_regulier(qel_home / ".env", TAILLE_MAX_REGLAGES);
  if (!lecture.contenu || !utf8_valide(*lecture.contenu)) return false;
  std::string_view reste = *lecture.contenu;
  while (!reste.empty()) {
    size_t fin = reste.find('\n');
    std::string_view ligne = reste.substr(0, fin);
    // On a last line without a line break, npos + 1 would wrap to 0 and the same text would be
    // scanned forever.
    reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 1);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    ligne = rogner_unicode(ligne);
    if (ligne.starts_with("export ")) ligne.remove_prefix(7);
    size_t egal = ligne.find('=');
    if (egal == std::string_view::npos) continue;
    // A false value doesn't end the search: one true line among duplicates is enough.
    if (rogner_unicode(ligne.substr(0, egal)) == "QEL_NO_UPDATE" && valeur_vraie(ligne.substr(egal + 1))) return true;
  }
  return false;
}

MiseAJourQel composer_mise_a_jour(std::optional<std::string> installee, bool distant, bool bloquee,
                                  const Resultat<std::string>& publiee) {
  MiseAJourQel m;
  m.installee = std::move(installee);
  m.distant = distant;
  m.bloquee = bloquee;
  if (!publiee) {
    m.message = "Vérification impossible : " + publiee.erreur().texte;
    return m;
  }
  m.disponible = *publiee;
  // An unknown installed version gives false; one newer than the published version counts as up to
  // date.
  m.aJour = m.installee && ordre_versions(*m.installee, *publiee) >= 0;
  if (bloquee) m.message = "Mises à jour de Qel désactivées sur cet ordinateur (QEL_NO_UPDATE).";
  return m;
}

}  // namespace qel::maj
