#pragma once
// Pairing: what the desktop needs from the assistant on a server (the gateway's port and key, and the host keys
// to accept), from a code the user pasted or from the assistant's pairing command run over SSH.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/erreur.h"
#include "lib/runtime.h"
#include "ssh/ssh.h"

namespace qel::distant {

// The server's name and the assistant's version as stored and shown (`texte_affichable`): a name fits a line of
// the window, a version any real one.
inline constexpr size_t CARACTERES_MAX_NOM = 80;
inline constexpr size_t CARACTERES_MAX_VERSION = 64;

struct ContenuAppairage {
  std::string cle;
  std::vector<std::string> empreintes;
  std::optional<std::string> version;
  std::optional<std::string> nom;
  uint16_t port = 0;
};

// The command run on the server: the assistant on the login shell's path, else the user's own launcher.
inline constexpr const char* COMMANDE_APPAIRAGE =
    "sh -lc 'if command -v qel >/dev/null 2>&1; then exec qel appairer --json; else exec \"$HOME/.local/bin/qel\" "
    "appairer --json; fi'";

Resultat<ContenuAppairage> lire_contenu_appairage(std::string_view texte);
// A pasted code: the payload's JSON, or "qel-appairage:" and its URL-safe base64. White space anywhere is
// dropped first (copies break lines).
Resultat<ContenuAppairage> lire_code_appairage(std::string_view code);
// Runs the pairing command on the open session. The caller disconnects the session when this fails.
awaitable<Resultat<ContenuAppairage>> lancer_appairage_distant(const ssh::SessionSsh& session);
// The payload or the French text that the pairing command's outputs and status amount to.
Resultat<ContenuAppairage> lire_sortie_appairage(const ssh::SortieCommande& s);

}  // namespace qel::distant
