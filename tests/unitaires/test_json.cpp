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
