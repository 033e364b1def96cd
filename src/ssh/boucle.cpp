// The owner thread of one connection: establishment, then the non-blocking loop that carries every relay and
// command of the session, then the end.
#include <libssh/server.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>

#include "ssh/connexion.h"

namespace qel::ssh {

namespace {

// libssh's read size (MAX_BUF_SIZE, fixed when it is built), and how many reads one pass of the loop makes at most.
constexpr uint64_t LECTURE_LIBSSH = 4096;
constexpr int LECTURES_PAR_PASSE = 64;
// What the server sends at one wake-up below this is taken for a reply rather than part of a bulk transfer.
constexpr uint64_t REPONSE_COURTE = 16 * 1024;

}  // namespace

void ConnexionSsh::Interne::executer() {
  auto issue = etablir();
  bool etablie = std::holds_alternative<std::string>(issue);
  if (etablie) {
    ev = ssh_event_new();
    if (!ev || ssh_event_add_session(ev, s) != SSH_OK) {
      issue = echec("out of memory");
      etablie = false;
    }
  }
  if (!etablie) {
    terminer();
    etablissement->donner(std::move(issue));
    return;
  }
  etablissement->donner(std::move(issue));
  en_service = true;
  boucle();
  terminer();
}

// Ends the connection: no demand is taken any more, the pending ones are answered, relays close their channels
// and local ends, and the session goes (with the disconnect message when one was asked for).
void ConnexionSsh::Interne::terminer() {
  std::deque<Demande> restantes;
  {
    std::lock_guard l(m);
    termine = true;
    // Set under the lock: a tunnel told that this connection no longer listens sees it closed.
    fermee = true;
    restantes.swap(demandes);
  }
  // Connections accepted here whose channel never opened go back to the tunnel, for the next session.
  std::vector<ConnexionLocale> rendues;
  for (auto& r : relais) {
    if (r->ouvert || r->fini) continue;
    if (r->reponse)
      r->reponse->donner(Erreur(textes::tunnel_refuse("the SSH connection is closed")));
    else if (ecoute)
      rendues.push_back(ConnexionLocale{std::move(r->local), r->origine, r->port_origine});
  }
  relais.clear();
  lacher_ecoute(std::move(rendues));
  for (auto& c : commandes)
    if (!c->fini) c->repondre(Erreur("the SSH connection is closed"));
  commandes.clear();
  for (auto& d : restantes) {
    if (d.relais) d.relais->reponse->donner(Erreur(textes::tunnel_refuse("the SSH connection is closed")));
    if (d.commande) d.commande->repondre(Erreur("the SSH connection is closed"));
    if (d.ecoute) rendre_ecoute(std::move(d.ecoute), std::vector<ConnexionLocale>{});
    if (d.deconnexion) {
      if (!deconnexion_demandee)
        deconnexion_demandee = d.deconnexion;
      else
        d.deconnexion->donner(true);
    }
  }
  if (s && en_service && ssh_is_connected(s)) {
    // libssh writes a packet only once its own poll has seen the socket writable since its last write, and the
    // disconnect closes the socket right after queueing its message: let it see that first, or the message is
    // lost whenever anything was written after the loop's last pass.
    if (ev) ssh_event_dopoll(ev, 100);
    // libssh 0.10 writes the message itself, with no way to shape it: reason 11 (by application), its own
    // description ("Bye Bye" unless a non-empty one is set) and an empty language tag; its packet functions
    // are not exported, so no other disconnect message can be sent.
    ssh_disconnect(s);
  }
  if (ev) {
    ssh_event_remove_session(ev, s);
    ssh_event_free(ev);
    ev = nullptr;
  }
  if (s) {
    ssh_free(s);
    s = nullptr;
  }
  prise.rendre();
  if (deconnexion_demandee) deconnexion_demandee->donner(true);
}

// One pass: the demands handed over, what the session read, every relay and command moved as far as it goes, the
// keepalive, then a wait for the next event.
void ConnexionSsh::Interne::boucle() {
  Veille v;
  while (!arret.annule()) {
    prendre_demandes();
    if (deconnexion_demandee) return;
    if (v.session_prete) {
      v.session_prete = false;
      lire_session();
    }
    accepter();
    const bool encore = faire_avancer();
    if (!connectee()) return;
    const auto maintenant = Horloge::now();
    if (!garder_en_vie(v, maintenant)) return;
    attendre_evenements(v, maintenant, encore);
  }
}

// The demands the tasks handed over, taken under the lock: relays, the tunnel's listener and its release,
// commands, the disconnect.
void ConnexionSsh::Interne::prendre_demandes() {
  std::lock_guard l(m);
  while (!demandes.empty()) {
    auto d = std::move(demandes.front());
    demandes.pop_front();
    if (d.relais) ajouter(std::move(d.relais));
    if (d.ecoute) {
      // One tunnel per session: a second listener is refused and its tunnel accepts by itself.
      if (ecoute)
        rendre_ecoute(std::move(d.ecoute), Erreur("the SSH connection already carries a tunnel"));
      else
        ecoute = std::move(d.ecoute);
    }
    if (d.fin_ecoute && ecoute && ecoute->reponse.get() == d.fin_ecoute) lacher_ecoute({});
    if (d.commande) {
      d.commande->canal = ssh_channel_new(s);
      if (!d.commande->canal) {
        d.commande->repondre(Erreur(ssh_get_error(s)));
        continue;
      }
      commandes.push_back(std::move(d.commande));
    }
    if (d.deconnexion) deconnexion_demandee = d.deconnexion;
  }
}

// What the session's socket holds, read through libssh (each packet goes to its relay on the way).
void ConnexionSsh::Interne::lire_session() {
  auto avant = octets.in_bytes;
  pomper();
  auto lus = octets.in_bytes - avant;
  // A short answer from the server is acknowledged at once: the kernel would otherwise hold the
  // acknowledgement up to 40 ms, and a server whose small writes wait for it (Nagle) would hold the answer to
  // a request as long. The kernel forgets the setting after a while, so it is set again each time. A bulk
  // transfer is acknowledged promptly by the kernel itself, and gains nothing but a call per wake-up.
  if (lus > 0 && lus < REPONSE_COURTE) {
    int un = 1;
    setsockopt(ssh_get_fd(s), IPPROTO_TCP, TCP_QUICKACK, &un, sizeof un);
  }
}

// Relays feed each other's progress through the one session (a window adjust read for one lets another write),
// so go round until a whole pass moves nothing; the finished ones go. True when the rounds stopped while still
// moving.
bool ConnexionSsh::Interne::faire_avancer() {
  bool encore = true;
  for (int tour = 0; tour < 64 && encore; ++tour) {
    encore = false;
    for (auto& r : relais) encore = avancer(*r) || encore;
    for (auto& c : commandes) encore = avancer(*c) || encore;
  }
  std::erase_if(relais, [](const auto& r) { return r->fini; });
  std::erase_if(commandes, [](const auto& c) { return c->fini; });
  return encore;
}

// Only what the server sends shows that it is alive; false once it left three keepalives unanswered.
bool ConnexionSsh::Interne::garder_en_vie(Veille& v, Horloge::time_point maintenant) {
  if (octets.in_bytes != v.recus) {
    v.recus = octets.in_bytes;
    v.dernier_recu = maintenant;
    v.keepalives = 0;
  }
  if (maintenant - v.dernier_recu >= intervalle_keepalive * (v.keepalives + 1)) {
    if (v.keepalives == KEEPALIVES_SANS_REPONSE) return false;
    // libssh keeps the server's answer to the last keepalive until the next call, which only collects it and
    // sends nothing: the second call sends. While one is still unanswered, neither call sends.
    ssh_send_keepalive(s);
    ssh_send_keepalive(s);
    ++v.keepalives;
  }
  return true;
}

// Waits on the wake-up descriptor, the session, the listener and the relays' local ends, until the next deadline
// (the keepalive, a listener's rest, a command's or a channel open's limit); no wait when `encore`.
void ConnexionSsh::Interne::attendre_evenements(Veille& v, Horloge::time_point maintenant, bool encore) {
  auto& attentes = v.attentes;
  attentes.clear();
  attentes.push_back({reveil.get(), POLLIN, 0});
  short session = POLLIN;
  if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) session |= POLLOUT;
  attentes.push_back({ssh_get_fd(s), session, 0});
  auto delai = std::chrono::duration_cast<std::chrono::milliseconds>(
      v.dernier_recu + intervalle_keepalive * (v.keepalives + 1) - maintenant);
  size_t i_ecoute = 0;  // 0: the listener is not polled (the wake-up descriptor is there)
  if (ecoute && maintenant >= ecoute->reprise) {
    i_ecoute = attentes.size();
    attentes.push_back({ecoute->fd.get(), POLLIN, 0});
  } else if (ecoute) {
    delai = std::min(delai, std::chrono::duration_cast<std::chrono::milliseconds>(ecoute->reprise - maintenant));
  }
  for (auto& c : commandes)
    delai = std::min(delai, std::chrono::duration_cast<std::chrono::milliseconds>(c->limite - maintenant));
  for (auto& r : relais) {
    r->i_attente = 0;
    if (!r->ouvert) {
      delai = std::min(delai, std::chrono::duration_cast<std::chrono::milliseconds>(r->limite - maintenant));
      continue;
    }
    short ev_local = 0;
    if (!r->lisible && r->vers_canal_debut == r->vers_canal_fin && !r->fin_local &&
        ssh_channel_window_size(r->canal) > 0)
      ev_local |= POLLIN;
    if (r->bloque) ev_local |= POLLOUT;
    // Nothing awaited: left out, as poll would report a hang-up at once, over and over.
    if (!ev_local) continue;
    r->i_attente = attentes.size();
    attentes.push_back({r->local.get(), ev_local, 0});
  }
  // The rounds stopped while still moving: look at the descriptors and come straight back.
  int attente = encore ? 0 : static_cast<int>(std::clamp<long>(delai.count() + 1, 0, 1000));
  int prets = poll(attentes.data(), attentes.size(), attente);
  if (i_ecoute) ecoute->prete = prets > 0 && attentes[i_ecoute].revents != 0;
  if (prets > 0) {
    if (attentes[0].revents & POLLIN) {
      uint64_t n;
      [[maybe_unused]] auto lu = read(reveil.get(), &n, sizeof n);
    }
    v.session_prete = attentes[1].revents != 0;
    for (auto& r : relais) {
      if (!r->i_attente) continue;
      auto ev_local = attentes[r->i_attente].revents;
      if (ev_local & (POLLIN | POLLHUP | POLLERR)) r->lisible = true;
      if (ev_local & (POLLOUT | POLLHUP | POLLERR)) r->bloque = false;
    }
  }
}

// libssh reads the session's socket at most 4 KiB at a time (its MAX_BUF_SIZE), once per poll of its own: a read
// that got the full 4 KiB is followed by another, as the socket likely holds more. Each packet completed on the
// way goes to its relay at once through the channel's callback. Bounded, so that accepting and the other
// direction get their turn.
void ConnexionSsh::Interne::pomper() {
  for (int i = 0; i < LECTURES_PAR_PASSE; ++i) {
    auto avant = octets.in_bytes;
    if (ssh_event_dopoll(ev, 0) == SSH_ERROR) return;
    if (octets.in_bytes - avant < LECTURE_LIBSSH) return;
  }
}

}  // namespace qel::ssh
