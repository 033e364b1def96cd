/*
 * Decides from the disk whether the tool can be run, is there but broken, or is absent. The
 * sources are tried in a fixed order and the first one showing an installation settles the answer,
 * even as incomplete, so a broken installation is not hidden by another qel further along PATH.
 * The other lookups reduce that answer to a path or an error text, while the active version is
 * read from the link's target alone.
 */
#include "outil/localisation.h"

#include <cstdlib>

#include "lib/fichier.h"
#include "lib/texte.h"

namespace qel::outil {

namespace {

// The last component of a link's target, as a name ("versions/0.3.1/" gives 0.3.1); empty when it has none.
std::string derniere_composante(const fs::path& cible) {
  std::string dernier;
  bool trouve = false;
  for (const auto& c : cible) {
    const auto& s = c.native();
    // A trailing slash makes the path iteration end on an empty component; skipping it and "."
    // keeps the last real name.
    if (s.empty() || s == ".") continue;
    dernier = s;
    trouve = true;
  }
  if (!trouve || dernier == ".." || dernier == "/") return {};
  return texte_avec_remplacement(dernier);
}

std::optional<fs::path> cible_courante(const fs::path& prefixe) {
  std::error_code ec;
  // Fails when `current` is missing or is not a link. The target comes back as written, perhaps
  // relative and perhaps pointing at nothing, so callers must resolve and check it.
  fs::path cible = fs::read_symlink(prefixe / "current", ec);
  if (ec) return std::nullopt;
  return cible;
}

const char* const RAISON_LANCEUR = "la commande qel existe, mais pas le programme qu’elle lance";

}  // namespace

bool version_valable(std::string_view texte) {
  if (texte.empty() || texte[0] < '0' || texte[0] > '9') return false;
  size_t parties = 0;
  size_t debut = 0;
  while (true) {
    size_t point = texte.find('.', debut);
    std::string_view partie =
        texte.substr(debut, point == std::string_view::npos ? std::string_view::npos : point - debut);
    // Catches doubled and trailing dots: "1.2." leaves `debut` at the end of the text, which gives
    // an empty third part.
    if (partie.empty()) return false;
    for (char c : partie) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    ++parties;
    if (point == std::string_view::npos) break;
    debut = point + 1;
  }
  // "0.3.1" has three parts and passes; "1" has one and fails.
  return parties >= 2 && parties <= 4;
}

bool lanceur_installe(const fs::path& fichier) {
  auto lecture = lire_fichier_regulier(fichier, TAILLE_MAX_REGLAGES);
  if (!lecture.contenu || !utf8_valide(*lecture.contenu)) return false;
  std::string_view texte = *lecture.contenu;
  size_t debut = 0;
  // When no newline is left, `fin` is the text's size and `debut` then goes one past it, which
  // ends the loop.
  while (debut <= texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    if (ligne.starts_with("# qel-prefixe:") || ligne.starts_with("rem qel-prefixe:")) return true;
    debut = fin + 1;
  }
  return false;
}

InstallationLocale localiser_installation(const Chemins& chemins, const std::optional<std::string>& path) {
  std::error_code ec;
  if (auto cible = cible_courante(chemins.prefixe)) {
    // A relative target is resolved against the folder holding the link, not the working folder:
    // "versions/0.3.1" becomes prefixe/versions/0.3.1.
    fs::path dossier = cible->native().starts_with('/') ? *cible : chemins.prefixe / *cible;
    std::string version = derniere_composante(*cible);
    if (!fs::is_directory(dossier, ec)) return Incomplete{"le dossier de Qel " + version + " a disparu"};
    fs::path bin = dossier / "venv" / "bin";
    if (!fs::is_regular_file(bin / "qel", ec))
      return Incomplete{"l’environnement Python de Qel " + version + " est absent"};
    // `exists` follows links, so a `python` link whose interpreter has gone counts as missing.
    // With `ec` passed, a failed check reads as false instead of throwing.
    if (!fs::exists(bin / "python", ec)) return Incomplete{"le Python de Qel " + version + " est introuvable"};
    return Presente{bin / "qel"};
  }
  // Reached only when the `current` link could not be read, so a launcher found here has no active
  // version behind it.
  if (lanceur_installe(chemins.lanceur)) return Incomplete{RAISON_LANCEUR};
  if (path) {
    std::string_view reste = *path;
    while (true) {
      size_t fin = reste.find(':');
      std::string_view dossier = reste.substr(0, fin);
      // An empty entry would mean the working folder, which says nothing about an installation.
      if (!dossier.empty()) {
        fs::path candidat = fs::path(std::string(dossier)) / "qel";
        if (fs::is_regular_file(candidat, ec)) {
          // The first regular file named qel decides, and later folders are not looked at. One
          // bearing the launcher's mark is incomplete for the same reason as above; one without it
          // is taken as the command itself.
          if (lanceur_installe(candidat)) return Incomplete{RAISON_LANCEUR};
          return Presente{candidat};
        }
      }
      // Must come before `remove_prefix`: npos + 1 wraps to 0, so the last entry would be looked
      // at forever.
      if (fin == std::string_view::npos) break;
      reste.remove_prefix(fin + 1);
    }
  }
  return Absente{};
}

InstallationLocale localiser_installation(const Chemins& chemins) {
  const char* path = std::getenv("PATH");
  // An unset PATH becomes nullopt, since a std::string must not be built from a null pointer.
  return localiser_installation(chemins, path ? std::optional<std::string>(path) : std::nullopt);
}

std::optional<fs::path> commande_installee(const Chemins& chemins) {
  auto loc = localiser_installation(chemins);
  if (auto* p = std::get_if<Presente>(&loc)) return p->commande;
  return std::nullopt;
}

std::string message_incomplete(std::string_view raison) {
  return "Qel est installé sur cet ordinateur, mais incomplet : " + std::string(raison) +
         ". Réparez l’installation (relancez Qel Doveroz, il le propose).";
}

Resultat<fs::path> localiser_cli(const Chemins& chemins) {
  auto loc = localiser_installation(chemins);
  if (auto* p = std::get_if<Presente>(&loc)) return p->commande;
  if (auto* i = std::get_if<Incomplete>(&loc)) return Erreur(message_incomplete(i->raison));
  return Erreur("Qel n’est pas installé.");
}

std::optional<std::string> lire_version_installee(const fs::path& prefixe) {
  auto cible = cible_courante(prefixe);
  if (!cible) return std::nullopt;
  std::string version = derniere_composante(*cible);
  // A link to "versions/0.3.1" gives 0.3.1, one to "versions/stable" gives nothing; whether the
  // folder exists is not checked here.
  if (version.empty() || !version_valable(version)) return std::nullopt;
  return version;
}

bool service_utilisateur_present(const fs::path& home) {
  std::error_code ec;
  // Tells only that the unit file exists, not that the service is enabled or running.
  return fs::is_regular_file(home / ".config" / "systemd" / "user" / "qel-gateway.service", ec);
}

}  // namespace qel::outil
