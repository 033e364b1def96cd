#include "lib/temps.h"

#include <cstdio>
#include <ctime>

namespace qel {

int64_t maintenant() {
  std::timespec ts{};
  if (std::timespec_get(&ts, TIME_UTC) != TIME_UTC || ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

namespace {
int64_t division_plancher(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

// Computed here rather than with gmtime_r: the C library refuses some years and its result depends on time_t.
std::string date_iso(int64_t s) {
  const int64_t jours = division_plancher(s, 86400);
  const int64_t seconde = s - jours * 86400;
  // Days to civil date, years counted from 1 March so that the leap day ends the year.
  const int64_t z = jours + 719468;
  const int64_t ere = division_plancher(z, 146097);
  const int64_t jour_ere = z - ere * 146097;
  const int64_t annee_ere = (jour_ere - jour_ere / 1460 + jour_ere / 36524 - jour_ere / 146096) / 365;
  const int64_t jour_annee = jour_ere - (365 * annee_ere + annee_ere / 4 - annee_ere / 100);
  const int64_t mp = (5 * jour_annee + 2) / 153;
  const int64_t jour = jour_annee - (153 * mp + 2) / 5 + 1;
  const int64_t mois = mp < 10 ? mp + 3 : mp - 9;
  const int64_t annee = annee_ere + ere * 400 + (mois <= 2);
  char tampon[160];  // room for any 64-bit field, so the compiler can prove nothing is cut
  std::snprintf(tampon, sizeof tampon, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(annee),
                static_cast<long long>(mois), static_cast<long long>(jour), static_cast<long long>(seconde / 3600),
                static_cast<long long>(seconde / 60 % 60), static_cast<long long>(seconde % 60));
  return tampon;
}

}  // namespace qel
