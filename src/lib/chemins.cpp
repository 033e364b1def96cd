/*
 * Derives the program's folders from a snapshot of the environment, the account record and the
 * temporary folder. The snapshot is taken once and handed to the other functions, so their rules
 * also apply to values given by a caller. Results feed one another: the home gives the launcher,
 * whose text may name the installation prefix. Creating the data folder may change the path passed
 * in, so callers must use its value after that call.
 */
#include "lib/chemins.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/fichier.h"
#include "lib/texte.h"

namespace qel {

namespace {

std::optional<std::string> variable(const char* nom) {
  const char* v = std::getenv(nom);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool non_vide(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace

SourcesChemins SourcesChemins::du_processus() {
  SourcesChemins s;
  s.home = variable("HOME");
  // Copied at once: getpwuid returns storage that a later call may overwrite.
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) s.home_compte = std::string(pw->pw_dir);
  s.qel_home = variable("QEL_HOME");
  s.xdg_data_home = variable("XDG_DATA_HOME");
  std::error_code ec;
  s.temporaire = fs::temp_directory_path(ec);
  if (ec) s.temporaire = "/tmp";
  return s;
}

fs::path dossier_home(const SourcesChemins& s) {
  if (non_vide(s.home)) return *s.home;
  if (non_vide(s.home_compte)) return *s.home_compte;
  return ".";
}

fs::path dossier_donnees_app(const SourcesChemins& s) {
  // A relative XDG_DATA_HOME is ignored, since its meaning would change with the current
  // directory.
  if (non_vide(s.xdg_data_home) && fs::path(*s.xdg_data_home).is_absolute())
    return fs::path(*s.xdg_data_home) / IDENTIFIANT_APP;
  if (non_vide(s.home)) return fs::path(*s.home) / ".local" / "share" / IDENTIFIANT_APP;
  if (non_vide(s.home_compte)) return fs::path(*s.home_compte) / ".local" / "share" / IDENTIFIANT_APP;
  return s.temporaire / "qel-desktop";
}

fs::path dossier_qel_home(const SourcesChemins& s, const fs::path& home) {
  if (non_vide(s.qel_home)) return *s.qel_home;
  return home / ".qel";
}

fs::path prefixe_installation(const fs::path& lanceur, const fs::path& home) {
  fs::path defaut = home / ".local" / "share" / "qel";
  auto lecture = lire_fichier_regulier(lanceur, TAILLE_MAX_REGLAGES);
  if (!lecture.contenu || !utf8_valide(*lecture.contenu)) return defaut;
  const std::string& contenu = *lecture.contenu;
  constexpr std::string_view marque = "# qel-prefixe:";
  size_t debut = 0;
  while (debut <= contenu.size()) {
    size_t fin = contenu.find('\n', debut);
    std::string_view ligne(contenu.data() + debut, (fin == std::string::npos ? contenu.size() : fin) - debut);
    if (ligne.starts_with(marque)) {
      std::string_view reste = rogner_unicode(ligne.substr(marque.size()));
      // A marker with an empty or relative path is passed over and the search goes on, so "#
      // qel-prefixe: /opt/qel" on a later line still counts.
      if (!reste.empty() && reste.front() == '/') return std::string(reste);
    }
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return defaut;
}

Chemins calculer_chemins(const SourcesChemins& s, std::optional<fs::path> dossier_app) {
  Chemins c;
  c.dossier_app = dossier_app ? *dossier_app : dossier_donnees_app(s);
  c.home = dossier_home(s);
  c.qel_home = dossier_qel_home(s, c.home);
  c.lanceur = c.home / ".local" / "bin" / "qel";
  c.prefixe = prefixe_installation(c.lanceur, c.home);
  return c;
}

namespace {
bool dossier_prive_a_nous(const fs::path& d) {
  // An existing entry is no failure yet: the checks below decide whether it is a real directory
  // owned by this user. A symbolic link fails them, because lstat does not follow it.
  if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(d.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A folder that already existed may have wider permissions, so they are narrowed to the owner
  // alone.
  return (st.st_mode & 0777) == 0700 || ::chmod(d.c_str(), 0700) == 0;
}
}  // namespace

void creer_dossier_app(fs::path& dossier, const SourcesChemins& s) {
  std::error_code ec;
  if (dossier != s.temporaire / "qel-desktop") {
    fs::create_directories(dossier, ec);
    return;
  }
  // The shared temporary folder: another user could have planted this folder (and a pid file in it).
  if (dossier_prive_a_nous(dossier)) return;
  // The user id keeps accounts apart: user 1000 gets qel-desktop-1000.
  dossier = s.temporaire / ("qel-desktop-" + std::to_string(::geteuid()));
  dossier_prive_a_nous(dossier);
}

std::string texte_chemin(const fs::path& p) { return texte_avec_remplacement(p.native()); }

}  // namespace qel
