#include "commandes/ouvrir.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "commandes/arguments.h"
#include "commandes/bureau.h"
#include "commandes/corps.h"
#include "lib/fichier.h"
#include "lib/site.h"

namespace qel::commandes {

namespace fs = std::filesystem;

SourcesTelechargements SourcesTelechargements::du_processus() {
  SourcesTelechargements s;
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
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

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

const char* const FICHIER_ABSENT = "Ce fichier n’est plus là.";

}  // namespace

fs::path dossier_telechargements(const SourcesTelechargements& s) {
  if (!s.home) return s.temporaire;
  fs::path home = *s.home;
  fs::path config =
      s.xdg_config_home && fs::path(*s.xdg_config_home).is_absolute() ? fs::path(*s.xdg_config_home) : home / ".config";
  if (auto d = entree_user_dirs(config / "user-dirs.dirs", home, "DOWNLOAD")) return *d;
  return home;
}

Resultat<fs::path> fichier_telecharge(const fs::path& telechargements, const std::string& cible) {
  const Erreur absent(FICHIER_ABSENT);
  if (cible.empty() || cible.find('\0') != std::string::npos) return absent;
  fs::path chemin(cible);
  if (!chemin.is_absolute()) return absent;
  std::error_code ec;
  // Resolved before comparing: "Téléchargements/../.ssh/…" or a link in the folder leads elsewhere.
  fs::path dossier = fs::canonical(telechargements, ec);
  if (ec) return absent;
  fs::path vrai = fs::canonical(chemin, ec);
  if (ec || !fs::is_regular_file(vrai, ec)) return absent;
  auto [fin_dossier, fin_vrai] = std::mismatch(dossier.begin(), dossier.end(), vrai.begin(), vrai.end());
  if (fin_dossier != dossier.end() || fin_vrai == vrai.end()) return absent;
  return vrai;
}

}  // namespace qel::commandes

namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> ouvrir(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto quoi = arg_texte(a, "quoi");
  if (!quoi) co_return std::move(quoi).erreur();
  auto cible = arg_texte_ou_nul(a, "cible");
  if (!cible) co_return std::move(cible).erreur();
  const Chemins& chemins = (*etat)->chemins;

  // Checked here, on the task; the desktop's services are then reached on the blocking pool.
  std::function<Vide()> action;
  if (*quoi == "site") {
    action = [] { return ouvrir_uri_par_defaut(accueil_site()); };
  } else if (*quoi == "lien") {
    std::string lien = cible->value_or("");
    if (!lien.starts_with("https://") && !lien.starts_with("http://"))
      co_return Erreur("Seuls les liens web peuvent être ouverts.");
    action = [lien] { return ouvrir_uri_par_defaut(lien); };
  } else if (*quoi == "donnees" || *quoi == "journaux") {
    fs::path dossier = *quoi == "donnees" ? chemins.qel_home : chemins.dossier_app;
    action = [dossier] {
      (void)creer_dossiers(dossier);
      return ouvrir_dossier_par_defaut(dossier);
    };
  } else if (*quoi == "fichier") {
    std::string chemin = cible->value_or("");
    action = [chemin]() -> Vide {
      auto f = fichier_telecharge(dossier_telechargements(SourcesTelechargements::du_processus()), chemin);
      if (!f) return f.erreur();
      return montrer_fichier(*f);
    };
  } else {
    co_return Erreur("Ouverture inconnue : " + *quoi);
  }
  Vide v = co_await bloquant(action);
  if (!v) co_return std::move(v).erreur();
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> notifier(const Appel& a) {
  auto titre = arg_texte(a, "titre");
  if (!titre) co_return std::move(titre).erreur();
  auto corps = arg_texte(a, "corps");
  if (!corps) co_return std::move(corps).erreur();
  auto montrer = [t = *titre, c = *corps] { return notifier_bureau(t, c); };
  auto v = co_await bloquant(montrer);
  if (!v) co_return std::move(v).erreur();
  co_return Reponse::nul();
}

}  // namespace qel::commandes::cmd
