#include "ssh/tunnel.h"

#include <asio/experimental/awaitable_operators.hpp>

namespace qel::ssh {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr auto PAUSE_MIN = 50ms;
constexpr auto PAUSE_MAX = 1s;

// One local connection: the session in the slot, or a new one opened under the slot's lock (so concurrent
// relays after a drop make one session), then a channel whose bytes the session's owner copies.
awaitable<void> relayer_tunnel(tcp::socket local, std::shared_ptr<EmplacementSession> emplacement,
                               std::shared_ptr<ErreurTunnel> erreur, CibleSsh cible,
                               std::vector<std::string> empreintes, SecretsSsh secrets, uint16_t port_api) {
  std::shared_ptr<SessionSsh> session;
  {
    auto acces = co_await emplacement->prendre();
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
  }
  asio::error_code ec;
  auto pair = local.remote_endpoint(ec);
  std::string origine = ec ? "127.0.0.1" : pair.address().to_string();
  uint16_t port_origine = ec ? 0 : pair.port();
  Descripteur fd(local.release(ec));
  if (ec) co_return;
  auto r = co_await session->client->relayer(std::move(fd), std::move(origine), port_origine, port_api);
  if (!r) erreur->ecrire(r.erreur().texte);
}

awaitable<void> boucle_tunnel(tcp::acceptor ecoute, std::shared_ptr<TacheTunnel::Etat> tache,
                              std::shared_ptr<EmplacementSession> emplacement, std::shared_ptr<ErreurTunnel> erreur,
                              CibleSsh cible, std::vector<std::string> empreintes, SecretsSsh secrets,
                              uint16_t port_api) {
  std::chrono::milliseconds pause{0};
  for (;;) {
    asio::error_code ec;
    auto accepte =
        co_await (ecoute.async_accept(asio::redirect_error(asio::use_awaitable, ec)) || tache->arret.attendre());
    if (accepte.index() == 1) break;
    if (ec) {
      // Accepting keeps failing when the process is out of descriptors: pause, longer each time, never spin.
      pause = pause.count() ? std::min<std::chrono::milliseconds>(pause * 2, PAUSE_MAX) : PAUSE_MIN;
      if ((co_await (dormir(pause) || tache->arret.attendre())).index() == 1) break;
      continue;
    }
    pause = std::chrono::milliseconds{0};
    lancer(relayer_tunnel(std::get<0>(std::move(accepte)), emplacement, erreur, cible, empreintes, secrets, port_api));
  }
  asio::error_code ignore;
  ecoute.close(ignore);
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
  if (ec) return Erreur(ec.message());

  LiaisonSsh l;
  l.session = std::make_shared<EmplacementSession>(std::make_shared<SessionSsh>(std::move(session)));
  l.tache_tunnel = std::make_shared<TacheTunnel>();
  l.erreur_tunnel = std::make_shared<ErreurTunnel>();
  l.port_local = local.port();
  lancer(boucle_tunnel(std::move(ecoute), l.tache_tunnel->etat(), l.session, l.erreur_tunnel, std::move(cible),
                       std::move(empreintes), std::move(secrets), port_api));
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
