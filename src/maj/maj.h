#pragma once
// The application's own update: the check against the release manifest, the pending update, the download with
// its progress events, the signature check and the replacement of the running image.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/contrat_types.h"
#include "lib/delais_test.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::maj {

// The window over which a download must keep its minimum rate; tests shorten it through QEL_DESKTOP_TEST_DELAIS.
struct DelaisMaj {
  std::chrono::milliseconds fenetre_debit{60'000};
};
inline constexpr TableDelais<DelaisMaj, 1> DELAIS_MAJ{
    "The application's update",
    {{
        {"maj_debit", &DelaisMaj::fenetre_debit,
         "the window over which the download must keep 1 KB/s (rounded up to whole seconds)"},
    }}};

// The package the last check offered, waiting to be installed.
struct MajEnAttente {
  std::string version;
  std::optional<std::string> notes;
  nlohmann::json manifeste;
  std::string url;
  std::string signature;  // base64 of the whole .minisig file, checked only at install
};

using EmplacementMaj = Verrouille<std::optional<MajEnAttente>>;

namespace detail {
struct ArretTelechargement;
}

// The stop of the download under way, which the update screen offers. One download at a time: the pending
// update is taken out before it starts.
class ArretMaj {
 public:
  // Stops the download under way, if any; false when there is none.
  bool annuler();

  // For `appliquer_maj`.
  void armer(std::shared_ptr<detail::ArretTelechargement> arret);
  void desarmer();
  // An installation under way, from the new image's file to its end (that file gone or in place).
  void entrer() { actives_.fetch_add(1); }
  void sortir() { actives_.fetch_sub(1); }

  // The exit's: stops the download under way, then waits up to `attente` for the installation to let go of
  // its new image's file, so that an orderly exit leaves none behind (a kill leaves one, which a later start
  // sweeps). Blocks the calling thread; the runtime's threads do the work.
  void arreter_a_la_sortie(std::chrono::milliseconds attente);

 private:
  std::mutex m_;
  std::shared_ptr<detail::ArretTelechargement> en_cours_;
  std::atomic<int> actives_{0};
};

// The answer of `verifier_maj_app`, and the payload of "qel://maj-app": records of the page's contract.
using qel::MajApp;
using qel::ProgressionMaj;

// Where releases are announced and the key that signs them (the build's settings; see config_publiee).
struct ConfigMaj {
  std::string endpoint;
  std::string cle;  // base64 of a minisign public-key file
  std::string version_actuelle = QEL_VERSION;
  std::string cible = "linux-x86_64";
  std::optional<std::string> racine_en_plus;  // a PEM authority trusted besides the system's
};

// QEL_DESKTOP_MAJ_URL when it is an https address on 127.0.0.1 or localhost.
std::optional<std::string> url_maj();

// The settings this build was made with.
ConfigMaj config_publiee();
// Those settings with the test overrides of the environment: QEL_DESKTOP_MAJ_URL when `url_maj` accepts it,
// then the authority of QEL_DESKTOP_MAJ_CA when its file can be read, and with both the signing key of
// QEL_DESKTOP_MAJ_CLE_TEST (base64 of a minisign public-key file) in place of the release key.
ConfigMaj config_effective();

// `integree` when the program runs as a self-contained image it can replace (APPIMAGE names it, see
// `image_a_remplacer`), else `lien`. It looks at files: call it on the blocking pool.
ModeMaj mode_maj();

void emettre_progression_maj(EtapeMaj etape, uint64_t recu, std::optional<uint64_t> total);

// The check: never fails, a failure goes into `message`. An offer replaces the pending update.
awaitable<MajApp> chercher_maj(EmplacementMaj& emplacement, const ConfigMaj& config);
// Takes the pending update out, downloads it beside the image with progress events (at most about ten a
// second), checks its signature and replaces the running image. A download slower than 1 kB/s over a minute
// fails; one stopped through `arret` fails with "Mise à jour annulée." and puts the update back.
awaitable<Vide> appliquer_maj(EmplacementMaj& emplacement, const ConfigMaj& config, ArretMaj* arret = nullptr);

inline constexpr const char* MAJ_ANNULEE = "Mise à jour annulée.";

}  // namespace qel::maj
