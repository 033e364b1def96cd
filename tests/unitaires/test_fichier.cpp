#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/fichier.h"
#include "test_commun.h"

using namespace qel;
namespace fs = std::filesystem;

TEST(Fichier, LectureBorneeEnTaille) {
  DossierTemporaire d;
  auto f = d.chemin / "f";
  ecrire(f, "abcd");
  EXPECT_EQ(lire_fichier_regulier(f, 4).contenu, "abcd");
  // One byte over is refused whole, never cut.
  auto trop = lire_fichier_regulier(f, 3);
  EXPECT_FALSE(trop.contenu);
  EXPECT_EQ(trop.erreur, EFBIG);
}

// A file of a few mebibytes read in pieces gives back every byte once, in order; a marker past the first pieces is
// read up to; a file that grows past the cap while it is read stops there.
TEST(Fichier, LectureEnMorceaux) {
  DossierTemporaire d;
  auto f = d.chemin / "f";
  std::string contenu;
  for (int i = 0; contenu.size() < (3u << 20); ++i) contenu += "ligne " + std::to_string(i) + "\n";
  contenu += "MARQUE";
  ecrire(f, contenu);

  auto l = LectureEnMorceaux::ouvrir(f, contenu.size(), Liens::refuses);
  ASSERT_EQ(l.erreur(), 0);
  l.jusqu_a("MARQUE");
  EXPECT_TRUE(l.reste().ends_with("MARQUE"));
  std::string relu;
  for (size_t pas = 1; !l.au_bout() || !l.reste().empty(); pas = pas * 7 % 100003 + 1) {
    l.assurer(pas);
    const size_t n = std::min(pas, l.reste().size());
    relu += l.reste().substr(0, n);
    l.consommer(n);
  }
  EXPECT_EQ(l.erreur(), 0);
  EXPECT_EQ(relu, contenu);

  auto grandit = LectureEnMorceaux::ouvrir(f, contenu.size(), Liens::refuses);
  ecrire(f, contenu + "de plus");
  grandit.assurer(contenu.size() + 10);
  EXPECT_TRUE(grandit.au_bout());
  EXPECT_EQ(grandit.erreur(), EFBIG);

  EXPECT_EQ(LectureEnMorceaux::ouvrir(f, 10, Liens::refuses).erreur(), EFBIG);
  EXPECT_EQ(LectureEnMorceaux::ouvrir(d.chemin / "absent", 10, Liens::refuses).erreur(), ENOENT);
  fs::create_symlink(f, d.chemin / "lien");
  EXPECT_EQ(LectureEnMorceaux::ouvrir(d.chemin / "lien", 1 << 30, Liens::refuses).erreur(), ELOOP);
}

TEST(Fichier, LaSortieRetireLesTemporairesEnCours) {
  // The exit's sweep takes the temporary files of the replacements under way, none other; a writer still at work
  // then fails, and its file keeps what it held.
  DossierTemporaire d;
  auto f = d.chemin / "f";
  ecrire(f, "ancien");
  ecrire(d.chemin / "f.tmp-000000000000", "d’un autre processus");
  auto en_cours = RemplacementFichier::commencer(f);
  ASSERT_TRUE(en_cours);
  ASSERT_TRUE(ecrire_tout(en_cours->fd(), "à moitié"));
  retirer_temporaires_en_cours();
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(d.chemin)) noms.push_back(e.path().filename().string());
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"f", "f.tmp-000000000000"}));
  EXPECT_FALSE(en_cours->terminer());
  EXPECT_EQ(lire_fichier_regulier(f, 100).contenu, "ancien");
  // Finished ones were never its concern.
  ASSERT_TRUE(remplacer_fichier(f, "nouveau"));
  retirer_temporaires_en_cours();
  EXPECT_EQ(lire_fichier_regulier(f, 100).contenu, "nouveau");
}

TEST(Fichier, FinDUnFichierEnLignesEntieres) {
  DossierTemporaire d;
  auto f = d.chemin / "f";
  struct Cas {
    std::string contenu;
    uint64_t taille_max;
    std::optional<std::string> fin;
  } cas[] = {
      {"", 4, ""},
      {"ab\ncd\n", 6, "ab\ncd\n"},
      {"ab\ncd\n", 100, "ab\ncd\n"},
      // The window starts right after a line feed: its first line is whole and kept.
      {"ab\ncd\n", 3, "cd\n"},
      // The window starts inside a line: that line is dropped.
      {"ab\ncd\n", 4, "cd\n"},
      {"ab\ncd\n", 2, ""},
      {"ab\ncd", 3, "cd"},
      {"abcdef", 3, ""},
  };
  for (const auto& c : cas) {
    ecrire(f, c.contenu);
    EXPECT_EQ(lire_fin_fichier(f, c.taille_max).contenu, c.fin) << c.contenu << " " << c.taille_max;
  }
}

TEST(Fichier, RemplacementSelonSesOptions) {
  DossierTemporaire d;
  auto f = d.chemin / "f";
  ecrire(f, "ancien");
  auto restes = [&] {
    std::vector<std::string> noms;
    for (auto& e : fs::directory_iterator(d.chemin))
      if (e.path() != f) noms.push_back(e.path().filename().string());
    return noms;
  };
  const mode_t umask_avant = ::umask(022);
  ASSERT_TRUE(remplacer_fichier(f, "sans mode"));
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  OptionsRemplacement prive;
  prive.mode = 0600;
  ASSERT_TRUE(remplacer_fichier(f, "privé", prive));
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lire_fichier_regulier(f, 100).contenu, "privé");

  // Written piece by piece under its own name, given its exact mode whatever the umask, gone when dropped.
  OptionsRemplacement image;
  image.mode = 0775;
  image.prefixe = ".";
  image.marque = ".maj-";
  {
    auto abandonne = RemplacementFichier::commencer(f, image);
    ASSERT_TRUE(abandonne);
    ASSERT_TRUE(ecrire_tout(abandonne->fd(), "à moitié"));
    auto noms = restes();
    ASSERT_EQ(noms.size(), 1u);
    EXPECT_TRUE(noms[0].starts_with(".f.maj-") && noms[0].size() == 7 + LONGUEUR_MARQUE_TEMPORAIRE) << noms[0];
    ASSERT_EQ(::stat((d.chemin / noms[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // nobody else reads it while it is written
  }
  EXPECT_TRUE(restes().empty());
  EXPECT_EQ(lire_fichier_regulier(f, 100).contenu, "privé");
  {
    auto r = RemplacementFichier::commencer(f, image);
    ASSERT_TRUE(r);
    ASSERT_TRUE(ecrire_tout(r->fd(), "nouveau"));
    char relu[7];  // read back before it is installed, like a download's signature check
    ASSERT_EQ(::pread(r->fd(), relu, sizeof relu, 0), 7);
    EXPECT_EQ(std::string_view(relu, sizeof relu), "nouveau");
    ASSERT_TRUE(r->terminer());
  }
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0775u);
  EXPECT_EQ(lire_fichier_regulier(f, 100).contenu, "nouveau");
  EXPECT_TRUE(restes().empty());
  ::umask(umask_avant);

  // A failed step is named in the failure's detail; the file keeps its content and nothing is left.
  fs::create_directory(d.chemin / "dossier");
  auto echec = remplacer_fichier(d.chemin / "dossier", "x");
  ASSERT_FALSE(echec);
  ASSERT_NE(echec.erreur().detail_de<EchecRemplacement>(), nullptr);
  EXPECT_EQ(echec.erreur().detail_de<EchecRemplacement>()->etape, EchecRemplacement::Etape::renommage);
  auto absent = remplacer_fichier(d.chemin / "absent" / "f", "x");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.erreur().detail_de<EchecRemplacement>()->etape, EchecRemplacement::Etape::creation);
  EXPECT_EQ(absent.erreur().texte,
            "Impossible d’enregistrer " + (d.chemin / "absent" / "f").string() + " (fichier ou dossier introuvable).");
  EXPECT_EQ(restes(), std::vector<std::string>{"dossier"});
}

// Holders counted by shared holds: any number share, an exclusive one waits for none; the last one left sees it is
// alone, and of two asking at once neither keeps its hold while answering no (else both would leave a resource
// that neither then stops).
TEST(Fichier, VerrouPartageCompteSesDetenteurs) {
  DossierTemporaire d;
  const auto f = d.chemin / "commun";
  using Mode = VerrouFichier::Mode;
  auto essai = [&](Mode m) {
    auto r = VerrouFichier::essayer(f, m);
    EXPECT_TRUE(r.ok());
    return std::move(*r);
  };
  auto a = essai(Mode::partage);
  auto b = essai(Mode::partage);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(essai(Mode::exclusif));
  EXPECT_FALSE(a->seul());
  // a let go in asking: b is the last one, and alone it excludes any newcomer.
  EXPECT_TRUE(b->seul());
  EXPECT_FALSE(essai(Mode::partage));
  b.reset();
  EXPECT_TRUE(essai(Mode::exclusif));

  EXPECT_FALSE(VerrouFichier::essayer(d.chemin / "absent/commun", Mode::partage).ok());
}
