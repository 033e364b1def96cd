/*
 * Checks how a home's settings are read: single `.env` lines, whole `.env` files, the API server
 * record derived from them, the key names tied to a provider, and `config.yaml` values taken as
 * text. The tests climb from the line parser to the file reader to the record built from its map,
 * so a fault in the parser can also surface in the later ones. Fixture homes supply fixed files;
 * temporary folders supply the missing, empty or malformed ones.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/config.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::config;

namespace {

// Each home keeps its files in a `.qel` subfolder, and the readers are given that subfolder, not
// the home.
const fs::path FOYERS = fs::path(QEL_DOSSIER_TESTS) / "foyers";

using Paire = std::optional<std::pair<std::string, std::string>>;
// Lets a row tell an empty value from a refused line: `KEY=` gives a pair with empty text, `KEY`
// gives nullopt.
Paire paire(std::string n, std::string v) { return std::pair{std::move(n), std::move(v)}; }

}  // namespace

TEST(LigneEnv, Grammaire) {
  struct Cas {
    std::string ligne;
    Paire attendu;
  };
  // An unquoted value stops at a `#` that follows a blank: `abc #note` gives `abc`, but `abc#note`
  // stays whole. Double quotes turn `\\` and `\"` into one character and leave `\n` as two; single
  // quotes keep backslashes as written. Quotes that do not pair up are plain text. Names take
  // ASCII letters, digits and `_`, even with a digit first, and Unicode blanks around the name or
  // value are trimmed.
  const Cas cas[] = {
      {"KEY = value", paire("KEY", "value")},
      {"export KEY=value", paire("KEY", "value")},
      {"export  KEY=value", paire("KEY", "value")},
      {"exportKEY=1", paire("exportKEY", "1")},
      {"KEY=", paire("KEY", "")},
      {"KEY=a=b", paire("KEY", "a=b")},
      {"=value", std::nullopt},
      {"KEY", std::nullopt},
      {"MY-KEY=1", std::nullopt},
      {"# KEY=1", std::nullopt},
      {"   # KEY=1", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"KEY=abc #note", paire("KEY", "abc")},
      {"KEY=abc   #note", paire("KEY", "abc")},
      {"KEY=abc#note", paire("KEY", "abc#note")},
      {"KEY='abc #note'", paire("KEY", "abc #note")},
      {"KEY=\"a\\nb\"", paire("KEY", "a\\nb")},
      {"KEY=\"a\\\\b\"", paire("KEY", "a\\b")},
      {"KEY=\"a\\\"b\"", paire("KEY", "a\"b")},
      {"KEY=\"a\\\"", paire("KEY", "a\\")},
      {"KEY='a\\\\b'", paire("KEY", "a\\\\b")},
      {"KEY=\"abc", paire("KEY", "\"abc")},
      {"KEY='abc\"", paire("KEY", "'abc\"")},
      {"KEY=\"\"", paire("KEY", "")},
      {"KEY=\"", paire("KEY", "\"")},
      {"9KEY=1", paire("9KEY", "1")},
      {"KEY=value\r", paire("KEY", "value")},
      {"\xC2\xA0KEY\xE2\x80\x83=\xE3\x80\x80value\xC2\x85", paire("KEY", "value")},
      {"CLÉ=1", std::nullopt},
      {"KEY=été", paire("KEY", "été")},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_ligne_env(c.ligne), c.attendu) << "ligne : " << c.ligne;
}

TEST(FichierEnv, LectureEtDoublons) {
  auto env = lire_env(FOYERS / "env-grammaire" / ".qel");
  const Environnement attendu = {
      {"API_SERVER_ENABLED", "TRUE"},
      {"API_SERVER_HOST", "127.0.0.1"},
      {"API_SERVER_KEY", "cle # pas un commentaire"},
      {"API_SERVER_PORT", "+9000"},
      {"DERNIERE", "sans fin de ligne"},
      {"EGAL", "a=b"},
      {"ESPACES", "valeur"},
      {"OPENROUTER_API_KEY", "sk-or-seconde"},
      {"SIMPLE", "abc #note"},
      {"VIDE", ""},
      {"exportVAR", "1"},
  };
  // The whole map is compared, so a stray key fails as surely as a missing one.
  EXPECT_EQ(env, attendu);
  // The same file seen as a record: `TRUE` enables, `+9000` becomes 9000, and the 24-byte key
  // passes the 16-byte minimum.
  EXPECT_EQ(api_locale(FOYERS / "env-grammaire" / ".qel"),
            (ApiLocale{"127.0.0.1", std::string("cle # pas un commentaire"), 9000, true}));
}

TEST(FichierEnv, IlisibleOuAbsent) {
  // One byte outside UTF-8 makes the whole file unreadable: nothing of it counts.
  EXPECT_TRUE(lire_env(FOYERS / "env-latin1" / ".qel").empty());
  EXPECT_EQ(api_locale(FOYERS / "env-latin1" / ".qel"), ApiLocale{});
  // The plain reader turns a failure into an empty map; the checked one reports it, which lets a
  // caller tell a broken file from an absent one.
  auto verifie = lire_env_verifie(FOYERS / "env-latin1" / ".qel");
  ASSERT_FALSE(verifie.ok());
  EXPECT_EQ(verifie.erreur().texte, "lecture du .env");
  // Even the full error text must not quote the file, since its lines hold keys.
  EXPECT_EQ(verifie.erreur().texte_complet().find("sk-or"), std::string::npos);

  DossierTemporaire d;
  EXPECT_TRUE(lire_env(d.chemin).empty());
  // No file at all is a normal state: success with an empty map.
  auto absent = lire_env_verifie(d.chemin);
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent->empty());
  // A folder in its place reads as empty and is reported by the checked reader.
  fs::create_directory(d.chemin / ".env");
  EXPECT_TRUE(lire_env(d.chemin).empty());
  EXPECT_FALSE(lire_env_verifie(d.chemin).ok());
}

TEST(ApiLocale, Valeurs) {
  // Fixes the parameter type, so the braced lists below build an `Environnement`; `api_locale`
  // also accepts a folder.
  auto api = [](Environnement e) { return api_locale(e); };
  EXPECT_EQ(api({}), (ApiLocale{"127.0.0.1", std::nullopt, 8642, false}));
  // A host set to nothing is kept as is; the default applies when the variable is absent.
  EXPECT_EQ(api({{"API_SERVER_HOST", ""}}).hote, "");
  EXPECT_EQ(api({{"API_SERVER_HOST", "0.0.0.0"}}).hote, "0.0.0.0");

  // Accepted ports are ASCII digits with an optional `+`, from 0 to 65535, leading zeros allowed.
  // Anything else falls back to 8642 instead of failing: 65536 is one too many, and a non-ASCII
  // digit does not count.
  const std::pair<const char*, uint16_t> ports[] = {
      {"70000", 8642}, {"-1", 8642}, {"8 642", 8642},  {"0x20", 8642},  {"", 8642},       {"+", 8642},
      {"+9000", 9000}, {"0", 0},     {"65535", 65535}, {"65536", 8642}, {"009000", 9000}, {"٣", 8642},
  };
  for (auto [texte, port] : ports) EXPECT_EQ(api({{"API_SERVER_PORT", texte}}).port, port) << texte;

  for (const char* vrai : {"1", "on", "yes", "true", "TRUE", "Yes", "ON"})
    EXPECT_TRUE(api({{"API_SERVER_ENABLED", vrai}}).active) << vrai;
  // Case is ignored but blanks are not trimmed: ` true` leaves the server off.
  for (const char* faux : {"oui", "2", "", "0", "false", " true"})
    EXPECT_FALSE(api({{"API_SERVER_ENABLED", faux}}).active) << faux;

  // A key under 16 bytes counts as no key at all.
  EXPECT_EQ(api({{"API_SERVER_KEY", std::string(15, 'k')}}).cle, std::nullopt);
  EXPECT_EQ(api({{"API_SERVER_KEY", std::string(16, 'k')}}).cle, std::string(16, 'k'));
  // Bytes, not characters: eight two-byte letters make sixteen.
  EXPECT_EQ(api({{"API_SERVER_KEY", "éééééééé"}}).cle, std::string("éééééééé"));
}

TEST(ClesFournisseur, Table) {
  using V = std::vector<std::string>;
  // Order is part of the result, as whole lists are compared. Provider names match exactly, so
  // `Anthropic` with a capital gives an empty list, like an unknown name.
  EXPECT_EQ(cles_fournisseur("openrouter"), V{"OPENROUTER_API_KEY"});
  EXPECT_EQ(cles_fournisseur("anthropic"), (V{"ANTHROPIC_API_KEY", "ANTHROPIC_TOKEN"}));
  EXPECT_EQ(cles_fournisseur("gemini"), (V{"GOOGLE_API_KEY", "GEMINI_API_KEY"}));
  EXPECT_EQ(cles_fournisseur("openai-api"), V{"OPENAI_API_KEY"});
  EXPECT_EQ(cles_fournisseur("xai"), V{"XAI_API_KEY"});
  EXPECT_EQ(cles_fournisseur("deepseek"), V{"DEEPSEEK_API_KEY"});
  EXPECT_EQ(cles_fournisseur("lmstudio"), V{"LM_API_KEY"});
  EXPECT_TRUE(cles_fournisseur("Anthropic").empty());
  EXPECT_TRUE(cles_fournisseur("custom").empty());
  EXPECT_TRUE(cles_fournisseur("").empty());
}

TEST(ConfigYaml, FichierDeFixture) {
  auto doc = lire_config_yaml(FOYERS / "config-valeurs" / ".qel");
  ASSERT_TRUE(doc);
  EXPECT_EQ(valeur_yaml(*doc, "approvals", "mode"), "off");
  // A blank model.default gives nothing, so the caller falls back to model.name.
  EXPECT_EQ(valeur_yaml(*doc, "model", "default"), std::nullopt);
  EXPECT_EQ(valeur_yaml(*doc, "model", "name"), "claude-sonnet-4-5");
  EXPECT_EQ(valeur_yaml(*doc, "model", "base_url"), "http://127.0.0.1:9/v1");
  EXPECT_EQ(valeur_yaml(*doc, "model", "api_key"), std::nullopt);
  EXPECT_EQ(valeur_yaml(*doc, "model", "absent"), std::nullopt);
  EXPECT_EQ(valeur_yaml(*doc, "absent", "mode"), std::nullopt);

  EXPECT_FALSE(lire_config_yaml(FOYERS / "config-deux-documents" / ".qel"));
  EXPECT_FALSE(lire_config_yaml(FOYERS / "config-syntaxe" / ".qel"));
  DossierTemporaire d;
  // A missing file, an empty one and one with a lone 0xE9 byte all give no document, like the two
  // fixtures above.
  EXPECT_FALSE(lire_config_yaml(d.chemin));
  ecrire(d.chemin / "config.yaml", "");
  EXPECT_FALSE(lire_config_yaml(d.chemin));
  ecrire(d.chemin / "config.yaml", "model:\n  provider: caf\xe9\n");
  EXPECT_FALSE(lire_config_yaml(d.chemin));
}

TEST(ConfigYaml, ValeursLuesCommeTexte) {
  struct Cas {
    std::string valeur;  // as written after "mode: "
    std::optional<std::string> attendu;
  };
  // Booleans come out in lower case, while `on`, `off`, `yes` and `No` stay as typed. Numbers are
  // rewritten by value: `3.10` gives `3.1`, `0x1F` gives `31`, `007` gives `7`; quotes or `!!str`
  // keep the digits. Nulls, blank texts, lists and mappings give nothing. The largest 64-bit
  // unsigned integer must come back exact, which a detour through a double would break.
  const Cas cas[] = {
      {"off", "off"},
      {"on", "on"},
      {"yes", "yes"},
      {"No", "No"},
      {"true", "true"},
      {"False", "false"},
      {"TRUE", "true"},
      {"'true'", "true"},
      {"3.5", "3.5"},
      {"3.10", "3.1"},
      {"\"3.10\"", "3.10"},
      {"42", "42"},
      {"+42", "42"},
      {"-7", "-7"},
      {"007", "7"},
      {"0x1F", "31"},
      {"0o17", "15"},
      {"1e3", "1000"},
      {".5", "0.5"},
      {"-2.50", "-2.5"},
      {".inf", ".inf"},
      {"-.Inf", "-.inf"},
      {".NaN", ".nan"},
      {"~", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"''", std::nullopt},
      {"\"  \"", std::nullopt},
      {"[a, b]", std::nullopt},
      {"{a: 1}", std::nullopt},
      {"' smart '", "smart"},
      {"!!str 3.10", "3.10"},
      {"1_000", "1_000"},
      {"0b11", "0b11"},
      {"claude-3.5", "claude-3.5"},
      {"18446744073709551615", "18446744073709551615"},
  };
  DossierTemporaire d;
  for (const auto& c : cas) {
    ecrire(d.chemin / "config.yaml", "approvals:\n  mode: " + c.valeur + "\n");
    auto doc = lire_config_yaml(d.chemin);
    ASSERT_TRUE(doc) << c.valeur;
    EXPECT_EQ(valeur_yaml(*doc, "approvals", "mode"), c.attendu) << "valeur : " << c.valeur;
  }
  // Levels that are not mappings.
  for (const char* texte : {"approvals: off\n", "approvals:\n  - mode\n", "- approvals\n", "approvals:\n"}) {
    ecrire(d.chemin / "config.yaml", texte);
    auto doc = lire_config_yaml(d.chemin);
    // The document itself must parse; it is the lookup that finds nothing.
    ASSERT_TRUE(doc) << texte;
    EXPECT_EQ(valeur_yaml(*doc, "approvals", "mode"), std::nullopt) << texte;
  }
}
