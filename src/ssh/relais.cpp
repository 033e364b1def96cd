// The relays of one connection: local connections carried over direct-tcpip channels, and the tunnel's listener
// while this connection accepts on it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>

#include "ssh/connexion.h"

namespace qel::ssh {

namespace {

ConnexionLocale connexion_locale(Descripteur fd, const sockaddr_storage& pair) {
  char texte[INET6_ADDRSTRLEN] = "127.0.0.1";
  uint16_t port = 0;
  if (pair.ss_family == AF_INET) {
    auto& a = reinterpret_cast<const sockaddr_in&>(pair);
    inet_ntop(AF_INET, &a.sin_addr, texte, sizeof texte);
    port = ntohs(a.sin_port);
  } else if (pair.ss_family == AF_INET6) {
    auto& a = reinterpret_cast<const sockaddr_in6&>(pair);
    inet_ntop(AF_INET6, &a.sin6_addr, texte, sizeof texte);
    port = ntohs(a.sin6_port);
  }
  return ConnexionLocale{std::move(fd), texte, port};
}

}  // namespace

void Relais::echouer(std::string texte) {
  // Told before the local end is closed: whoever sees that end can read why.
  if (sur_echec && *sur_echec) (*sur_echec)(texte);
  if (reponse) reponse->donner(Erreur(std::move(texte)));
  reponse.reset();
  fini = true;
}

bool Relais::envoyer_local(const void* octets, size_t n, size_t& envoye) {
  envoye = 0;
  ssize_t rc = send(local.get(), octets, n, MSG_NOSIGNAL);
  if (rc < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      bloque = errno != EINTR;
      return true;
    }
    return false;
  }
  envoye = static_cast<size_t>(rc);
  // A short write means the socket's buffer is full: asking again before poll says so would only fail.
  if (envoye < n) bloque = true;
  return true;
}

int Relais::recevoir(ssh_session, ssh_channel, void* donnees, uint32_t taille, int flux_erreurs, void* moi) {
  auto& r = *static_cast<Relais*>(moi);
  // A forwarded connection has no second stream, and a relay that ended takes nothing: dropped, so that it
  // does not hold the window.
  if (flux_erreurs || r.fini || r.erreur_locale) return static_cast<int>(taille);
  if (r.bloque || r.vers_local_debut < r.vers_local_fin) {
    r.dans_canal = taille;
    return 0;
  }
  size_t envoye = 0;
  if (!r.envoyer_local(donnees, taille, envoye)) {
    r.erreur_locale = true;
    r.dans_canal = 0;
    return static_cast<int>(taille);
  }
  r.dans_canal = taille - envoye;
  return static_cast<int>(envoye);
}

bool Relais::attacher(ssh_channel c) {
  canal = c;
  rappels.userdata = this;
  rappels.channel_data_function = &Relais::recevoir;
  ssh_callbacks_init(&rappels);
  return ssh_set_channel_callbacks(canal, &rappels) == SSH_OK;
}

Relais::~Relais() {
  if (canal) {
    // The channel may outlive this relay in libssh (until the server's close arrives): it must not call back.
    ssh_remove_channel_callbacks(canal, &rappels);
    if (ouvert && !ssh_channel_is_closed(canal)) ssh_channel_close(canal);
    ssh_channel_free(canal);
  }
}

void rendre_ecoute(std::unique_ptr<Ecoute> e, Resultat<std::vector<ConnexionLocale>> r) {
  auto reponse = std::move(e->reponse);
  e.reset();
  reponse->donner(std::move(r));
}

std::unique_ptr<Relais> nouveau_relais(ConnexionLocale local, uint16_t port_api) {
  auto r = std::make_unique<Relais>();
  r->local = std::move(local.fd);
  r->origine = std::move(local.origine);
  r->port_origine = local.port_origine;
  r->port_api = port_api;
  r->limite = Horloge::now() + DELAI_CANAL;
  int drapeaux = fcntl(r->local.get(), F_GETFL);
  fcntl(r->local.get(), F_SETFL, drapeaux | O_NONBLOCK);
  int un = 1;
  setsockopt(r->local.get(), IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
  return r;
}

namespace {

// What one direction of a relay did in a pass: nothing, moved bytes, or ended the relay.
enum class Pas { immobile, bouge, fini };

Pas relais_fini(Relais& r) {
  r.fini = true;
  return Pas::fini;
}

// Local side towards the channel, as far as the channel's window allows; the local side's end, once its bytes are
// all sent, is passed on as the channel's.
Pas porter_vers_canal(Relais& r) {
  bool bouge = false;
  if (r.vers_canal_debut == r.vers_canal_fin && !r.fin_local && r.lisible) {
    uint32_t fenetre = ssh_channel_window_size(r.canal);
    if (fenetre > 0) {
      size_t voulu = std::min<size_t>(TAILLE_TAMPON, fenetre);
      ssize_t n = recv(r.local.get(), r.vers_canal, voulu, 0);
      if (n > 0) {
        r.vers_canal_debut = 0;
        r.vers_canal_fin = static_cast<size_t>(n);
        // Less than asked: the socket had no more, and poll tells when it has.
        if (static_cast<size_t>(n) < voulu) r.lisible = false;
        bouge = true;
      } else if (n == 0) {
        r.fin_local = true;
        bouge = true;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        r.lisible = false;
      } else if (errno != EINTR) {
        return relais_fini(r);
      }
    }
  }
  if (r.vers_canal_debut < r.vers_canal_fin) {
    uint32_t fenetre = ssh_channel_window_size(r.canal);
    if (fenetre > 0) {
      int n = ssh_channel_write(r.canal, r.vers_canal + r.vers_canal_debut,
                                std::min<uint32_t>(fenetre, r.vers_canal_fin - r.vers_canal_debut));
      if (n < 0) return relais_fini(r);
      r.vers_canal_debut += static_cast<size_t>(n);
      bouge = bouge || n > 0;
    }
  }
  if (r.fin_local && r.vers_canal_debut == r.vers_canal_fin && !r.eof_envoye) {
    ssh_channel_send_eof(r.canal);
    r.eof_envoye = true;
    bouge = true;
  }
  return bouge ? Pas::bouge : Pas::immobile;
}

// Channel towards the local side: most bytes went straight from libssh's callback; these are the ones the local
// side could not take then. libssh's buffer is read only while it holds some, since reading it empty would make
// libssh poll and read the session's socket.
Pas porter_vers_local(Relais& r) {
  bool bouge = false;
  if (r.vers_local_debut == r.vers_local_fin && r.dans_canal > 0 && !r.bloque) {
    int n = ssh_channel_read_nonblocking(r.canal, r.vers_local, std::min(TAILLE_TAMPON, r.dans_canal), 0);
    if (n > 0) {
      r.dans_canal -= std::min(r.dans_canal, static_cast<size_t>(n));
      r.vers_local_debut = 0;
      r.vers_local_fin = static_cast<size_t>(n);
      bouge = true;
    } else if (n < 0) {
      return relais_fini(r);
    }
  }
  if (r.vers_local_debut < r.vers_local_fin && !r.bloque) {
    size_t envoye = 0;
    if (!r.envoyer_local(r.vers_local + r.vers_local_debut, r.vers_local_fin - r.vers_local_debut, envoye))
      return relais_fini(r);
    r.vers_local_debut += envoye;
    bouge = bouge || envoye > 0;
  }
  return bouge ? Pas::bouge : Pas::immobile;
}

// The channel's end, once all it carried reached the local side, is passed on as the local side's; the relay
// ends when both sides are closed. True when something changed.
bool fermer_a_la_fin(Relais& r) {
  bool bouge = false;
  if (!r.fin_canal && r.dans_canal == 0 && r.vers_local_debut == r.vers_local_fin &&
      (ssh_channel_is_eof(r.canal) || ssh_channel_is_closed(r.canal))) {
    r.fin_canal = true;
    bouge = true;
  }
  if (r.fin_canal && r.vers_local_debut == r.vers_local_fin && !r.local_clos_ecriture) {
    shutdown(r.local.get(), SHUT_WR);
    r.local_clos_ecriture = true;
    bouge = true;
  }
  if ((r.eof_envoye && r.local_clos_ecriture) || (ssh_channel_is_closed(r.canal) && r.local_clos_ecriture))
    r.fini = true;
  return bouge;
}

}  // namespace

// Moves bytes of one relay as far as they go without waiting, once its channel is open; true when anything
// moved.
bool ConnexionSsh::Interne::avancer(Relais& r) {
  if (r.fini) return false;
  if (!r.ouvert) {
    int rc = ssh_channel_open_forward(r.canal, "127.0.0.1", r.port_api, r.origine.c_str(), r.port_origine);
    if (rc == SSH_AGAIN) {
      if (Horloge::now() >= r.limite) r.echouer(textes::delai_depasse(cible.hote));
      return false;
    }
    if (rc != SSH_OK) {
      // The session itself ended: the connection stays for the next session (see `terminer`).
      if (!connectee()) return false;
      r.echouer(textes::tunnel_refuse(raison_canal_refuse(ssh_get_error(s))));
      return true;
    }
    r.ouvert = true;
    if (r.reponse) r.reponse->donner(Vide());
    r.reponse.reset();
  }

  if (r.erreur_locale) {
    r.fini = true;
    return true;
  }
  const Pas canal = porter_vers_canal(r);
  if (canal == Pas::fini) return true;
  const Pas local = porter_vers_local(r);
  if (local == Pas::fini) return true;
  const bool fin = fermer_a_la_fin(r);
  return canal == Pas::bouge || local == Pas::bouge || fin;
}

// Takes every connection waiting on the tunnel's listener; each becomes a relay of this loop at once, so the
// request is carried without any other thread waking up.
void ConnexionSsh::Interne::accepter() {
  if (!ecoute || !ecoute->prete || Horloge::now() < ecoute->reprise || !connectee()) return;
  for (;;) {
    sockaddr_storage pair{};
    socklen_t taille = sizeof pair;
    Descripteur fd(
        accept4(ecoute->fd.get(), reinterpret_cast<sockaddr*>(&pair), &taille, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      ecoute->prete = false;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors, say: the listener stays readable, so rest, longer each time, instead of spinning.
      ecoute->pause = ecoute->pause.count() ? std::min(ecoute->pause * 2, PAUSE_ACCEPTATION_MAX)
                                            : std::chrono::milliseconds(PAUSE_ACCEPTATION_MIN);
      ecoute->reprise = Horloge::now() + ecoute->pause;
      return;
    }
    ecoute->pause = std::chrono::milliseconds{0};
    auto r = nouveau_relais(connexion_locale(std::move(fd), pair), ecoute->port_api);
    r->sur_echec = ecoute->sur_echec;
    ajouter(std::move(r));
  }
}

void ConnexionSsh::Interne::ajouter(std::unique_ptr<Relais> r) {
  ssh_channel canal = ssh_channel_new(s);
  if (!canal) {
    r->echouer(textes::tunnel_refuse(ssh_get_error(s)));
    return;
  }
  if (!r->attacher(canal)) {
    r->echouer(textes::tunnel_refuse("out of memory"));
    return;
  }
  relais.push_back(std::move(r));
}

// Gives the listener back to the tunnel, with the connections accepted here whose channel never opened.
void ConnexionSsh::Interne::lacher_ecoute(std::vector<ConnexionLocale> rendues) {
  if (ecoute) rendre_ecoute(std::move(ecoute), std::move(rendues));
}

}  // namespace qel::ssh
