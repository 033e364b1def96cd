/*
 * Covers the settings on their way to and from reglages.json: the exact text written, the reading
 * of partial, damaged and older files, and the write that replaces the file. Loading answers a
 * missing or unreadable file with the defaults, while a refused conversion or a failed write comes
 * back as an error with its text. A write may carry an order number, which keeps a late one from
 * undoing a newer one. One test changes the file size limit and a signal's handling for the whole
 * process, and must restore both before it can return.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "lib/fichier.h"
#include "reglages/reglages.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::reglages;

namespace {
// Temporary files left beside reglages.json.
int temporaires(const std::filesystem::path& dossier) {
  // Matches by name, so the prefix must follow the one the writer gives its temporary files, or
  // the count stays at 0 whatever is left behind.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dossier))
    if (e.path().filename().string().starts_with("reglages.json.tmp")) ++n;
  return n;
}
}  // namespace
namespace fs = std::filesystem;

TEST(Reglages, NombresEnFormeCourte) {
  // The digits are the shortest that give the same float back: 1.1f widened to a double would show
  // as 1.10000002 and more. Whole values keep ".0", very small or large ones take an exponent, and
  // infinity and NaN become null, as JSON has no number for them.
  const std::pair<float, const char*> cas[] = {
      {1.0f, "1.0"},           {1.1f, "1.1"},       {0.7f, "0.7"},
      {1.6f, "1.6"},           {100.0f, "100.0"},   {0.001f, "0.001"},
      {1e-7f, "1e-7"},         {1.5e-7f, "1.5e-7"}, {1e13f, "1e13"},
      {123456.7f, "123456.7"}, {3e38f, "3e38"},     {-0.0f, "-0.0"},
      {-2.25f, "-2.25"},       {0.0f, "0.0"},       {std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
  };
  for (auto [f, attendu] : cas) EXPECT_EQ(texte_f32(f), attendu) << attendu;
}

TEST(Reglages, FormeDuFichier) {
  Reglages r;
  r.theme = "sombre \"x\"";
  r.voixVitesse = 1.1f;
  EXPECT_EQ(texte_reglages(r),
            "{\n  \"theme\": \"sombre \\\"x\\\"\",\n  \"reduireAnimations\": false,\n  \"garderActif\": false,\n"
            "  \"notifications\": true,\n  \"parcoursTermine\": false,\n  \"voixSource\": \"qel\",\n"
            "  \"voixVitesse\": 1.1,\n  \"voixAuto\": false,\n  \"majAuto\": true\n}");
  EXPECT_EQ(
      texte_reglages(reglages_par_defaut(), false),
      "{\"theme\":\"systeme\",\"reduireAnimations\":false,\"garderActif\":false,\"notifications\":true,"
      "\"parcoursTermine\":false,\"voixSource\":\"qel\",\"voixVitesse\":1.0,\"voixAuto\":false,\"majAuto\":true}");
}

TEST(Reglages, LectureDuFichier) {
  Reglages sombre;
  sombre.theme = "sombre";
  Reglages tableau;
  tableau.theme = "clair";
  tableau.reduireAnimations = true;
  tableau.garderActif = true;
  Reglages vitesse;
  vitesse.voixVitesse = 2.0f;
  const Reglages defauts;
  // Unknown keys are skipped, even with a repeated key inside them, but a known key that is
  // repeated, null or of the wrong type drops the whole file: "sombre" is lost along with a bad
  // garderActif. An array fills the nine fields in order and may stop early; a tenth value is
  // refused.
  const std::pair<const char*, Reglages> cas[] = {
      {R"({"theme":"sombre"})", sombre},
      {R"({"theme":"sombre","inconnu":[1,{"a":1,"a":2}]})", sombre},
      {R"({"Theme":"sombre"})", defauts},
      {R"({"theme":"sombre","garderActif":"oui"})", defauts},
      {R"({"theme":null})", defauts},
      {R"({"theme":"sombre","theme":"clair"})", defauts},
      {R"({"theme":"sombre"} x)", defauts},
      {R"({"theme":"sombre"}  )"
       "\n",
       sombre},
      {R"("sombre")", defauts},
      {R"(["clair",true,true])", tableau},
      {R"(["clair",true,true,true,false,"qel",1,false,true,1])", defauts},
      {R"({"voixVitesse":2})", vitesse},
      {R"({"theme":)", defauts},
  };
  for (const auto& [texte, attendu] : cas) {
    auto r = analyser_reglages(texte);
    // A refused text is compared as the defaults, so this table does not tell a refusal from a
    // text that sets nothing.
    EXPECT_EQ(r ? *r : defauts, attendu) << texte;
  }
}

TEST(Reglages, ChargementSansFichierOuIllisible) {
  DossierTemporaire d;
  EXPECT_EQ(charger_reglages(d.chemin / "absent"), reglages_par_defaut());
  // The byte \xff cannot occur in UTF-8; the JSON around it is well formed.
  ecrire(d.chemin / FICHIER_REGLAGES, "{\"theme\":\"\xff\"}");
  EXPECT_EQ(charger_reglages(d.chemin), reglages_par_defaut());
  ecrire(d.chemin / FICHIER_REGLAGES, "{\"garderActif\":true}");
  EXPECT_TRUE(charger_reglages(d.chemin).garderActif);
}

// A settings file as the program wrote it once, every choice away from its default: whatever the record
// becomes (a key or a word renamed, one added), that file still reads as the user left it. A renamed key or
// word keeps its old name in the description ("anciens"), or its choice comes back as the default here, or as a
// word no choice has any more.
TEST(Reglages, UnFichierDUneVersionPasseeGardeChaqueChoix) {
  DossierTemporaire d;
  const auto fige = lire(fs::path(QEL_DOSSIER_TESTS) / "figes" / "reglages.json");
  ecrire(d.chemin / FICHIER_REGLAGES, fige);
  const Reglages r = charger_reglages(d.chemin);
  const auto lu = en_json(r);
  const auto defauts = en_json(reglages_par_defaut());
  // Counts the keys of the frozen file, not of the record, so a field added later and left at its
  // default does not disturb the comparison.
  const auto cles_figees = nlohmann::json::parse(fige).size();
  size_t gardes = 0;
  // A key no longer recognised falls back to its default and lowers the count. So does a default
  // changed to the frozen value.
  for (const auto& [cle, valeur] : lu.items()) gardes += valeur != defauts.at(cle);
  EXPECT_EQ(gardes, cles_figees) << lu.dump();
  // The count above misses a word that is no longer a choice, since it still differs from the
  // default; it must be found in the list, once.
  EXPECT_EQ(std::ranges::count(MotsContrat<Theme>::mots, r.theme), 1) << r.theme;
  EXPECT_EQ(std::ranges::count(MotsContrat<SourceVoix>::mots, r.voixSource), 1) << r.voixSource;
}

TEST(Reglages, VitesseQuiNeTientPasDansLeFichier) {
  // 1e39 fits a double but not a float, whose largest value is about 3.4028e38. It would turn into
  // infinity, which texte_f32 writes as null; 3.4e38 just fits.
  const LectureContrat page{.reels_finis = true};
  auto r = depuis_json<Reglages>(nlohmann::json::parse(R"({"voixVitesse":1e39})"), page);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.erreur().texte.find("struct Reglages"), std::string::npos);
  EXPECT_TRUE(depuis_json<Reglages>(nlohmann::json::parse(R"({"voixVitesse":3.4e38})"), page).ok());
  auto t = depuis_json<Reglages>(nlohmann::json::parse(R"({"theme":1})"), page);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.erreur().texte, "invalid type: integer `1`, expected a string at key `theme` of struct Reglages");
}

TEST(Reglages, UneEcritureEnRetardNeRemplacePasUnePlusRecente) {
  DossierTemporaire d;
  Reglages recent;
  recent.theme = "clair";
  Reglages ancien;
  ancien.theme = "sombre";
  ASSERT_TRUE(ecrire_reglages_fichier(d.chemin / "app", recent, 7).ok());
  // The late write, 6 after 7, reports success though it leaves the file alone. The same settings
  // go through as 8, so the number decides, not the content.
  ASSERT_TRUE(ecrire_reglages_fichier(d.chemin / "app", ancien, 6).ok());
  EXPECT_EQ(charger_reglages(d.chemin / "app").theme, "clair");
  ASSERT_TRUE(ecrire_reglages_fichier(d.chemin / "app", ancien, 8).ok());
  EXPECT_EQ(charger_reglages(d.chemin / "app").theme, "sombre");
  EXPECT_EQ(temporaires(d.chemin / "app"), 0);
}

TEST(Reglages, EchecDEcritureGardeLAncienFichier) {
  DossierTemporaire d;
  ecrire(d.chemin / "fichier", "x");
  // The parent is a plain file, so the folder cannot be created whatever the user's rights.
  auto r = ecrire_reglages_fichier(d.chemin / "fichier" / "app", Reglages{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().texte, "Impossible de créer le dossier " + (d.chemin / "fichier" / "app").string() +
                                  " (un fichier se trouve là où un dossier est attendu).");

  // A disk that fills up during the write (a file size limit, its signal ignored): the old file stays whole
  // and no temporary file is left.
  Reglages ancien;
  ancien.theme = "sombre";
  ASSERT_TRUE(ecrire_reglages_fichier(d.chemin / "app", ancien).ok());
  rlimit limite{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limite), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default; once ignored, the
  // write fails with an error instead.
  auto signal_avant = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops, to 10 bytes, less than the settings text needs. The hard limit is
  // kept, so the old value can be put back without privileges.
  rlimit petite{10, limite.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &petite), 0);
  auto echec = ecrire_reglages_fichier(d.chemin / "app", Reglages{});
  ::setrlimit(RLIMIT_FSIZE, &limite);
  std::signal(SIGXFSZ, signal_avant);
  // Checked only now because a failed ASSERT returns at once, and would leave the 10-byte limit on
  // the tests that follow.
  ASSERT_FALSE(echec.ok());
  EXPECT_EQ(echec.erreur().texte,
            "Impossible d’enregistrer " + (d.chemin / "app" / FICHIER_REGLAGES).string() + " (fichier trop gros).");
  EXPECT_EQ(lire(d.chemin / "app" / FICHIER_REGLAGES), texte_reglages(ancien));
  EXPECT_EQ(temporaires(d.chemin / "app"), 0);
}
