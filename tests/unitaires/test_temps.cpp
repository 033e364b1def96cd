/*
 * Checks the conversion of Unix seconds to UTC ISO dates, and that the clock gives a plausible
 * time.
 */
#include <gtest/gtest.h>

#include "lib/temps.h"

namespace qel {
namespace {

TEST(Temps, DateIsoSurToutesLesPlages) {
  struct Cas {
    int64_t secondes;
    const char* attendu;
  };
  // Covers a leap day in a century year, negative values, which must round down to the previous
  // day, and values beyond 32 bits.
  const Cas cas[] = {
      {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {253402300799, "9999-12-31T23:59:59Z"},
      {1798675200, "2026-12-31T00:00:00Z"}, {-2208988800, "1900-01-01T00:00:00Z"},
  };
  for (const auto& c : cas) EXPECT_EQ(date_iso(c.secondes), c.attendu) << c.secondes;
}

// 1577836800 is 2020-01-01T00:00:00Z.
TEST(Temps, MaintenantApres2020) { EXPECT_GT(maintenant(), 1577836800); }

}  // namespace
}  // namespace qel
