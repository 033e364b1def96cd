#pragma once
// The remote server connection as the rest of the program sees it: the record of serveur.json, its label,
// this computer's client name, and the live connection in the shared state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/chemins.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/jeton.h"
#include "lib/runtime.h"
#include "ssh/ssh.h"

namespace qel::distant {

// The SSH target and its label are the engine's, which sits below this module and names the server in its
// own messages.
using ssh::CibleSsh;
using ssh::libelle_ssh;

// The record of serveur.json: which gateway the program uses. It holds no secret.
struct Reglage {
  ModeConnexion mode = ModeConnexion::local;
  std::optional<CibleSsh> ssh;
  std::optional<uint16_t> port_api;
  std::optional<std::string> url;
  std::optional<std::string> version;
  std::vector<std::string> empreintes;
  std::optional<std::string> nom;

  bool operator==(const Reglage&) const = default;
};

// Never fails: a missing, unreadable or invalid file (any form the format does not allow) gives the default
// record, silently.
Reglage lire_serveur(const fs::path& dossier_app);
Reglage lire_serveur_texte(std::string_view contenu);
// The file's exact text: seven keys in order, two spaces of indentation, one final newline.
std::string texte_serveur(const Reglage& r);
// Creates the folder, then replaces serveur.json whole. Writers of the process go one at a time, so two
// connection commands never mix their records.
Vide ecrire_serveur(const fs::path& dossier_app, const Reglage& r);

// Whether the assistant runs on a remote server (over SSH or reached directly) rather than on this computer.
inline bool distant(const Reglage& r) { return r.mode != ModeConnexion::local; }
std::optional<std::string> libelle_serveur(const Reglage& r);
// "desktop:" and this computer's short host name, as a remote gateway knows it.
std::string nom_poste();
std::string nom_poste_depuis(std::string_view nom_hote);

// An SSH session with its tunnel, as the live connection holds it (built by the SSH engine). Destroying one
// without `fermer` must still stop its tunnel.
class Liaison {
 public:
  virtual ~Liaison() = default;
  // Stops the tunnel's accept task and disconnects the session; returns once done.
  virtual awaitable<void> fermer() = 0;
  // The tunnel's last failure to re-establish its session, if any.
  virtual std::optional<std::string> erreur_tunnel() = 0;
};

// The live remote connection: whether and where the recorded server is reached now. Never on disk.
struct ConnexionDistante {
  std::optional<std::string> url_base;
  std::optional<std::string> cle;
  std::optional<std::string> version_serveur;
  std::optional<std::string> derniere_erreur;
  std::unique_ptr<Liaison> liaison;
  bool trousseau_ok = false;
  bool joignable = false;

  // Requests may go out only with both.
  bool vivante() const { return url_base && cle; }
};

// Which gateway the page talks to, as a number that changes with the target and once with each start of this
// computer's gateway as the program sees it. A gateway may count its run and conversation ids from the start
// again when it restarts: ids mean something only within the generation that gave them.
class Generation {
 public:
  // Held by a command that starts this computer's gateway or changes the target, from before it acts until it
  // has shown its result: the first other gateway seen meanwhile is the one it announced, counted once.
  class Annonce {
   public:
    explicit Annonce(Generation& g) noexcept : g_(&g) {}
    Annonce(Annonce&& a) noexcept : g_(std::exchange(a.g_, nullptr)) {}
    Annonce(const Annonce&) = delete;
    Annonce& operator=(const Annonce&) = delete;
    Annonce& operator=(Annonce&&) = delete;
    ~Annonce() {
      if (g_) g_->conclure();
    }

   private:
    Generation* g_;
  };

  uint64_t actuelle() const noexcept { return n_.load(); }
  // The generation in use, and what its runs end with: the token is cancelled when another generation comes into
  // use, or when the gateway of this one is known gone (`perdre`).
  struct Instant {
    uint64_t numero;
    Jeton fin;
  };
  Instant instant() const;
  // This computer's gateway of generation `numero` ended or was stopped: its runs end now, if it is still the one
  // in use. A later run of the same generation (a gateway that answers again) gets a fresh token.
  void perdre(uint64_t numero);
  // A change the program makes (a start, a restart, another target): the generation moves before it acts, so that
  // no id of before is taken for an id of after, whatever the status shows meanwhile.
  [[nodiscard]] Annonce avancer();
  // Taken before a status snapshot reads anything: a look is counted only if no later one was counted first.
  uint64_t regarder() noexcept { return ++regards_; }
  // What the status shows now: `cible` names the target ("local <pid>" for this computer's gateway whose process
  // is known, "local" when none is). Another start is another process, or, for a gateway whose process is not
  // known, answering again after it did not. A stopped gateway, or a server that stops answering for a while,
  // keeps its generation: its ids stay its own.
  uint64_t observer(uint64_t regard, const std::string& cible, bool locale, bool vivante);

 private:
  void conclure();
  // Moves to the next generation; the caller holds m_. Gives the token of the one left, to cancel outside the lock.
  Jeton suivante();

  std::atomic<uint64_t> n_{1};
  std::atomic<uint64_t> regards_{0};
  mutable std::mutex m_;
  Jeton fin_ = jeton_racine().enfant();
  uint64_t dernier_regard_ = 0;
  std::optional<std::string> cible_;
  bool vivante_ = false;
  int annonces_ = 0;       // commands between their announcement and their result
  bool attendue_ = false;  // the generation moved for a gateway not seen yet
};

// The remote connection feature, one per process: the live connection behind its lock.
class Connexion : public Verrouille<ConnexionDistante> {
 public:
  explicit Connexion(Chemins c) : chemins(std::move(c)) {}
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;

  const Chemins chemins;
  Generation generation;
};

}  // namespace qel::distant
