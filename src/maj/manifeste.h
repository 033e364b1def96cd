#pragma once
// The release manifest the site publishes at the update endpoint:
//   {"version": "0.1.6", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of the .minisig file>"}}}
// or the same with a flat "url" and "signature" beside "version".
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/erreur.h"
#include "maj/maj.h"

namespace qel::maj {

// The offer of a fetched manifest, or none. A status outside 2xx, a body that is not a JSON object, or a
// `version` missing or not semantic is no valid manifest, which counts as no offer; so does a version that is
// not newer than the running one (never a downgrade). A newer version without a package for our target (its
// `url` and `signature`) is a failure. The signature's own form is checked only at install.
Resultat<std::optional<MajEnAttente>> analyser_manifeste(uint16_t statut, std::string_view corps,
                                                         const ConfigMaj& config);

}  // namespace qel::maj
