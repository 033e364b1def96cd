/*
 * Splits the delays variable into name and duration pairs and hands the well-formed ones to the
 * caller's function; an unset variable reads as an empty setting, which yields no call.
 */
#include "lib/delais_test.h"

#include <cstdlib>
#include <string>

namespace qel {

std::string_view reglage_delais_test() {
  const char* v = std::getenv("QEL_DESKTOP_TEST_DELAIS");
  return v ? std::string_view(v) : std::string_view{};
}

void lire_delais_test(std::string_view reglage,
                      const std::function<void(std::string_view nom, std::chrono::milliseconds duree)>& appliquer) {
  while (!reglage.empty()) {
    auto virgule = reglage.find(',');
    std::string_view entree = reglage.substr(0, virgule);
    reglage = virgule == std::string_view::npos ? std::string_view{} : reglage.substr(virgule + 1);
    auto egal = entree.find('=');
    if (egal == std::string_view::npos) continue;
    std::string valeur(entree.substr(egal + 1));
    // Nine digits at most keep stoll within range, and the digit check refuses signs and spaces.
    if (valeur.empty() || valeur.size() > 9 || valeur.find_first_not_of("0123456789") != std::string::npos) continue;
    appliquer(entree.substr(0, egal), std::chrono::milliseconds(std::stoll(valeur)));
  }
}

}  // namespace qel
