/*
 * Works out the download folder in two steps: a snapshot of the environment is taken first, then a
 * lookup that depends only on that snapshot and on user-dirs.dirs. The file is read again on each
 * lookup, so an edit by the user counts from the next call. Failures end in a fallback path rather
 * than an error, and whether the folder found exists is not checked.
 */
#include "lib/telechargements.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "lib/fichier.h"

namespace qel {

namespace fs = std::filesystem;

SourcesTelechargements SourcesTelechargements::du_processus() {
  SourcesTelechargements s;
  // An empty HOME counts as unset. With neither source, home stays empty and the lookup settles
  // for the temporary folder.
  if (const char* h = std::getenv("HOME"); h && *h) {
    s.home = h;
  } else if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    s.home = pw->pw_dir;
  }
  if (const char* c = std::getenv("XDG_CONFIG_HOME")) s.xdg_config_home = c;
  std::error_code ec;
  s.temporaire = fs::temp_directory_path(ec);
  if (ec) s.temporaire = "/tmp";
  return s;
}

namespace {

std::string_view sans_blancs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The shell quoting of user-dirs.dirs: a backslash keeps the next character.
std::string sans_echappements(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the text has nothing to keep and stays as itself.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

// Does not stop at the first match: a later usable line for the same name replaces an earlier one.
std::optional<fs::path> entree_user_dirs(const fs::path& fichier, const fs::path& home, std::string_view nom) {
  auto contenu = lire_fichier(fichier, TAILLE_MAX_REGLAGES);
  if (!contenu) return std::nullopt;
  std::optional<fs::path> trouve;
  std::string_view reste = *contenu;
  while (!reste.empty()) {
    auto fin = reste.find('\n');
    std::string_view ligne = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 1);
    auto egal = ligne.find('=');
    if (egal == std::string_view::npos) continue;
    std::string_view cle = sans_blancs(ligne.substr(0, egal));
    // The size test guards the subtraction below: "XDG_DIR" passes both other tests by sharing its
    // underscore, yet has 7 characters, and 7 - 8 would wrap.
    if (!cle.starts_with("XDG_") || !cle.ends_with("_DIR") || cle.size() < 8) continue;
    if (cle.substr(4, cle.size() - 8) != nom) continue;
    std::string_view valeur = sans_blancs(ligne.substr(egal + 1));
    if (valeur.size() < 2 || valeur.front() != '"' || valeur.back() != '"') continue;
    valeur = valeur.substr(1, valeur.size() - 2);
    if (valeur == "$HOME/") continue;  // a folder the user turned off
    if (valeur.starts_with("$HOME/"))
      trouve = home / sans_echappements(valeur.substr(6));
    else if (valeur.starts_with("/"))
      trouve = fs::path(sans_echappements(valeur));
  }
  return trouve;
}

}  // namespace

fs::path dossier_telechargements(const SourcesTelechargements& s) {
  if (!s.home) return s.temporaire;
  fs::path home = *s.home;
  // A relative XDG_CONFIG_HOME, the empty one included, is ignored in favour of .config.
  fs::path config =
      s.xdg_config_home && fs::path(*s.xdg_config_home).is_absolute() ? fs::path(*s.xdg_config_home) : home / ".config";
  if (auto d = entree_user_dirs(config / "user-dirs.dirs", home, "DOWNLOAD")) return *d;
  return home;
}

}  // namespace qel
