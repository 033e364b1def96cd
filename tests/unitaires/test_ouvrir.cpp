/*
 * Checks three helpers that sit between the page and the desktop: finding the downloads folder,
 * accepting a path to open from it, and preparing text and links to hand over. The folder tests
 * build real trees in a temporary folder, since the answers depend on files and symbolic links on
 * disk. Their steps run in order, because later expectations reuse files written earlier. The
 * markup and link tests are plain input and output comparisons.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commandes/bureau.h"
#include "commandes/ouvrir.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::commandes;
namespace fs = std::filesystem;

TEST(Ouvrir, DossierDesTelechargements) {
  DossierTemporaire d;
  const fs::path home = d.chemin / "moi";
  SourcesTelechargements s{home.string(), std::nullopt, "/tmp/t"};
  EXPECT_EQ(dossier_telechargements(s), home);

  // A value counts when it is quoted and, once $HOME and backslash escapes are resolved, absolute;
  // otherwise the home folder is the answer. With two assignments the last one wins, so A then B
  // gives B.
  const std::pair<const char*, fs::path> cas[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", home / "Téléchargements"},
      {"# commentaire\n  XDG_DOWNLOAD_DIR = \"/srv/dl\"  \nXDG_MUSIC_DIR=\"$HOME/Musique\"", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
      {"XDG_DOWNLOAD_DIR=\"relatif\"\n", home},
      {"XDG_DOWNLOAD_DIR=$HOME/Sans\n", home},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Mes\\ fichiers\"\n", home / "Mes fichiers"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/A\"\nXDG_DOWNLOAD_DIR=\"$HOME/B\"\n", home / "B"},
  };
  for (const auto& [contenu, attendu] : cas) {
    // The same file is overwritten on each pass, so after the loop it still holds the last case,
    // which the relative XDG_CONFIG_HOME check below relies on to get B.
    ecrire(home / ".config" / "user-dirs.dirs", contenu);
    EXPECT_EQ(dossier_telechargements(s), attendu) << contenu;
  }

  // XDG_CONFIG_HOME when absolute, ignored when relative.
  ecrire(d.chemin / "conf" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Ailleurs\"\n");
  s.xdg_config_home = (d.chemin / "conf").string();
  EXPECT_EQ(dossier_telechargements(s), home / "Ailleurs");
  s.xdg_config_home = "conf";
  EXPECT_EQ(dossier_telechargements(s), home / "B");

  EXPECT_EQ(dossier_telechargements({std::nullopt, std::nullopt, "/tmp/t"}), "/tmp/t");
}

TEST(Ouvrir, FichierDansLesTelechargements) {
  DossierTemporaire d;
  const fs::path dl = d.chemin / "dl";
  ecrire(dl / "export.json", "{}");
  ecrire(dl / "sous" / "export.md", "#");
  ecrire(d.chemin / "secret" / "cle", "k");
  fs::create_directory_symlink(d.chemin / "secret", dl / "lien-dossier");
  fs::create_symlink(d.chemin / "secret" / "cle", dl / "lien-cle");
  fs::create_symlink(dl / "export.json", dl / "lien-interne");

  // Folds success and failure into one string, the resolved path or the error text, so both kinds
  // of case compare the same way.
  auto montre = [&](const std::string& cible) -> std::string {
    auto r = fichier_telecharge(dl, cible);
    return r ? r->string() : r.erreur().texte;
  };
  const std::string absent = "Ce fichier n’est plus là.";
  // The expected side goes through canonical because the result is fully resolved, and the
  // temporary folder may itself be reached through a link.
  EXPECT_EQ(montre((dl / "export.json").string()), (fs::canonical(dl) / "export.json").string());
  EXPECT_EQ(montre((dl / "sous" / "export.md").string()), (fs::canonical(dl) / "sous" / "export.md").string());
  EXPECT_EQ(montre((dl / "lien-interne").string()), (fs::canonical(dl) / "export.json").string());
  EXPECT_EQ(montre((dl / "." / "sous" / ".." / "export.json").string()), (fs::canonical(dl) / "export.json").string());
  // Paths that leave the folder, directly or through a link, get the same answer as missing files,
  // folders, relative paths and the empty path. The last entry ends in a NUL byte: C file calls
  // would stop there and find export.json.
  for (const std::string& refuse : {
           (dl / ".." / "secret" / "cle").string(),
           (dl / "lien-dossier" / "cle").string(),
           (dl / "lien-cle").string(),
           (d.chemin / "secret" / "cle").string(),
           (dl / "efface.json").string(),
           (dl / "sous").string(),
           dl.string(),
           std::string("dl/export.json"),
           std::string(),
           (dl / "export.json").string() + std::string(1, '\0'),
       })
    EXPECT_EQ(montre(refuse), absent) << refuse;
  // A download folder that is itself a link still holds its files.
  fs::create_directory_symlink(dl, d.chemin / "dl-lien");
  EXPECT_EQ(fichier_telecharge(d.chemin / "dl-lien", (d.chemin / "dl-lien" / "export.json").string()).ok(), true);
}

TEST(Ouvrir, BalisageEchappe) {
  // An ampersand is escaped even when it already starts an entity, so &amp; becomes &amp;amp; and
  // is displayed as typed. Quotes stay as they are.
  EXPECT_EQ(echapper_balisage("rm -rf <a href=\"x\">&amp; 'b'"), "rm -rf &lt;a href=\"x\"&gt;&amp;amp; 'b'");
}

TEST(Ouvrir, LiensWebQuelleQueSoitLaCasseDuSchema) {
  const std::pair<const char*, std::optional<std::string>> cas[] = {
      {"https://exemple.org/a?b=c", "https://exemple.org/a?b=c"},
      {"http://", "http://"},
      // The page draws these as links: the scheme's case does not matter, the rest is handed over as written.
      {"HTTPS://OK.EXAMPLE/", "https://OK.EXAMPLE/"},
      {"Http://Exemple.org/Chemin", "http://Exemple.org/Chemin"},
      {"hTtPs://x", "https://x"},
      {"mailto:moi@exemple.org", std::nullopt},
      {"FILE:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https:/exemple.org", std::nullopt},
      {" https://exemple.org", std::nullopt},
      {"httpss://exemple.org", std::nullopt},
      {"HTTPS:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [lien, attendu] : cas) EXPECT_EQ(lien_web(lien), attendu) << lien;
}
