#pragma once
// The waits of an installation and of the project site. Production uses the constants below; tests shorten
// them through QEL_DESKTOP_TEST_DELAIS ("nom=ms,nom=ms" with the names of `noms_delais_installation`; the
// gateway's names share the variable), read once per process.
#include <chrono>
#include <string_view>

namespace qel::installation {

using std::chrono::milliseconds;

struct DelaisInstallation {
  milliseconds annulation{10'000};        // cancel: after SIGTERM to the installer's group, before SIGKILL
  milliseconds pas_annulation{100};       // cancel: between two looks at the group
  milliseconds lecteurs{5'000};           // after the installer's end, for its output readers to finish
  milliseconds telechargement{30'000};    // the whole download of install.sh
  milliseconds derniere_version{15'000};  // the request for releases/latest.txt
  milliseconds connexion_site{20'000};    // connect limit of the project site's client
};

// Names: installation_annulation, installation_pas_annulation, installation_lecteurs,
// installation_telechargement, site_derniere_version, site_connexion. Unknown names and malformed entries
// are ignored.
DelaisInstallation delais_installation_depuis(std::string_view reglage);
const DelaisInstallation& delais_installation();

}  // namespace qel::installation
