#include "ssh/tunnel.h"

#include <fcntl.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <deque>

namespace qel::ssh {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

using SurEchec = std::shared_ptr<const std::function<void(std::string)>>;

ConnexionLocale connexion_locale(tcp::socket& local) {
  asio::error_code ec;
  auto pair = local.remote_endpoint(ec);
  ConnexionLocale c;
  c.origine = ec ? "127.0.0.1" : pair.address().to_string();
  c.port_origine = ec ? 0 : pair.port();
  c.fd = Descripteur(local.release(ec));
  return c;
}

// A refusal told to the tunnel's record. Built outside any coroutine: g++ 12 frees twice a closure owning a
// shared_ptr that lives in a coroutine frame.
SurEchec noter_dans(std::shared_ptr<ErreurTunnel> erreur) {
  return std::make_shared<const std::function<void(std::string)>>(
      [erreur = std::move(erreur)](std::string texte) { erreur->ecrire(std::move(texte)); });
}

// One local connection the accept task took itself: the session in the slot, or a new one opened under the
// slot's lock (so concurrent relays after a drop make one session), then a channel whose bytes the session's
// owner copies. `pris`: the slot's lock, when the accept task already holds it for this relay.
awaitable<void> relayer_tunnel(ConnexionLocale local, std::optional<EmplacementSession::Acces> pris,
                               std::shared_ptr<EmplacementSession> emplacement, std::shared_ptr<ErreurTunnel> erreur,
                               CibleSsh cible, std::vector<std::string> empreintes, SecretsSsh secrets,
                               uint16_t port_api) {
  if (!pris) pris.emplace(co_await emplacement->prendre());
  std::shared_ptr<SessionSsh> session;
  auto& acces = *pris;
  if (*acces && !(*acces)->client->fermee()) {
    session = *acces;
  } else {
    auto issue = co_await ouvrir_session_ssh(cible, empreintes, secrets);
    if (!issue) {
      erreur->ecrire(issue.erreur().texte);
      co_return;
    }
    if (std::holds_alternative<ObstacleConnexion>(*issue)) {
      erreur->ecrire(textes::INTERVENTION);
      co_return;
    }
    session = std::make_shared<SessionSsh>(std::get<SessionSsh>(std::move(*issue)));
    *acces = session;
    erreur->ecrire(std::nullopt);
  }
  pris.reset();
  auto r = co_await session->client->relayer(std::move(local), port_api, noter_dans(erreur));
  if (!r) erreur->ecrire(r.erreur().texte);
}

// Waits for one connection on the listener, here on the runtime, through an acceptor of its own over a duplicate
// of it: the listener stays out of the runtime's poller while a session's owner accepts on it. None when the
// tunnel stops, or after the pause that follows an accept error.
awaitable<std::optional<ConnexionLocale>> accepter_ici(int ecoute, TacheTunnel::Etat& tache,
                                                       std::chrono::milliseconds& pause) {
  asio::error_code ec;
  tcp::acceptor accepteur(runtime());
  // The duplicate leaves the runtime's poller before it is closed. Closing alone would leave its entry there: the
  // poller forgets a descriptor only once every copy of the listener is closed, so the next duplicate, given the
  // same number, would be refused as already registered. The descriptor stays ours until the acceptor takes it.
  struct Liberation {
    tcp::acceptor& a;
    ~Liberation() {
      if (!a.is_open()) return;
      asio::error_code e;
      Descripteur rendu(a.release(e));
    }
  } liberation{accepteur};
  if (Descripteur copie(fcntl(ecoute, F_DUPFD_CLOEXEC, 0)); copie) {
    accepteur.assign(tcp::v4(), copie.get(), ec);
    if (!ec) (void)copie.release();
  } else {
    ec = asio::error_code(errno, asio::system_category());
  }
  if (!ec) {
    auto accepte =
        co_await (accepteur.async_accept(asio::redirect_error(asio::use_awaitable, ec)) || tache.arret.attendre());
    if (accepte.index() == 1) co_return std::nullopt;
    if (!ec) {
      pause = std::chrono::milliseconds{0};
      co_return connexion_locale(std::get<0>(accepte));
    }
  }
  // Accepting keeps failing when the process is out of descriptors: pause, longer each time, never spin.
  pause = pause.count() ? std::min(pause * 2, PAUSE_ACCEPTATION_MAX) : PAUSE_ACCEPTATION_MIN;
  co_await (dormir(pause) || tache.arret.attendre());
  co_return std::nullopt;
}

// While the slot holds a live session, its owner accepts and relays on its own thread; the task only waits for
// that session to end. Without one, the task accepts here and the first connection re-opens the session.
awaitable<void> boucle_tunnel(Descripteur ecoute, std::shared_ptr<TacheTunnel::Etat> tache,
                              std::shared_ptr<EmplacementSession> emplacement, std::shared_ptr<ErreurTunnel> erreur,
                              SurEchec sur_echec, CibleSsh cible, std::vector<std::string> empreintes,
                              SecretsSsh secrets, uint16_t port_api) {
  std::chrono::milliseconds pause{0};
  std::deque<ConnexionLocale> en_attente;  // accepted, to be carried over the next session
  while (!tache->arret.annule()) {
    auto acces = co_await emplacement->prendre();  // waits while a relay re-opens the session
    if (*acces && !(*acces)->client->fermee()) {
      auto session = *acces;
      acces.liberer();
      for (; !en_attente.empty(); en_attente.pop_front())
        lancer(relayer_tunnel(std::move(en_attente.front()), std::nullopt, emplacement, erreur, cible, empreintes,
                              secrets, port_api));
      auto rendues = co_await session->client->ecouter(ecoute.get(), port_api, sur_echec, tache->arret);
      session.reset();
      if (rendues) {
        for (auto& c : *rendues) en_attente.push_back(std::move(c));
        continue;
      }
      // The owner could not take the listener: accept here, the relay finds the live session.
    } else if (!en_attente.empty()) {
      // The lock goes with the relay, which re-opens the session: this loop looks again once it is done.
      lancer(relayer_tunnel(std::move(en_attente.front()), std::move(acces), emplacement, erreur, cible, empreintes,
                            secrets, port_api));
      en_attente.pop_front();
      continue;
    } else {
      acces.liberer();
    }
    if (auto c = co_await accepter_ici(ecoute.get(), *tache, pause)) en_attente.push_back(std::move(*c));
  }
  en_attente.clear();
  ecoute.reset();
  tache->fini.declencher();
}

}  // namespace

Resultat<LiaisonSsh> ouvrir_tunnel(CibleSsh cible, std::vector<std::string> empreintes, SecretsSsh secrets,
                                   SessionSsh session, uint16_t port_api) {
  asio::error_code ec;
  tcp::acceptor ecoute(runtime());
  ecoute.open(tcp::v4(), ec);
  if (!ec) ecoute.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) ecoute.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (!ec) ecoute.listen(128, ec);
  tcp::endpoint local;
  if (!ec) local = ecoute.local_endpoint(ec);
  Descripteur fd;
  if (!ec) fd = Descripteur(ecoute.release(ec));
  if (ec) return Erreur(ec.message());

  LiaisonSsh l;
  l.session = std::make_shared<EmplacementSession>(std::make_shared<SessionSsh>(std::move(session)));
  l.tache_tunnel = std::make_shared<TacheTunnel>();
  l.erreur_tunnel = std::make_shared<ErreurTunnel>();
  l.port_local = local.port();
  auto sur_echec = std::make_shared<const std::function<void(std::string)>>(
      [erreur = l.erreur_tunnel](std::string texte) { erreur->ecrire(std::move(texte)); });
  lancer(boucle_tunnel(std::move(fd), l.tache_tunnel->etat(), l.session, l.erreur_tunnel, std::move(sur_echec),
                       std::move(cible), std::move(empreintes), std::move(secrets), port_api));
  return l;
}

awaitable<void> fermer_session_ssh(const LiaisonSsh& liaison) {
  if (liaison.tache_tunnel) {
    liaison.tache_tunnel->abandonner();
    co_await liaison.tache_tunnel->attendre_fin();
  }
  if (!liaison.session) co_return;
  auto acces = co_await liaison.session->prendre();
  auto session = std::exchange(*acces, nullptr);
  if (session) co_await deconnecter_ssh(*session);
  session.reset();
}

}  // namespace qel::ssh
