#pragma once
// The one HTTP layer of the program. Every request goes through an engine (`Moteur`): a libcurl multi handle
// driven by a thread of its own, so a long transfer or an endless stream holds none of the runtime's threads.
// Every reply has a size cap and every request a connect limit; the caller can stop a transfer at any time and
// the end of the process stops them all. Nothing goes through a proxy and no redirect is followed unless the
// request asks for it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "lib/erreur.h"
#include "lib/jeton.h"
#include "lib/runtime.h"

namespace qel::http {

using EnTete = std::pair<std::string, std::string>;

enum class Mandataire {
  aucun,          // never a proxy, whatever the environment says
  environnement,  // libcurl's variables (https_proxy, no_proxy…); 127.0.0.1, ::1 and localhost always direct
};

struct Requete {
  std::string methode = "GET";
  std::string url;
  // Sent as given; a name or value with a control character (or a name with ':') refuses the request.
  std::vector<EnTete> entetes;
  // The body sent (its Content-Type goes in `entetes`); POST, PUT and PATCH send an empty one when none.
  std::optional<std::string> corps;

  std::chrono::milliseconds connexion{10'000};
  // The whole exchange, body included. None for a stream: only its stop or a failure ends it.
  std::optional<std::chrono::milliseconds> totale = std::chrono::milliseconds(30'000);
  // Fails the transfer (Panne::delai) when fewer than `debit_min` bytes a second came over this long: for a large
  // download that needs no total limit but must not hang on a dead or trickling link.
  std::optional<std::chrono::seconds> sans_progres;
  size_t debit_min = 1;
  // Bytes of the reply's body, streamed or not (after decompression): past it the transfer stops and fails.
  size_t corps_max = 8u << 20;
  // When set, a reply outside 200-299 keeps only this many bytes of its body and the transfer ends there: the
  // explanation of a refusal never needs more, and the rest is never read.
  std::optional<size_t> corps_refus_max;

  // The path is sent as written: libcurl otherwise squashes "/./" and "/../", and an id ".." would reach
  // another endpoint.
  bool chemin_tel_quel = false;

  std::string protocoles = "http,https";
  // Followed up to this many; 0: a redirect is the reply. An https request is never redirected elsewhere.
  int redirections = 0;
  Mandataire mandataire = Mandataire::aucun;
  std::string agent_utilisateur;  // User-Agent; none when empty
  bool compression = false;       // Accept-Encoding of every format libcurl decodes
  // A final status from 400 on ends the transfer at its headers, as an `Echec` of kind `statut`.
  bool refuser_erreurs = false;
  // The connection must end on this computer (127.0.0.0/8 or ::1): checked before anything is sent.
  bool pair_local = false;
  // The connection must end on a private, VPN or loopback address (`ip_privee`): a key sent over plain http
  // never reaches a public address, even when a name moved since it was checked.
  bool pair_prive = false;
  // Trusts the test authority QEL_DESKTOP_TEST_CA, only for an https address on 127.0.0.1 or localhost and
  // a peer on this computer.
  bool autorite_test = false;
  // PEM certificates trusted besides the system's authorities (they are added, not put in their place).
  std::optional<std::string> racine_en_plus;

  // Cancelling it ends the transfer at once, wherever it is; one token may stop several transfers.
  std::optional<Jeton> annulation;
  // When set, the body of a 2xx reply goes here piece by piece as it arrives, instead of into `corps`; any
  // other reply is still read whole (its body is the refusal's explanation). Called on the engine's thread:
  // it must return quickly and never wait for another transfer.
  std::function<void(std::string_view morceau)> flux;
  // With `flux`: the headers of a 2xx reply, before its first piece (same thread and rules as `flux`).
  std::function<void(const std::vector<EnTete>& entetes)> sur_entetes;
};

struct Reponse {
  uint16_t statut = 0;
  std::string corps;            // empty when streamed to `Requete::flux`
  std::vector<EnTete> entetes;  // of the final reply, names in lower case, values trimmed
  std::string adresse_pair;     // IP address of the peer that sent the reply
};

enum class Panne {
  requete_invalide,  // never sent: a bad header or address
  resolution,        // the host name has no address
  connexion,         // no connection (refused, unreachable)
  delai,             // a time limit passed
  securite,          // TLS: handshake or certificate
  trop_volumineux,   // the body passed `corps_max`
  statut,            // `refuser_erreurs` and a status from 400 on
  pair_refuse,       // `pair_local` and a peer elsewhere
  pair_public,       // `pair_prive` and a peer outside the private ranges
  annulee,           // the caller's stop
  fermeture,         // the engine (the process) is closing
  transfert,         // any other failure of the exchange
};

// A request that got no usable reply.
struct Echec {
  Panne panne = Panne::transfert;
  std::string hote;            // "host:port" of the address, for messages
  std::string detail;          // what went wrong: libcurl's own message (English, for logs), or ours
  std::string resume;          // the short French text of libcurl's code, or the same as `detail`: for messages
  uint16_t statut = 0;         // the final status already received, if any
  bool pendant_corps = false;  // the failure came while reading the body of an accepted reply
  bool connecte = false;       // a connection to the server was made first (it took it, then failed or was silent)
  int erreur_os = 0;           // errno of a failed connection

  // The failure in French, for the user.
  Erreur erreur() const;
};

using Issue = std::variant<Reponse, Echec>;

// The engine: one thread driving every transfer handed to it.
class Moteur {
 public:
  Moteur();
  // Closes (`fermer`), then waits for the thread.
  ~Moteur();
  Moteur(const Moteur&) = delete;
  Moteur& operator=(const Moteur&) = delete;

  // Takes a request; `fin` is called exactly once with its outcome, on the engine's thread (or on the
  // caller's, when the engine is already closed).
  void soumettre(Requete requete, std::function<void(Issue)> fin);
  // Every transfer under way and every later one ends with Panne::fermeture. Waits up to `attente` for the
  // thread to leave libcurl (never when called from that thread).
  void fermer(std::chrono::milliseconds attente = std::chrono::milliseconds(1000));

  struct Etat;

 private:
  std::shared_ptr<Etat> etat_;
  std::thread fil_;
};

// The process's engine, closed when the process exits.
Moteur& moteur_commun();

// From a coroutine: the reply or the failure. Cancelling the awaiting operation (an awaitable operator, a
// cancellation slot) stops the transfer like its `annulation` token.
awaitable<Issue> transferer(Requete requete, Moteur& moteur = moteur_commun());
// The same, the failure as its French `Erreur`.
awaitable<Resultat<Reponse>> envoyer(Requete requete, Moteur& moteur = moteur_commun());

}  // namespace qel::http
