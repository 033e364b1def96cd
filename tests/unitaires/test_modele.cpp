/*
 * Covers what surrounds the choice of a model: shortening a command's output and masking secrets
 * in it, planning which settings to write and in what order, then turning a provider's answers
 * into messages, lists and names. Inputs are given as literals and results compared exactly,
 * because order, spacing and wording are part of what is promised. Only the last test sets
 * environment variables, and it confines them to a lambda.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "outil/ecriture.h"
#include "modele/config_modele.h"
#include "modele/verification.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::modele;
using V = std::vector<std::string>;

TEST(ResumerSortie, SourceLignesEtLongueur) {
  struct Cas {
    std::string sortie, erreur, attendu;
  };
  // Stderr wins as soon as it holds more than white space, and then stdout is dropped entirely.
  // Otherwise the last four lines of stdout are kept and joined.
  const std::vector<Cas> cas = {
      {"", "Error: bad value\n", "Error: bad value"},
      // Blank stderr: stdout's last four lines.
      {"1\n2\n3\n4\n5\n6\n7\n", " \n\t\n", "4 · 5 · 6 · 7"},
      // Lines trimmed in the Unicode sense, empty ones dropped, a CR before LF dropped.
      {"", "  a  \n\nb\r\n\u00a0\u3000\n", "a · b"},
      {"ignored", "x\n", "x"},
      {"", "", ""},
  };
  for (const auto& c : cas) {
    outil::SortieCli s{c.sortie, c.erreur, false};
    EXPECT_EQ(outil::resumer_sortie(s), c.attendu) << c.erreur;
  }
  // 400 characters, never a split character.
  std::string long_texte;
  // é takes two bytes in UTF-8, so this makes 900 bytes. The limit counts characters: 400 of them
  // are 800 bytes, and a limit in bytes would give half as many.
  for (int i = 0; i < 450; ++i) long_texte += "é";
  outil::SortieCli s{"", long_texte, false};
  auto r = outil::resumer_sortie(s);
  EXPECT_EQ(r.size(), 800u);
  EXPECT_EQ(r, long_texte.substr(0, 800));
}

TEST(EcrireConfig, SecretsMasques) {
  EXPECT_TRUE(outil::reglage_secret("model.api_key"));
  EXPECT_TRUE(outil::reglage_secret("ANTHROPIC_API_KEY"));
  EXPECT_TRUE(outil::reglage_secret("LM_API_KEY"));
  EXPECT_FALSE(outil::reglage_secret("model.default"));
  EXPECT_FALSE(outil::reglage_secret("approvals.mode"));
  EXPECT_FALSE(outil::reglage_secret("_"));
  // Each occurrence gets its own mark, so two copies side by side give six dots.
  EXPECT_EQ(outil::masquer("clé sk-1 et sk-1sk-1.", "sk-1"), "clé ••• et ••••••.");
  // An empty secret is found at every position of a text, so it has to leave the text as it is.
  EXPECT_EQ(outil::masquer("rien", ""), "rien");
  // The mark itself never brings the secret back.
  EXPECT_EQ(outil::masquer("a•••", "•"), "a•••••••••");
}

TEST(ReglagesAEcrire, OrdreEtRefus) {
  // Flattens the plan into `key=value` texts, order kept, and a refusal into a single `erreur:`
  // entry, so both compare with one list.
  auto plan = [](ConfigModele c) {
    auto r = reglages_a_ecrire(c);
    std::vector<std::string> v;
    if (!r) return V{"erreur: " + r.erreur().texte};
    for (auto& [k, val] : *r) v.push_back(k + "=" + val);
    return v;
  };
  // The address loses its spaces and all its final slashes. No key was given, so CLE_FACTICE is
  // written in its place, and the model comes last.
  EXPECT_EQ(plan({"custom", " m ", " http://h:1/v1// ", std::nullopt}),
            (V{"model.provider=custom", "model.base_url=http://h:1/v1", std::string("model.api_key=") + CLE_FACTICE,
               "model.default=m"}));
  // Here the key goes under the provider's own variable, after the model.
  EXPECT_EQ(plan({"gemini", "g", std::nullopt, " k "}),
            (V{"model.provider=gemini", "model.default=g", "GOOGLE_API_KEY=k"}));
  EXPECT_EQ(plan({"Anthropic", "c", std::nullopt, "k"}), (V{"model.provider=Anthropic", "model.default=c"}));
  // A non-breaking space alone counts as blank, just as the em space does for the model below.
  EXPECT_EQ(plan({"custom", "m", "\u00a0", std::nullopt}), V{"erreur: Indiquez l’adresse du service."});
  EXPECT_EQ(plan({"openrouter", "\u2003", std::nullopt, "k"}), V{"erreur: Choisissez un modèle."});
  // A control character in the key is refused: one entry means an error, since a valid plan has at
  // least a provider and a model.
  EXPECT_EQ(plan({"openrouter", "m", std::nullopt, "k\x7f"}).size(), 1u);
}

TEST(VerifierModele, MessagesDeStatut) {
  EXPECT_EQ(message_statut(401, "Anthropic"),
            "Anthropic refuse cette clé (401). Vérifiez qu’elle est complète et active.");
  EXPECT_EQ(message_statut(403, "X"), "X refuse cette clé (403). Vérifiez qu’elle est complète et active.");
  EXPECT_EQ(message_statut(404, "X"), "Adresse introuvable chez X (404). Vérifiez l’adresse du service.");
  EXPECT_EQ(message_statut(429, "X"), "X limite les requêtes pour l’instant (429). Réessayez dans un instant.");
  // Codes of the 400 range without advice of their own give just the number; from 500 up they all
  // share one message.
  EXPECT_EQ(message_statut(400, "X"), "X a répondu 400.");
  EXPECT_EQ(message_statut(499, "X"), "X a répondu 499.");
  EXPECT_EQ(message_statut(500, "X"), "X rencontre un problème (500). Réessayez plus tard.");
  EXPECT_EQ(message_statut(65535, "X"), "X rencontre un problème (65535). Réessayez plus tard.");
  EXPECT_EQ(message_succes("B.", 0), "B.");
  EXPECT_EQ(message_succes("B.", 1), "B. 1 modèle disponible.");
  EXPECT_EQ(message_succes("B.", 2), "B. 2 modèles disponibles.");
}

TEST(VerifierModele, Listes) {
  // Names are sorted by bytes, so Z comes before a and É after b. Duplicates are merged, and
  // entries without a text id are skipped.
  EXPECT_EQ(
      extraire_modeles_du_corps(
          R"({"data":[{"id":"b"},{"id":"a"},{"id":"b"},{"x":1},{"id":3},"c",{"id":"É"},{"id":"Z"}]})", "data", "id"),
      (V{"Z", "a", "b", "É"}));
  // An unexpected shape gives an empty list, not an error: not JSON, an array at the top, or an
  // object where the list should be.
  EXPECT_EQ(extraire_modeles_du_corps("<html>", "data", "id"), V{});
  EXPECT_EQ(extraire_modeles_du_corps(R"([{"id":"a"}])", "data", "id"), V{});
  EXPECT_EQ(extraire_modeles_du_corps(R"({"data":{"id":"a"}})", "data", "id"), V{});
  // Keeps the order received, without sorting. Names are judged by how they begin, so
  // `omni-moderation-latest` and a bare `o` stay.
  EXPECT_EQ(filtrer_modeles_openai({"chatgpt-4o-latest", "dall-e-3", "gpt-5", "o3", "o1-mini", "omni-moderation-latest",
                                    "", "o", "text-embedding-3-small"}),
            (V{"chatgpt-4o-latest", "gpt-5", "o3", "o1-mini", "omni-moderation-latest", "o"}));
}

TEST(VerifierModele, NomDuService) {
  AdressesFournisseurs a;
  EXPECT_EQ(nom_service("https://api.mistral.ai/v1", a), "Mistral AI");
  EXPECT_EQ(nom_service(a.openai, a), "OpenAI");
  EXPECT_EQ(nom_service(a.deepseek, a), "DeepSeek");
  // An address the program knows can still have no name of its own; it gets the general wording,
  // like an unknown host.
  EXPECT_EQ(nom_service(a.xai, a), "Le service");
  EXPECT_EQ(nom_service("http://127.0.0.1:11434/v1", a), "Ollama");
  EXPECT_EQ(nom_service("http://localhost:1234/v1", a), "LM Studio");
  EXPECT_EQ(nom_service("http://localhost:12345/v1", a), "LM Studio");
  EXPECT_EQ(nom_service("https://DeepSeek.example/v1", a), "Le service");
}

TEST(VerifierModele, AdressesDeTestSeulementEnBoucleLocale) {
  const AdressesFournisseurs publiques;
  // The addresses are read while the variables are alive; these end with the lambda, so the
  // comparisons work on the returned copy.
  const auto a = [] {
    Variable anthropic("QEL_DESKTOP_TEST_ANTHROPIC_URL", "http://127.0.0.1:9/");
    Variable openrouter("QEL_DESKTOP_TEST_OPENROUTER_URL", "http://127.0.0.1.example.net");
    Variable gemini("QEL_DESKTOP_TEST_GEMINI_URL", "https://127.0.0.1:9");
    Variable openai("QEL_DESKTOP_TEST_OPENAI_URL", "http://10.0.0.1/v1");
    Variable xai("QEL_DESKTOP_TEST_XAI_URL", "http://localhost:9/xai/v1");
    return AdressesFournisseurs::depuis_environnement();
  }();
  // The final slash is dropped.
  EXPECT_EQ(a.anthropic, "http://127.0.0.1:9");
  EXPECT_EQ(a.xai, "http://localhost:9/xai/v1");
  EXPECT_EQ(a.openrouter, publiques.openrouter);
  EXPECT_EQ(a.gemini, publiques.gemini);
  EXPECT_EQ(a.openai, publiques.openai);
  EXPECT_EQ(a.deepseek, publiques.deepseek);
}
