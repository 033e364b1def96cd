/*
 * Builds the set of installation waits by starting from the struct's defaults and letting a
 * settings text override single fields by name.
 */
#include "installation/delais.h"

#include "lib/delais_test.h"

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
  lire_delais_test(reglage, [&](std::string_view nom, milliseconds duree) {
    // A name that matches no entry changes nothing, and a later call with the same name overwrites
    // the earlier value.
    for (const auto& c : champs)
      if (c.nom == nom) d.*c.membre = duree;
  });
  return d;
}

const DelaisInstallation& delais_installation() {
  // Initialised on the first call, even when several threads arrive together; later changes to the
  // setting are not seen.
  static const DelaisInstallation d = delais_installation_depuis(reglage_delais_test());
  return d;
}

}  // namespace qel::installation
