#pragma once
// The secrets of a remote connection: in the desktop's keyring (Secret Service) under the application's
// service and an account name, with a copy in memory for the rest of the run, so that a connection still
// works when the keyring refuses to store or to give back. No keyring failure is ever reported.
#include <optional>
#include <string>
#include <string_view>

#include "distant/connexion.h"
#include "lib/runtime.h"

namespace qel::distant {

// The keyring's value, else the in-memory copy, else nothing.
awaitable<std::optional<std::string>> lire_secret(std::string compte);
// True when the keyring stored it; the in-memory copy takes it whatever the keyring answered.
awaitable<bool> ecrire_secret(std::string compte, std::string secret);
// From the keyring (outcome ignored) and from the in-memory copy.
awaitable<void> effacer_secret(std::string compte);

// "api:" and the record's label ("api:" alone without one).
std::string compte_cle_api(const Reglage& r);
// "ssh-mot-de-passe:" and the target's label.
std::string compte_mot_de_passe(const CibleSsh& c);
// The text without white space at its ends; absent when nothing is left.
std::optional<std::string> texte_renseigne(const std::optional<std::string>& texte);

}  // namespace qel::distant
