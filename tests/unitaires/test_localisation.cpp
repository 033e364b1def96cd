/*
 * Checks how an installation of Qel is found on disk: first by the `current` link under the
 * prefix, then by the launcher, then along a PATH string. Arbre gives a test a throwaway home in
 * which it lays out real links, folders and files. The outcome is a variant of Presente,
 * Incomplete and Absente, compared whole in nearly all cases, so a wrong reason fails as surely as
 * a wrong path. The layout has to be in place before the call that reads it, and later calls in a
 * test see what earlier steps left. The last test runs the same searches on a tree laid out by a
 * Python script.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "outil/localisation.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::outil;

namespace {

const fs::path FOYERS = fs::path(QEL_DOSSIER_TESTS) / "foyers";

// A home with the paths the program derives from it, and helpers to lay out an installation.
struct Arbre {
  DossierTemporaire d;
  Chemins c;
  Arbre() {
    c.home = d.chemin / "home";
    c.qel_home = c.home / ".qel";
    c.prefixe = c.home / ".local" / "share" / "qel";
    c.lanceur = c.home / ".local" / "bin" / "qel";
    c.dossier_app = d.chemin / "app";
    // The prefix has to exist before courant() puts a link in it: creating a link does not create
    // the folders above it.
    fs::create_directories(c.prefixe);
  }
  // A version folder with its environment; `python` false leaves the interpreter out.
  fs::path version(const fs::path& dossier, bool qel = true, bool python = true) {
    fs::create_directories(dossier / "venv" / "bin");
    if (qel) ecrire(dossier / "venv" / "bin" / "qel", "#!/bin/sh\n");
    // The link resolves only where /usr/bin/python3 exists; without it a complete version would
    // look like the dangling case below.
    if (python) fs::create_symlink("/usr/bin/python3", dossier / "venv" / "bin" / "python");
    return dossier;
  }
  // The target is stored as given and not checked: a relative one is resolved from the prefix, a
  // missing one leaves a dangling link. A second call on the same Arbre throws, as the link
  // already exists.
  void courant(const fs::path& cible) { fs::create_directory_symlink(cible, c.prefixe / "current"); }
  // The `# qel-prefixe:` line is what tells the installer's launcher from another script named
  // qel.
  void lanceur(bool marque) {
    ecrire(c.lanceur, marque ? "#!/bin/sh\n# qel-prefixe: " + c.prefixe.string() + "\nexec qel \"$@\"\n"
                             : std::string("#!/bin/sh\nexec /usr/bin/true\n"));
  }
  // Without an argument no search path is given at all, so a qel installed on the machine running
  // the tests cannot change the result.
  InstallationLocale localiser(std::optional<std::string> path = std::nullopt) {
    return localiser_installation(c, path);
  }
};

const std::string LANCEUR_SEUL = "la commande qel existe, mais pas le programme qu’elle lance";

}  // namespace

// The relative target is joined to the prefix: the expected command goes through versions/0.3.1,
// not through `current`, and path equality is lexical, so the two spellings would differ.
TEST(Localisation, VersionActive) {
  Arbre a;
  a.version(a.c.prefixe / "versions" / "0.3.1");
  a.courant("versions/0.3.1");
  EXPECT_EQ(a.localiser(), InstallationLocale(Presente{a.c.prefixe / "versions" / "0.3.1" / "venv" / "bin" / "qel"}));
  EXPECT_EQ(lire_version_installee(a.c.prefixe), "0.3.1");
  auto cli = localiser_cli(a.c);
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(*cli, a.c.prefixe / "versions" / "0.3.1" / "venv" / "bin" / "qel");
  EXPECT_EQ(commande_installee(a.c), *cli);
}

// The version is read from the last component of the link's target, so a folder outside the prefix
// names one just as well.
TEST(Localisation, CibleAbsolueEtNomsDeVersion) {
  Arbre a;
  fs::path ailleurs = a.version(a.d.chemin / "ailleurs" / "1.2.0-rc1");
  a.courant(ailleurs);
  EXPECT_EQ(a.localiser(), InstallationLocale(Presente{ailleurs / "venv" / "bin" / "qel"}));
  EXPECT_EQ(lire_version_installee(a.c.prefixe), "1.2.0-rc1");

  // A folder name that is no version still runs; it only has no version to show.
  Arbre b;
  b.version(b.c.prefixe / "versions" / "dev");
  b.courant("versions/dev");
  EXPECT_TRUE(std::holds_alternative<Presente>(b.localiser()));
  EXPECT_EQ(lire_version_installee(b.c.prefixe), std::nullopt);

  // A trailing slash still names the version.
  Arbre t;
  t.version(t.c.prefixe / "versions" / "0.4.2");
  // std::filesystem gives an empty filename to a path ending in a slash, so the last component
  // cannot be taken as is.
  t.courant("versions/0.4.2/");
  EXPECT_EQ(lire_version_installee(t.c.prefixe), "0.4.2");
}

// Cases go from the outside in: version folder, qel command, interpreter, then a launcher with no
// `current`. The number in the messages comes from the link's target, which is why it is still
// known once the folder is gone.
TEST(Localisation, Incomplete) {
  {
    Arbre a;  // `current` dangling
    a.courant("versions/0.3.1");
    EXPECT_EQ(a.localiser(), InstallationLocale(Incomplete{"le dossier de Qel 0.3.1 a disparu"}));
    EXPECT_EQ(lire_version_installee(a.c.prefixe), "0.3.1");
  }
  {
    Arbre a;  // `current` names a file
    // Something does exist at the target, so a test of existence alone would accept it; it has to
    // be a folder.
    ecrire(a.c.prefixe / "versions" / "0.3.1", "");
    a.courant("versions/0.3.1");
    EXPECT_EQ(a.localiser(), InstallationLocale(Incomplete{"le dossier de Qel 0.3.1 a disparu"}));
  }
  {
    Arbre a;
    a.version(a.c.prefixe / "versions" / "0.3.1", /*qel=*/false);
    a.courant("versions/0.3.1");
    EXPECT_EQ(a.localiser(), InstallationLocale(Incomplete{"l’environnement Python de Qel 0.3.1 est absent"}));
  }
  {
    Arbre a;  // venv/bin/qel a folder
    a.version(a.c.prefixe / "versions" / "0.3.1", /*qel=*/false);
    // The reverse case: the name is right, but a command has to be a file.
    fs::create_directory(a.c.prefixe / "versions" / "0.3.1" / "venv" / "bin" / "qel");
    a.courant("versions/0.3.1");
    EXPECT_EQ(a.localiser(), InstallationLocale(Incomplete{"l’environnement Python de Qel 0.3.1 est absent"}));
  }
  {
    Arbre a;
    a.version(a.c.prefixe / "versions" / "0.3.1", true, /*python=*/false);
    a.courant("versions/0.3.1");
    EXPECT_EQ(a.localiser(), InstallationLocale(Incomplete{"le Python de Qel 0.3.1 est introuvable"}));
  }
  {
    Arbre a;  // venv/bin/python dangling
    auto v = a.version(a.c.prefixe / "versions" / "0.3.1", true, /*python=*/false);
    // The link itself is there; only following it shows that there is no interpreter.
    fs::create_symlink(a.d.chemin / "disparu", v / "venv" / "bin" / "python");
    a.courant("versions/0.3.1");
    EXPECT_EQ(a.localiser(), InstallationLocale(Incomplete{"le Python de Qel 0.3.1 est introuvable"}));
  }
  {
    Arbre a;  // launcher without a version, even with another qel on the path
    a.lanceur(true);
    // This unmarked qel would be accepted on its own, as SansLienParLePath shows; the marked
    // launcher settles the answer before the path is searched.
    ecrire(a.d.chemin / "bin" / "qel", "#!/bin/sh\n");
    EXPECT_EQ(a.localiser((a.d.chemin / "bin").string()), InstallationLocale(Incomplete{LANCEUR_SEUL}));
    auto cli = localiser_cli(a.c);
    ASSERT_FALSE(cli.ok());
    EXPECT_EQ(cli.erreur().texte, "Qel est installé sur cet ordinateur, mais incomplet : " + LANCEUR_SEUL +
                                      ". Réparez l’installation (relancez Qel Doveroz, il le propose).");
    EXPECT_EQ(commande_installee(a.c), std::nullopt);
  }
}

TEST(Localisation, SansLienParLePath) {
  Arbre a;
  a.lanceur(false);
  fs::path vide = a.d.chemin / "vide", un = a.d.chemin / "un", deux = a.d.chemin / "deux";
  fs::create_directories(vide);
  fs::create_directories(un / "qel");  // a folder named qel is no command
  ecrire(deux / "qel", "#!/bin/sh\n");
  ecrire(a.d.chemin / "trois" / "qel", "#!/bin/sh\n");
  // An empty folder, an empty entry, a folder named qel, then two usable files: the first usable
  // one wins, so `deux` and not `trois`.
  std::string path = vide.string() + "::" + un.string() + ":" + deux.string() + ":" + (a.d.chemin / "trois").string();
  EXPECT_EQ(a.localiser(path), InstallationLocale(Presente{deux / "qel"}));

  // The first qel found is the installer's own launcher: only that one counts.
  ecrire(deux / "qel", "#!/bin/sh\n# qel-prefixe: /ailleurs\n");
  // `trois` still holds a usable qel, but the search stops at the first one found.
  EXPECT_EQ(a.localiser(path), InstallationLocale(Incomplete{LANCEUR_SEUL}));

  // The unmarked launcher in the home is no sign of an installation by itself, so the answer is
  // Absente and not Incomplete.
  EXPECT_EQ(a.localiser(std::nullopt), InstallationLocale(Absente{}));
  EXPECT_EQ(a.localiser(vide.string()), InstallationLocale(Absente{}));
  // This overload takes no path from the test and may find a qel of the machine, so the message is
  // checked only when nothing is found.
  if (std::holds_alternative<Absente>(localiser_installation(a.c))) {
    auto cli = localiser_cli(a.c);
    ASSERT_FALSE(cli.ok());
    EXPECT_EQ(cli.erreur().texte, "Qel n’est pas installé.");
  }
}

TEST(Localisation, Lanceurs) {
  const fs::path l = FOYERS / "lanceurs";
  EXPECT_TRUE(lanceur_installe(l / "marque"));
  EXPECT_TRUE(lanceur_installe(l / "marque-rem"));
  EXPECT_FALSE(lanceur_installe(l / "marque-indentee"));
  EXPECT_FALSE(lanceur_installe(l / "sans-marque"));
  EXPECT_FALSE(lanceur_installe(l / "latin1"));
  EXPECT_FALSE(lanceur_installe(l / "absent"));
  // The folder itself is passed here: it must give false, not an exception.
  EXPECT_FALSE(lanceur_installe(l));
}

TEST(Localisation, ServiceUtilisateur) {
  Arbre a;
  fs::path unite = a.c.home / ".config" / "systemd" / "user" / "qel-gateway.service";
  EXPECT_FALSE(service_utilisateur_present(a.c.home));
  // Makes a folder with the unit's name, and also the parents that the link below needs; the
  // removal takes away only the last level.
  fs::create_directories(unite);
  EXPECT_FALSE(service_utilisateur_present(a.c.home));
  fs::remove(unite);
  fs::create_symlink(a.d.chemin / "unite", unite);
  EXPECT_FALSE(service_utilisateur_present(a.c.home));
  // Writing the target makes the dangling link resolve: a linked unit counts once a file stands
  // behind it.
  ecrire(a.d.chemin / "unite", "[Service]\n");
  EXPECT_TRUE(service_utilisateur_present(a.c.home));
}

// Two to four numeric parts, then an optional suffix after a dash. The whole text has to fit:
// spaces are not trimmed, and an empty part as in `1..2` is refused.
TEST(Localisation, VersionValable) {
  for (const char* oui : {"0.4", "1.2.3", "1.2.3.4", "1.2.0-rc1", "0.4.2", "10.0-a.B"})
    EXPECT_TRUE(version_valable(oui)) << oui;
  for (const char* non :
       {"", "1", "1.2.3.4.5", "v1.2", "a.1", "1..2", ".1.2", "1.2.", "1.2+b", "1.2 ", " 1.2", "1.2.é", "-1.2"})
    EXPECT_FALSE(version_valable(non)) << non;
}

// The stand-in installation of the integration tests lands exactly where the search looks.
TEST(Localisation, InstallationDeSubstitution) {
  DossierTemporaire d;
  // ASSERT_EQ needs a function returning void and leaves only this lambda, so the test itself goes
  // on after a failed run.
  auto installer = [&](const std::string& options) {
    std::string cmd = "/usr/bin/python3 '" + (fs::path(QEL_DOSSIER_TESTS) / "stand-ins" / "installation.py").string() +
                      "' --home '" + d.chemin.string() + "' --version 0.4.2 " + options + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  };
  Chemins c;
  c.home = d.chemin;
  c.qel_home = d.chemin / ".qel";
  c.prefixe = d.chemin / ".local" / "share" / "qel";
  c.lanceur = d.chemin / ".local" / "bin" / "qel";
  installer("--service");
  EXPECT_EQ(localiser_installation(c, std::nullopt),
            InstallationLocale(Presente{c.prefixe / "versions" / "0.4.2" / "venv" / "bin" / "qel"}));
  EXPECT_EQ(lire_version_installee(c.prefixe), "0.4.2");
  EXPECT_TRUE(lanceur_installe(c.lanceur));
  EXPECT_TRUE(service_utilisateur_present(c.home));
  EXPECT_EQ(prefixe_installation(c.lanceur, c.home), c.prefixe);

  // The script runs again over the same home, so each run has to turn the previous layout into the
  // one asked for.
  installer("--manque python-pendant");
  EXPECT_EQ(localiser_installation(c, std::nullopt),
            InstallationLocale(Incomplete{"le Python de Qel 0.4.2 est introuvable"}));
  // Same state as the last case of Incomplete: a marked launcher and no version behind it.
  installer("--manque current");
  EXPECT_EQ(localiser_installation(c, std::nullopt), InstallationLocale(Incomplete{LANCEUR_SEUL}));
}
