#pragma once
// One installation of the assistant: the request (one at a time), the task that checks the space, downloads
// the project site's installer, makes sure it is the installer, runs it with bash in a process group of its
// own and follows it to its end, and the cancellation.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/chemins.h"
#include "http/http.h"
#include "installation/analyse.h"
#include "installation/suivi.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"

namespace qel::installation {

namespace fs = std::filesystem;

inline constexpr const char* TEXTE_DEJA_EN_COURS = "Une installation est déjà en cours.";
inline constexpr const char* FICHIER_SCRIPT = "install.sh";

// Stops the local gateway, then accepts the request (or refuses it while another installation runs), empties
// installation.log and the stored installer report, and starts the installation task without waiting for it.
awaitable<Vide> demander_installation(Installation& installation, passerelle::Passerelle& passerelle,
                                      const std::optional<std::string>& version);
// Sends the cancellation to the running installation, if any.
awaitable<void> annuler_installation(Installation& installation);
// The exit's cancellation (the main thread, once the event loop has ended): never waits for the record's lock;
// sends the cancellation, then looks every `pas` for up to `attente` until the task has finished.
void annuler_a_la_sortie(Installation& installation, std::chrono::milliseconds attente, std::chrono::milliseconds pas);

// The sentence a failed download of the installer shows: the HTTP layer's French one; libcurl's own words,
// in English, belong to the installation log.
std::string phrase_echec_site(const http::Echec& echec);

// The body is the installer: "#!" first and "Installeur Qel" somewhere.
bool est_installeur(std::string_view corps);
// bash, the script, "--sans-config", and "--version" with the version when one is asked for.
std::vector<std::string> arguments_installeur(const fs::path& script, const std::optional<std::string>& version);
// The environment given to the installer: `base` with the installer's variables added or replaced, and
// QEL_BASE_URL only when the site is not the default one.
std::vector<std::string> environnement_installeur(std::vector<std::string> base, const Chemins& chemins,
                                                  const std::string& path, const std::string& url_site);
// The first of the usual bash paths that is a regular file.
std::optional<fs::path> bash_present();
// Writes the script privately (mode 0600, a new file renamed over the old name: a link planted there is
// replaced, never followed).
Vide ecrire_script(const fs::path& chemin, std::string_view corps);
// SHA-256 as 64 lower-case hexadecimal digits.
std::string empreinte_sha256(std::string_view octets);

}  // namespace qel::installation
