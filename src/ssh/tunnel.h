#pragma once
// The tunnel that carries the remote gateway's API: a listener on this computer's 127.0.0.1 whose every
// connection goes over the SSH session as a direct-tcpip channel to the gateway's port on the server, the
// session being re-opened by the first connection that finds it lost.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/erreur.h"
#include "lib/jeton.h"
#include "lib/runtime.h"
#include "ssh/ssh.h"

namespace qel::ssh {

// The last failure of a relay, kept for the status display until a re-opened session clears it.
struct ErreurTunnel {
  std::mutex m;
  std::optional<std::string> texte;

  void ecrire(std::optional<std::string> t) {
    std::lock_guard l(m);
    texte = std::move(t);
  }
  std::optional<std::string> lire() {
    std::lock_guard l(m);
    return texte;
  }
};

// The accept task. It stops when aborted, and also when the last handle to it goes, so that a liaison that is
// replaced and dropped never keeps its listener and session.
class TacheTunnel {
 public:
  struct Etat {
    Jeton arret = jeton_racine().enfant();
    Signal fini{true};
  };
  TacheTunnel() : etat_(std::make_shared<Etat>()) {}
  TacheTunnel(const TacheTunnel&) = delete;
  TacheTunnel& operator=(const TacheTunnel&) = delete;
  ~TacheTunnel() { etat_->arret.annuler(); }

  void abandonner() { etat_->arret.annuler(); }
  // Waits until the listener is closed.
  awaitable<void> attendre_fin() { co_await etat_->fini.attendre(); }
  const std::shared_ptr<Etat>& etat() const { return etat_; }

 private:
  std::shared_ptr<Etat> etat_;
};

using EmplacementSession = Verrouille<std::shared_ptr<SessionSsh>>;

struct LiaisonSsh {
  std::shared_ptr<EmplacementSession> session;
  std::shared_ptr<TacheTunnel> tache_tunnel;
  std::shared_ptr<ErreurTunnel> erreur_tunnel;
  uint16_t port_local = 0;
};

// Listens on 127.0.0.1 (a port the system picks) and starts the accept task; `session` fills the slot.
Resultat<LiaisonSsh> ouvrir_tunnel(CibleSsh cible, std::vector<std::string> empreintes, SecretsSsh secrets,
                                   SessionSsh session, uint16_t port_api);

// Stops accepting (the port refuses connections once this returns) and disconnects the session; never fails.
awaitable<void> fermer_session_ssh(const LiaisonSsh& liaison);

}  // namespace qel::ssh
