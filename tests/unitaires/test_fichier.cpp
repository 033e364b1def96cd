#include <gtest/gtest.h>

#include <cerrno>

#include "lib/fichier.h"
#include "test_commun.h"

using namespace qel;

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
