#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "lib/url.h"
#include "maj/maj.h"

namespace qel::maj {

std::optional<std::string> url_maj() {
  const char* v = std::getenv("QEL_DESKTOP_MAJ_URL");
  if (!v) return std::nullopt;
  auto a = analyser_url(v);
  if (!a) return std::nullopt;
  // The update component reads the address after the URL parser's normalisation: "HTTPS://LOCALHOST" is
  // accepted like its lower-case form.
  auto bas = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string hote = bas(a->hote);
  if (bas(a->schema) != "https" || (hote != "127.0.0.1" && hote != "localhost")) return std::nullopt;
  return std::string(v);
}

}  // namespace qel::maj
