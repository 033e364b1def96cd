#include <gtest/gtest.h>

#include "lib/json.h"

using namespace qel;

// The parsed value keeps one value per key: the reader alone can say which keys were given twice, and where.
TEST(LireJson, ClesDoublees) {
  using Chemins = std::vector<std::vector<std::string>>;
  const std::pair<const char*, Chemins> cas[] = {
      {R"({"a":1,"a":2})", {{"a"}}},
      {R"({"args":{"params":{"adresse":"x","code":null,"adresse":"y"}}})", {{"args", "params", "adresse"}}},
      {R"({"x":{"a":1,"a":2},"b":1,"b":2})", {{"x", "a"}, {"b"}}},
      // Array levels are left out of the path.
      {R"({"l":[{"k":1},{"k":2,"k":3}]})", {{"l", "k"}}},
      {R"([{"a":1},{"a":1,"a":2}])", {{"a"}}},
      // The same key in sibling or successive objects is no repetition.
      {R"({"l":[{"k":1},{"k":2}],"o":{"k":1},"p":{"k":2}})", {}},
      {R"({"o":{"p":{"a":1}},"q":{"a":1},"r":[[{"a":1}],{"a":2}]})", {}},
  };
  for (const auto& [texte, attendu] : cas) {
    auto l = lire_json(texte);
    EXPECT_FALSE(l.erreur) << texte;
    EXPECT_EQ(l.cles_doublees, attendu) << texte;
  }
}

namespace {

std::string imbrique(int niveaux, std::string_view coeur = "") {
  return std::string(size_t(niveaux), '[') + std::string(coeur) + std::string(size_t(niveaux), ']');
}

std::string objets(size_t n) {
  std::string t = "[";
  for (size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","n":)" + std::to_string(i) +
         R"(,"x":-1.5e3,"t":"é\u00e9\n","o":{"a":[true,false,null]}})";
  return t + "]";
}

}  // namespace

// The reader builds what the plain parser builds, whatever the size and shape; the cost of each against the
// other is the bench's.
TEST(LireJson, MemeValeurQueLeParseurSimple) {
  const std::string cas[] = {
      objets(100'000),
      R"({"b":1,"a":[{},[],"",0,18446744073709551615,-9223372036854775808,1e308,"\ud83d\ude00"]})",
      R"({"a":1,"a":{"k":2}})",  // the last of two values stays
      imbrique(512, "1"),
      " \t\n\"seul\"\r\n",
  };
  for (const auto& texte : cas) {
    auto l = lire_json(texte);
    EXPECT_FALSE(l.erreur) << texte.substr(0, 80);
    EXPECT_EQ(l.valeur, nlohmann::json::parse(texte)) << texte.substr(0, 80);
    if (texte.size() < 1000) {
      EXPECT_EQ(valeur_json<nlohmann::ordered_json>(texte), nlohmann::ordered_json::parse(texte)) << texte;
    }
  }
}

// Beyond 512 levels nothing is built: the text is refused, but its shallow parts can still be read (a call's id),
// and the key that led to a level too deep leaves its object.
TEST(LireJson, ProfondeurBornee) {
  const std::pair<std::string, std::string> cas[] = {
      {imbrique(513), imbrique(512)},
      {R"({"id":7,"args":)" + imbrique(600) + R"(,"fin":true})",
       R"({"id":7,"args":)" + imbrique(511) + R"(,"fin":true})"},
      {imbrique(511, R"({"a":1,"loin":[],"b":2})"), imbrique(511, R"({"a":1,"b":2})")},
      {"[1," + imbrique(512, R"({"a":{"a":1,"a":2}})") + ",2]", "[1," + imbrique(511) + ",2]"},
      {R"({"id":1,"args":{"limite":)" + imbrique(90'000) + "}}", R"({"id":1,"args":{"limite":)" + imbrique(510) + "}}"},
  };
  for (const auto& [texte, garde] : cas) {
    auto l = lire_json(texte);
    EXPECT_EQ(l.erreur, "le JSON est imbriqué sur plus de 512 niveaux") << texte.substr(0, 40);
    EXPECT_EQ(l.valeur, nlohmann::json::parse(garde)) << texte.substr(0, 40);
    EXPECT_TRUE(l.cles_doublees.empty());
    EXPECT_TRUE(valeur_json(texte).is_discarded());
    EXPECT_TRUE(valeur_json<nlohmann::ordered_json>(texte).is_discarded());
  }
}

// A text that is not JSON keeps the parser's own explanation, in every reader.
TEST(LireJson, ErreursDuParseur) {
  for (std::string texte : {"", "[1,", "{\"a\":tru}", "[1] x", "\"\xff\"", "1e999", "{\"a\" 1}"}) {
    std::string attendu;
    try {
      [[maybe_unused]] auto v = nlohmann::json::parse(texte);
    } catch (const nlohmann::json::exception& e) {
      attendu = e.what();
    }
    ASSERT_FALSE(attendu.empty()) << texte;
    auto l = lire_json(texte);
    EXPECT_EQ(l.erreur, attendu);
    EXPECT_TRUE(l.valeur.is_discarded());
    EXPECT_TRUE(valeur_json(texte).is_discarded());
    auto strict = lire_json_strict(texte);
    ASSERT_FALSE(strict) << texte;
    EXPECT_EQ(strict.erreur().texte, attendu);
  }
}

// Our own records refuse a key given twice or a level too deep, whichever comes first.
TEST(LireJson, LectureStricte) {
  const std::pair<std::string, std::optional<std::string>> cas[] = {
      {R"({"a":{"b":1,"b":2}})", "clé « b » en double"},
      {R"({"x":1,"y":1,"x":)" + imbrique(600) + "}", "clé « x » en double"},
      {R"({"x":)" + imbrique(600) + R"(,"x":1})", "JSON imbriqué trop profondément"},
      {R"([{"a":1},{"a":1}])", std::nullopt},
      {imbrique(512), std::nullopt},
  };
  for (const auto& [texte, attendu] : cas) {
    auto r = lire_json_strict(texte);
    if (attendu) {
      ASSERT_FALSE(r) << texte.substr(0, 40);
      EXPECT_EQ(r.erreur().texte, *attendu);
    } else {
      ASSERT_TRUE(r) << texte.substr(0, 40);
      EXPECT_EQ(*r, nlohmann::json::parse(texte));
    }
  }
}
