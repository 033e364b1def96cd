#pragma once
// The waits of an installation and of the project site, at their production values; tests shorten them through
// QEL_DESKTOP_TEST_DELAIS with the names of `DELAIS_INSTALLATION` (the other modules' names share the variable),
// read once per process.
#include <chrono>

#include "lib/delais_test.h"

namespace qel::installation {

using std::chrono::milliseconds;

struct DelaisInstallation {
  milliseconds annulation{10'000};
  milliseconds pas_annulation{100};
  milliseconds lecteurs{5'000};
  milliseconds telechargement{30'000};
  milliseconds derniere_version{15'000};
  milliseconds connexion_site{20'000};
};
inline constexpr TableDelais<DelaisInstallation, 6> DELAIS_INSTALLATION{
    "Installation and project site",
    {{
        {"installation_annulation", &DelaisInstallation::annulation,
         "cancel: between SIGTERM to the installer's group and SIGKILL"},
        {"installation_pas_annulation", &DelaisInstallation::pas_annulation, "cancel: between two looks at the group"},
        {"installation_lecteurs", &DelaisInstallation::lecteurs,
         "after the installer's end, for its output readers to finish"},
        {"installation_telechargement", &DelaisInstallation::telechargement, "the whole download of `install.sh`"},
        {"site_derniere_version", &DelaisInstallation::derniere_version, "the request for `releases/latest.txt`"},
        {"site_connexion", &DelaisInstallation::connexion_site, "connect limit of the project site's client"},
    }}};
inline const DelaisInstallation& delais_installation() { return delais_du_processus(DELAIS_INSTALLATION); }

}  // namespace qel::installation
