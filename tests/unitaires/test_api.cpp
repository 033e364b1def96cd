// The gateway API client's pure parts, and where a command's call goes (cible_api).
#include <gtest/gtest.h>

#include <cmath>

#include "api/client.h"
#include "conversations/cible.h"
#include "test_commun.h"

using namespace qel;
using nlohmann::json;

// Letters, digits and "-._~" pass through; each other byte becomes "%" and two upper-case
// hexadecimal digits. The work goes byte by byte: "é" is C3 A9 in UTF-8, hence "%C3%A9". The last
// row gives its length because a string_view made from the bare literal would stop at the leading
// NUL and be empty.
TEST(ClientApi, EncoderSegment) {
  struct Cas {
    std::string_view entree, attendu;
  } cas[] = {
      {"", ""},
      {"run_1", "run_1"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/é", "a%20b%2F%C3%A9"},
      {"..", ".."},
      {"?#%+&=", "%3F%23%25%2B%26%3D"},
      {std::string_view("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cas) EXPECT_EQ(api::encoder_segment(c.entree), c.attendu) << c.entree;
}

// A value may be a JSON number or a text that is a number from end to end. A text too large for a
// double gives infinity, as "1e999" does, while null, booleans, arrays and objects give nothing.
TEST(ClientApi, LireNombre) {
  struct Cas {
    json valeur;
    std::optional<double> attendu;
  } cas[] = {
      {1765700000.25, 1765700000.25},
      {-3, -3.0},
      {uint64_t{18446744073709551615u}, 18446744073709551615.0},
      {"1765700000.25", 1765700000.25},
      {"+1", 1.0},
      {"-.5", -0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"1e999", HUGE_VAL},
      {"-Infinity", -HUGE_VAL},
      {"inf", HUGE_VAL},
      // No trimming, no hexadecimal, nothing after the number, no lone sign or dot.
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1,5", std::nullopt},
      {"infinit", std::nullopt},
      {nullptr, std::nullopt},
      {true, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cas) {
    auto lu = api::lire_nombre(json{{"t", c.valeur}}, "t");
    EXPECT_EQ(lu, c.attendu) << c.valeur.dump();
  }
  // NaN stays out of the table because it is not equal to itself: EXPECT_EQ would fail even on a
  // correct reading.
  auto nan = api::lire_nombre(json{{"t", "NaN"}}, "t");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  // A missing key, or a document that is not an object, gives nothing instead of throwing.
  EXPECT_FALSE(api::lire_nombre(json{{"u", 1}}, "t"));
  EXPECT_FALSE(api::lire_nombre(json::array({1}), "t"));
}

TEST(ClientApi, CheminsDesPoints) {
  // The slash inside the identifier is encoded, so "a/b" stays one segment of the path and cannot
  // add a level to it.
  EXPECT_EQ(api::chemin_point(api::point::arreter_tache, "a/b"), "/v1/runs/a%2Fb/stop");
  EXPECT_EQ(api::chemin_point(api::point::creer_tache), "/v1/runs");
  api::CibleApi c{"http://127.0.0.1:9", "k", std::nullopt, false};
  // Dots are left alone by encoder_segment, so ".." reaches the path unchanged. The usual
  // normalisation of URLs would reduce it to /api/messages, another address: the request must keep
  // the path as written.
  auto r = api::requete_point(c, api::point::messages_session, "..", "order=oldest");
  EXPECT_EQ(r.url(), "http://127.0.0.1:9/api/sessions/../messages?order=oldest");
  EXPECT_EQ(r.methode(), "GET");
  EXPECT_TRUE(r.requete().chemin_tel_quel);
  EXPECT_EQ(r.requete().totale, std::chrono::milliseconds(20'000));
  // The event stream carries no total time limit, unlike the 20 s above, which would cut off the
  // events of a longer task.
  EXPECT_FALSE(api::requete_point(c, api::point::evenements_tache, "r").requete().totale);
  using Entetes = std::vector<http::EnTete>;
  EXPECT_EQ(r.requete().entetes, (Entetes{{"Authorization", "Bearer k"}}));
  api::CibleApi d{"http://127.0.0.1:9", "k", "desktop:poste", true};
  auto distante = api::requete_point(d, api::point::statut_tache, "r");
  EXPECT_EQ(distante.requete().entetes,
            (Entetes{{"Authorization", "Bearer k"}, {"X-Qel-Session-Key", "desktop:poste"}}));
  EXPECT_EQ(distante.requete().connexion, std::chrono::seconds(10));
  EXPECT_EQ(r.requete().connexion, std::chrono::seconds(3));
}

namespace {

// The order of the members matters: the paths are built from the folder and the connection from
// the paths. Destruction runs the other way, so the connection goes before the folder it was
// given.
struct Poste {
  DossierTemporaire d;
  Chemins chemins{d.chemin, d.chemin / ".qel", d.chemin / "prefixe", d.chemin / "lanceur", d.chemin / "app"};
  distant::Connexion connexion{chemins};

  // Works the target out anew at each call, so a test can change a file or the connection and ask
  // again. The connection is passed as a parameter, not captured, and outlives the coroutine since
  // attendre_sur waits for its end.
  Resultat<api::CibleApi> cible() {
    // attendre_sur needs a default value: the result travels in an optional.
    auto lire = [](distant::Connexion& c) -> awaitable<std::optional<Resultat<api::CibleApi>>> {
      co_return co_await conversations::cible_api(c);
    };
    return std::move(*attendre_sur(lire(connexion)));
  }
  void serveur(std::string_view mode) {
    ecrire(chemins.dossier_app / "serveur.json", R"({"mode":")" + std::string(mode) + R"(","url":"https://x"})");
  }
  // Sets all four fields at each call, so nothing remains from an earlier one: a null argument
  // clears its field.
  void connexion_distante(std::optional<std::string> url, std::optional<std::string> cle,
                          std::optional<std::string> erreur, bool joignable = false) {
    auto c = connexion.essayer().value();
    c->url_base = std::move(url);
    c->cle = std::move(cle);
    c->derniere_erreur = std::move(erreur);
    c->joignable = joignable;
  }
};

}  // namespace

TEST(CibleApi, Locale) {
  Poste p;
  auto r = p.cible();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().texte, conversations::TEXTE_API_LOCALE_ABSENTE);
  // A key of 5 characters is refused with the same text as a missing one; the 16 characters used
  // below are enough.
  ecrire(p.chemins.qel_home / ".env", "API_SERVER_HOST=0.0.0.0\nAPI_SERVER_PORT=9000\nAPI_SERVER_KEY=court\n");
  EXPECT_EQ(p.cible().erreur().texte, conversations::TEXTE_API_LOCALE_ABSENTE);
  // The enabled flag is not consulted; the live connection is not read in local mode.
  ecrire(p.chemins.qel_home / ".env",
         "API_SERVER_HOST=0.0.0.0\nAPI_SERVER_PORT=9000\nAPI_SERVER_KEY=0123456789abcdef\n");
  p.connexion_distante("http://ailleurs:1", "cle-distante", std::nullopt);
  r = p.cible();
  ASSERT_TRUE(r.ok()) << r.erreur().texte;
  EXPECT_EQ(r->url_base, "http://127.0.0.1:9000");
  EXPECT_EQ(r->cle, "0123456789abcdef");
  EXPECT_FALSE(r->cle_session);
  EXPECT_FALSE(r->distant);
}

TEST(CibleApi, Distante) {
  for (auto mode : {"ssh", "direct"}) {
    Poste p;
    // A valid local key is present throughout, which shows that a remote mode without a connection
    // reports an error and does not fall back to the local gateway.
    ecrire(p.chemins.qel_home / ".env", "API_SERVER_KEY=0123456789abcdef\n");
    p.serveur(mode);
    EXPECT_EQ(p.cible().erreur().texte, conversations::TEXTE_NON_CONNECTE);
    // An address without its key is not a live connection.
    p.connexion_distante("http://127.0.0.1:4000", std::nullopt, std::nullopt);
    EXPECT_EQ(p.cible().erreur().texte, conversations::TEXTE_NON_CONNECTE);
    p.connexion_distante("http://127.0.0.1:4000", std::nullopt, "Le tunnel est tombé.");
    // The recorded error takes the place of the general text as long as the key is missing.
    EXPECT_EQ(p.cible().erreur().texte, "Le tunnel est tombé.");
    // A failed last probe does not stop a request.
    p.connexion_distante("http://127.0.0.1:4000", "cle-du-serveur", "Le tunnel est tombé.", false);
    auto r = p.cible();
    ASSERT_TRUE(r.ok()) << mode;
    EXPECT_EQ(r->url_base, "http://127.0.0.1:4000");
    EXPECT_EQ(r->cle, "cle-du-serveur");
    EXPECT_EQ(r->cle_session, distant::nom_poste());
    EXPECT_TRUE(r->distant);
  }
}
