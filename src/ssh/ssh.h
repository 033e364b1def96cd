#pragma once
// The SSH engine: one authenticated session to the user's server, its host-key check and its login. Everything
// the engine needs comes in as values (target, accepted fingerprints, secrets); it writes nothing to disk.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/jeton.h"
#include "lib/runtime.h"
#include "lib/systeme.h"

namespace qel::ssh {

struct CibleSsh {
  std::string utilisateur;
  std::string hote;  // a name, an IPv4 address, or an IPv6 address without brackets
  uint16_t port = 22;

  bool operator==(const CibleSsh&) const = default;
};

// "user@host", the host between brackets when it is an IPv6 address, then ":port" unless the port is 22.
std::string libelle_ssh(const CibleSsh& cible);

// The secrets offered to authentication: the password, and the passphrase known for each key file (by path).
struct SecretsSsh {
  std::optional<std::string> mot_de_passe;
  std::map<std::string, std::string> phrases;
};

// The key file named in the passphrase obstacle: the first one met that a known passphrase did not open
// (`refusee`) or that needs one nobody gave.
struct CleAPhrase {
  std::string chemin;
  bool refusee = false;
};

// What the user must resolve before the next attempt: the fingerprint to confirm, a password (`refuse`: a known
// one was refused) or a key file's passphrase (`refusee`: a known one did not open it), as the page gets it.
using qel::ObstacleConnexion;

class ConnexionSsh;

// After an accept error, the tunnel's listener rests this long, doubling up to the maximum: accepting keeps
// failing while the process is out of descriptors, and must not spin.
inline constexpr std::chrono::milliseconds PAUSE_ACCEPTATION_MIN{50};
inline constexpr std::chrono::milliseconds PAUSE_ACCEPTATION_MAX{1000};

// A connection accepted on the tunnel's listener, with its peer's address (the channel's originator).
struct ConnexionLocale {
  Descripteur fd;
  std::string origine;
  uint16_t port_origine = 0;
};

// An authenticated session. The connection stays up until it is disconnected, closed by the server or the
// network, or released by its last holder.
struct SessionSsh {
  std::string empreinte_vue;  // "SHA256:…" of the host key seen in this handshake
  std::shared_ptr<ConnexionSsh> client;
};

using IssueSession = std::variant<SessionSsh, ObstacleConnexion>;

// Connects, checks the host key against `empreintes` (or, when it is empty, the user's known_hosts) before
// anything secret is sent, then logs in. Never retries by itself.
awaitable<Resultat<IssueSession>> ouvrir_session_ssh(CibleSsh cible, std::vector<std::string> empreintes,
                                                     SecretsSsh secrets);

// What a command run on the server gave. Each output keeps its first `TAILLE_MAX_SORTIE` bytes only.
inline constexpr size_t TAILLE_MAX_SORTIE = 1 << 20;
struct SortieCommande {
  std::string sortie;
  std::string erreurs;
  std::optional<int> statut;  // none when it ended without an exit status (killed by a signal)
  bool expiree = false;       // the time given ran out before the channel closed
};

// Runs `commande` in a session channel of `session` and gathers its outputs until the channel closes or
// `delai` (counted once the command was sent) passes. Error: the SSH library's text when the channel cannot be
// opened or the command not sent.
awaitable<Resultat<SortieCommande>> executer_commande(const SessionSsh& session, std::string commande,
                                                      std::chrono::milliseconds delai);

// Sends the disconnect message and closes the connection; never fails.
awaitable<void> deconnecter_ssh(const SessionSsh& session);

// Fingerprints compared as OpenSSH users write them: blanks around, the "SHA256:" prefix and the base64
// padding do not count; an entry that is empty once normalised equals nothing.
bool empreintes_egales(std::string_view a, std::string_view b);

// A French phrase for a connection failure's (English) text; an unknown text is given back unchanged.
std::string message_erreur_connexion(std::string_view texte);

// A French phrase for the refusal of a channel or of a command in it, from the library's text, which quotes the
// server's reason: none of that reason is kept.
std::string raison_canal_refuse(std::string_view texte);

// The default private key files that exist as regular files, in the order they are tried.
std::vector<std::string> cles_par_defaut();

// --- Pieces exposed for their tests ---

// `ouvrir_session_ssh` with the keepalive interval given (20 s otherwise; the connection is closed after three
// unanswered), so that a test sees a silent server dropped within seconds.
awaitable<Resultat<IssueSession>> ouvrir_session_ssh(CibleSsh cible, std::vector<std::string> empreintes,
                                                     SecretsSsh secrets, std::chrono::milliseconds keepalive);

// "SHA256:" and the unpadded base64 of the SHA-256 of a key blob.
std::string empreinte_blob(const std::vector<uint8_t>& blob);

enum class VerdictCle { connue, inconnue, changee };

// The verdict of an OpenSSH known_hosts file's content for the key `blob` of type `type` (its SSH name,
// "ssh-ed25519") presented by `nom` (the host, or "[host]:port" for a port other than 22).
VerdictCle verdict_known_hosts(std::string_view contenu, std::string_view nom, std::string_view type,
                               const std::vector<uint8_t>& blob);

// The name a host is looked up under in known_hosts.
std::string nom_known_hosts(std::string_view hote, uint16_t port);

// The fixed English text of a connection error number: the window runs under the desktop's locale, where the
// system's own texts would no longer say "refused".
std::string texte_errno_connexion(int numero);

// The user's home folder: HOME when set and not empty, else the account database's; none when neither is known.
std::optional<std::string> dossier_personnel();

// Verbatim texts shown to the user.
namespace textes {
std::string delai_depasse(std::string_view hote);
std::string identite_changee(std::string_view hote, std::string_view empreinte);
std::string injoignable(std::string_view libelle, std::string_view phrase);
std::string commande_refusee(std::string_view detail);
std::string tunnel_refuse(std::string_view detail);
// Whether a tunnel's failure is the server's refusal to forward at all (its settings forbid it), which no pairing
// mends: told as such. Any other refusal of the channel (nothing listening on the API's port there) is not.
bool tunnel_interdit(std::string_view texte_tunnel);
inline constexpr const char* INTERVENTION =
    "La reconnexion SSH demande votre intervention : reconnectez le serveur dans les Réglages.";
}  // namespace textes

// At the process's exit: every SSH connection still open is asked to end (its disconnect message sent) and its
// thread is waited for, up to `delai`. The SSH library tears its cryptography down when the process exits, and
// a connection's thread still running then would crash the process on its way out.
void arreter_connexions_ssh(std::chrono::milliseconds delai);

// The owner of one SSH connection: a thread of its own runs a non-blocking loop over the session and every
// channel it relays, since a libssh session may only be used by one thread at a time. A relay costs no thread.
class ConnexionSsh {
 public:
  ConnexionSsh(const ConnexionSsh&) = delete;
  ConnexionSsh& operator=(const ConnexionSsh&) = delete;
  ~ConnexionSsh();

  // True once the server or the network closed the connection, or it was disconnected.
  bool fermee() const;

  // Opens a direct-tcpip channel to 127.0.0.1:`port_api` on the server, then copies bytes both ways between it
  // and `local` until both directions have ended. Answers once the channel is open (or refused: the text to
  // show); the copying goes on in the owner's loop.
  // `sur_echec`, when given, also gets the refusal's text, on the owner's thread, before the local end is closed.
  awaitable<Vide> relayer(ConnexionLocale local, uint16_t port_api,
                          std::shared_ptr<const std::function<void(std::string)>> sur_echec = nullptr);

  // Accepts on the listening socket `ecoute` and relays every connection itself, so that a request never leaves
  // the owner's thread, until the connection ends or `arret` is cancelled. The owner works on a duplicate of the
  // socket, closed before this returns. `sur_echec` gets the text of a channel that could not be opened, on the
  // owner's thread. Gives back the connections accepted but not yet carried when the connection ended (the
  // next session carries them); an error when the owner cannot take the socket.
  awaitable<Resultat<std::vector<ConnexionLocale>>> ecouter(
      int ecoute, uint16_t port_api, std::shared_ptr<const std::function<void(std::string)>> sur_echec, Jeton arret);

  awaitable<Resultat<SortieCommande>> executer(std::string commande, std::chrono::milliseconds delai);

  // Sends the disconnect message and ends the loop; every relay is closed.
  awaitable<void> deconnecter();

  struct Interne;

 private:
  friend awaitable<Resultat<IssueSession>> ouvrir_session_ssh(CibleSsh, std::vector<std::string>, SecretsSsh,
                                                              std::chrono::milliseconds);
  explicit ConnexionSsh(std::unique_ptr<Interne> i);
  static std::shared_ptr<ConnexionSsh> demarrer(CibleSsh cible, std::vector<std::string> empreintes, SecretsSsh secrets,
                                                std::chrono::milliseconds keepalive);
  std::unique_ptr<Interne> i_;
};

}  // namespace qel::ssh
