/*
 * Checks how the app's folders are worked out from a SourcesChemins filled by hand, so that the
 * results do not depend on the account running the tests. The first tests compare computed paths
 * alone; those on the launcher and on the fallback folder read or change real files inside a
 * DossierTemporaire. The last ones cover the text helpers: trimming, UTF-8 repair and short
 * extracts of received text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "lib/chemins.h"
#include "test_commun.h"

using namespace qel;

namespace {

SourcesChemins sources(std::optional<std::string> home, std::optional<std::string> compte = std::nullopt) {
  SourcesChemins s;
  s.home = home;
  s.home_compte = compte;
  s.temporaire = "/tmp";
  return s;
}

}  // namespace

TEST(Chemins, ReglesDuHomeEtDeQelHome) {
  // An empty home counts as a missing one: the account's home comes next, then "." when that is
  // empty too.
  EXPECT_EQ(dossier_home(sources("/home/a", "/home/b")), "/home/a");
  EXPECT_EQ(dossier_home(sources("", "/home/b")), "/home/b");
  EXPECT_EQ(dossier_home(sources(std::nullopt, "")), ".");

  auto s = sources("/home/a");
  s.qel_home = "";
  EXPECT_EQ(dossier_qel_home(s, "/home/a"), "/home/a/.qel");
  // A relative qel_home is kept as it stands, whereas a relative xdg_data_home is ignored in the
  // next test.
  s.qel_home = "relatif/qel";
  EXPECT_EQ(dossier_qel_home(s, "/home/a"), "relatif/qel");

  auto c = calculer_chemins(sources(std::nullopt, ""));
  EXPECT_EQ(c.home, ".");
  EXPECT_EQ(c.qel_home, "./.qel");
  EXPECT_EQ(c.lanceur, "./.local/bin/qel");
  EXPECT_EQ(c.prefixe, "./.local/share/qel");
  // Without a home, the app's folder goes under the temporary one and not under "." like the other
  // paths.
  EXPECT_EQ(c.dossier_app, "/tmp/qel-desktop");
}

TEST(Chemins, DossierDeDonnees) {
  auto s = sources("/home/a");
  EXPECT_EQ(dossier_donnees_app(s), "/home/a/.local/share/fr.mervale.qel");
  s.xdg_data_home = "/donnees";
  EXPECT_EQ(dossier_donnees_app(s), "/donnees/fr.mervale.qel");
  s.xdg_data_home = "relatif";
  EXPECT_EQ(dossier_donnees_app(s), "/home/a/.local/share/fr.mervale.qel");
}

TEST(Chemins, PrefixeDuLanceur) {
  DossierTemporaire d;
  const fs::path lanceur = d.chemin / "qel";
  const fs::path defaut = d.chemin / ".local/share/qel";
  struct Cas {
    std::string contenu;
    std::string attendu;  // empty: the default
  };
  // The marker must open its line exactly as "# qel-prefixe:". The first absolute value wins, so a
  // relative one is passed over and the search goes on; a value that is not valid UTF-8 leaves the
  // default.
  const Cas cas[] = {
      {"#!/bin/sh\n# qel-prefixe: /opt/qel\nexec x\n", "/opt/qel"},
      {"# qel-prefixe: relatif\n# qel-prefixe: /absolu\n", "/absolu"},
      {"# qel-prefixe:    /avec espaces   \n", "/avec espaces"},
      {"# qel-prefixe: /fin-cr\r\n", "/fin-cr"},
      {"#qel-prefixe: /sans-espace\n", ""},
      {"  # qel-prefixe: /indente\n", ""},
      {"# qel-prefixe:\n", ""},
      {std::string("# qel-prefixe: /opt/\xff\n"), ""},
      {"# qel-prefixe: /derniere-ligne", "/derniere-ligne"},
  };
  for (const auto& c : cas) {
    std::ofstream(lanceur, std::ios::binary) << c.contenu;
    EXPECT_EQ(prefixe_installation(lanceur, d.chemin), c.attendu.empty() ? defaut : fs::path(c.attendu)) << c.contenu;
  }
  fs::remove(lanceur);
  EXPECT_EQ(prefixe_installation(lanceur, d.chemin), defaut);
}

TEST(Chemins, RepliPriveDansLeDossierTemporaire) {
  DossierTemporaire d;
  SourcesChemins s = sources(std::nullopt, "");
  s.temporaire = d.chemin;
  fs::path dossier = dossier_donnees_app(s);
  ASSERT_EQ(dossier, d.chemin / "qel-desktop");
  fs::create_directory(dossier);
  // Opens the folder to everyone, whatever the umask, so that the check below proves
  // creer_dossier_app narrows an existing folder to its owner.
  fs::permissions(dossier, fs::perms::all);
  creer_dossier_app(dossier, s);
  EXPECT_EQ(dossier, d.chemin / "qel-desktop");
  EXPECT_EQ(fs::status(dossier).permissions() & fs::perms::all, fs::perms::owner_all);

  // Something that is not our folder stands there: a private per-user folder is used instead.
  fs::remove(dossier);
  std::ofstream(d.chemin / "qel-desktop") << "piège";
  // The path is passed by reference and replaced when the folder cannot be used: callers must go
  // on with the new value.
  creer_dossier_app(dossier, s);
  EXPECT_NE(dossier, d.chemin / "qel-desktop");
  EXPECT_TRUE(fs::is_directory(dossier));
  EXPECT_EQ(fs::status(dossier).permissions() & fs::perms::all, fs::perms::owner_all);
}

#include "lib/texte.h"

TEST(Texte, RognageUnicodeEtUtf8) {
  EXPECT_EQ(rogner_unicode("\u00a0\u2003 /opt/qel\u202f\r\n"), "/opt/qel");
  EXPECT_EQ(rogner_debut_unicode("\u3000 a b "), "a b ");
  EXPECT_EQ(rogner_unicode(" \t "), "");
  EXPECT_EQ(texte_avec_remplacement("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_FALSE(utf8_valide("\xed\xa0\x80"));  // a surrogate
  // Counts characters, not bytes: the two kept here take four bytes.
  EXPECT_EQ(premiers_caracteres("éàü", 2), "éà");
}

// The limit includes the "…", and a repeated character at the cut is shortened to three: "aaaa
// bbbb" limited to 5 is cut to "aaaa", then becomes "aaa…". Runs of white space become one space,
// and control characters are dropped, though the "[0m" after an escape stays.
TEST(Texte, ExtraitDeCeQuiEstRecu) {
  const std::string grand = "Erreur " + std::string(1u << 20, 'x');
  struct Cas {
    std::string recu;
    size_t n;
    std::string attendu;
  } cas[] = {
      {"Internal Server Error", 120, "Internal Server Error"},
      {"  <html>\r\n\t<body>\n  Bad   gateway\u202e !\x1b[0m </body>  ", 120, "<html> <body> Bad gateway ![0m </body>"},
      {grand, 120, "Erreur xxx…"},
      {std::string(400, ' ') + "é\xff" + std::string(400, '='), 120, "é\uFFFD===…"},
      {"abcdefghij", 5, "abcd…"},
      {"aaaa bbbb", 5, "aaa…"},
      {"", 120, ""},
      {"\n\t ", 120, ""},
  };
  for (const auto& c : cas) EXPECT_EQ(extrait_recu(c.recu, c.n), c.attendu) << c.recu.substr(0, 60);
}
