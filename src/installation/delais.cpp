#include "installation/delais.h"

#include <cstdlib>
#include <string>

namespace qel::installation {

DelaisInstallation delais_installation_depuis(std::string_view reglage) {
  DelaisInstallation d;
  struct Champ {
    std::string_view nom;
    milliseconds DelaisInstallation::*membre;
  };
  static constexpr Champ champs[] = {
      {"installation_annulation", &DelaisInstallation::annulation},
      {"installation_pas_annulation", &DelaisInstallation::pas_annulation},
      {"installation_lecteurs", &DelaisInstallation::lecteurs},
      {"installation_telechargement", &DelaisInstallation::telechargement},
      {"site_derniere_version", &DelaisInstallation::derniere_version},
      {"site_connexion", &DelaisInstallation::connexion_site},
  };
  while (!reglage.empty()) {
    auto virgule = reglage.find(',');
    std::string_view entree = reglage.substr(0, virgule);
    reglage = virgule == std::string_view::npos ? std::string_view{} : reglage.substr(virgule + 1);
    auto egal = entree.find('=');
    if (egal == std::string_view::npos) continue;
    std::string valeur(entree.substr(egal + 1));
    if (valeur.empty() || valeur.size() > 9 || valeur.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& c : champs)
      if (c.nom == entree.substr(0, egal)) d.*c.membre = milliseconds(std::stoll(valeur));
  }
  return d;
}

const DelaisInstallation& delais_installation() {
  static const DelaisInstallation d = [] {
    const char* v = std::getenv("QEL_DESKTOP_TEST_DELAIS");
    return v ? delais_installation_depuis(v) : DelaisInstallation{};
  }();
  return d;
}

}  // namespace qel::installation
