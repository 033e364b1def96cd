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
  EXPECT_EQ(dossier_home(sources("/home/a", "/home/b")), "/home/a");
  EXPECT_EQ(dossier_home(sources("", "/home/b")), "/home/b");
  EXPECT_EQ(dossier_home(sources(std::nullopt, "")), ".");

  auto s = sources("/home/a");
  s.qel_home = "";
  EXPECT_EQ(dossier_qel_home(s, "/home/a"), "/home/a/.qel");
  s.qel_home = "relatif/qel";
  EXPECT_EQ(dossier_qel_home(s, "/home/a"), "relatif/qel");

  auto c = calculer_chemins(sources(std::nullopt, ""));
  EXPECT_EQ(c.home, ".");
  EXPECT_EQ(c.qel_home, "./.qel");
  EXPECT_EQ(c.lanceur, "./.local/bin/qel");
  EXPECT_EQ(c.prefixe, "./.local/share/qel");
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
  fs::permissions(dossier, fs::perms::all);
  creer_dossier_app(dossier, s);
  EXPECT_EQ(dossier, d.chemin / "qel-desktop");
  EXPECT_EQ(fs::status(dossier).permissions() & fs::perms::all, fs::perms::owner_all);

  // Something that is not our folder stands there: a private per-user folder is used instead.
  fs::remove(dossier);
  std::ofstream(d.chemin / "qel-desktop") << "piège";
  creer_dossier_app(dossier, s);
  EXPECT_NE(dossier, d.chemin / "qel-desktop");
  EXPECT_TRUE(fs::is_directory(dossier));
  EXPECT_EQ(fs::status(dossier).permissions() & fs::perms::all, fs::perms::owner_all);
}

#include <nlohmann/json.hpp>
#include <optional>

#include "lib/texte.h"

TEST(Texte, RognageUnicodeEtUtf8) {
  EXPECT_EQ(rogner_unicode("\u00a0\u2003 /opt/qel\u202f\r\n"), "/opt/qel");
  EXPECT_EQ(rogner_debut_unicode("\u3000 a b "), "a b ");
  EXPECT_EQ(rogner_unicode(" \t "), "");
  EXPECT_EQ(texte_avec_remplacement("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_FALSE(utf8_valide("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(premiers_caracteres("éàü", 2), "éà");
}

// Written in ASCII only when it is smaller as a JavaScript string: a byte a character against two a UTF-16 unit.
TEST(Texte, JsonEnAscii) {
  struct Cas {
    std::string_view json;
    std::optional<std::string_view> attendu;
  };
  const Cas cas[] = {
      {R"({"contenu":"Réponse : où ?"})", R"({"contenu":"R\u00e9ponse : o\u00f9 ?"})"},
      {R"(["« d’accord », dit-elle"])", R"(["\u00ab d\u2019accord \u00bb, dit-elle"])"},
      {R"(["« ok »","l’été"])", std::nullopt},  // 43 bytes escaped against 36 in UTF-16
      {R"(["texte 🙂"])", R"(["texte \ud83d\ude42"])"},
      {R"(["déjà \u00e9 et \"é\""])", R"(["d\u00e9j\u00e0 \u00e9 et \"\u00e9\""])"},
      {R"({"a":1})", std::nullopt},               // ASCII already
      {R"(["日本語のテキスト"])", std::nullopt},  // six bytes each escaped against two
      {"[\"a\xff\"]", std::nullopt},              // not UTF-8: left as it is
  };
  for (const auto& c : cas) {
    auto r = json_en_ascii(c.json);
    ASSERT_EQ(r.has_value(), c.attendu.has_value()) << c.json;
    if (!r) continue;
    EXPECT_EQ(*r, *c.attendu) << c.json;
    EXPECT_EQ(nlohmann::json::parse(*r), nlohmann::json::parse(c.json)) << c.json;
  }
}
