#pragma once
// Settings of the assistant are only ever changed through its own tool ("config set"), never by writing its
// files here.
#include <string>
#include <string_view>

#include "lib/erreur.h"
#include "lib/fichier.h"
#include "lib/runtime.h"
#include "outil/cli.h"

namespace qel::outil {

// The lock every read-modify-write of the assistant's configuration holds (its .env, which we rewrite for the
// local API, and whatever the tool's "config set" rewrites): two copies of the application on one home never
// lose each other's lines. A `VerrouFichier` beside .env, waited for without holding a thread.
awaitable<Resultat<VerrouFichier>> verrouiller_config(const Chemins& chemins);

// Sets one key through "qel config set KEY VALUE" (60 s limit). The tool's refusal (it ran and answered) is an
// error of kind `refus`, "Qel a refusé le réglage KEY : " followed by the summary of the tool's output; a secret
// value (see `reglage_secret`) never appears in it. Failing to run the tool is any other kind.
awaitable<Vide> ecrire_config(const Chemins& chemins, std::string cle, std::string valeur);

// Keys whose value is a secret: `model.api_key` and the `.env` variables (upper-case names).
bool reglage_secret(std::string_view cle);

// The last four non-blank lines of stderr (of stdout when stderr is blank), trimmed and joined with " · ",
// at most 400 characters.
std::string resumer_sortie(const SortieCli& sortie);

// Every occurrence of `secret` in `texte` replaced by a mark.
std::string masquer(std::string texte, std::string_view secret);

}  // namespace qel::outil
