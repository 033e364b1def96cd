// The handle of one SSH connection that tasks hold: its start, its owner thread's requests (relays, the tunnel's
// listener, commands, the disconnect) and the stop of every connection at the process's exit.
#include <fcntl.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <condition_variable>

#include "ssh/connexion.h"

namespace qel::ssh {

namespace {

// The connections whose thread still runs, for the stop at the process's exit. Never destroyed: a thread may
// end after the static objects.
struct Vivantes {
  std::mutex m;
  std::condition_variable fin;
  std::vector<ConnexionSsh::Interne*> toutes;
};

Vivantes& vivantes() {
  static auto* v = new Vivantes;
  return *v;
}

}  // namespace

void arreter_connexions_ssh(std::chrono::milliseconds delai) {
  auto& v = vivantes();
  std::unique_lock l(v.m);
  // A thread leaves the list before its connection is freed, so every pointer here is alive under the lock.
  for (auto* i : v.toutes) {
    i->arret.annuler();
    i->reveiller();
  }
  v.fin.wait_for(l, delai, [&] { return v.toutes.empty(); });
}

ConnexionSsh::ConnexionSsh(std::unique_ptr<Interne> i) : i_(std::move(i)) {}

ConnexionSsh::~ConnexionSsh() {
  i_->arret.annuler();
  i_->reveiller();
  if (i_->fil.joinable()) {
    if (i_->fil.get_id() == std::this_thread::get_id()) {
      // Let go from inside its own loop: the loop still runs on this object once this returns.
      i_->fil.detach();
      i_->se_liberer = true;
      (void)i_.release();
    } else {
      i_->fil.join();
    }
  }
}

bool ConnexionSsh::fermee() const { return i_->fermee; }

std::shared_ptr<ConnexionSsh> ConnexionSsh::demarrer(CibleSsh cible, std::vector<std::string> empreintes,
                                                     SecretsSsh secrets, std::chrono::milliseconds keepalive) {
  auto i = std::make_unique<Interne>();
  i->cible = std::move(cible);
  i->empreintes = std::move(empreintes);
  i->secrets = std::move(secrets);
  i->intervalle_keepalive = keepalive;
  Interne* brut = i.get();
  std::shared_ptr<ConnexionSsh> c(new ConnexionSsh(std::move(i)));
  {
    auto& v = vivantes();
    std::lock_guard l(v.m);
    v.toutes.push_back(brut);
  }
  auto retirer = [brut] {
    auto& v = vivantes();
    std::lock_guard l(v.m);
    std::erase(v.toutes, brut);
  };
  try {
    brut->fil = std::thread([brut, retirer] {
      brut->executer();
      retirer();
      vivantes().fin.notify_all();
      if (brut->se_liberer) delete brut;
    });
  } catch (...) {
    retirer();
    throw;
  }
  return c;
}

namespace {

std::shared_ptr<Reponse<Vide>> demander_relais(ConnexionSsh::Interne& i, ConnexionLocale local, uint16_t port_api,
                                               SurEchec sur_echec) {
  auto r = nouveau_relais(std::move(local), port_api);
  r->reponse = std::make_shared<Reponse<Vide>>();
  r->sur_echec = std::move(sur_echec);
  auto reponse = r->reponse;
  {
    std::lock_guard l(i.m);
    if (!i.termine) {
      i.demandes.push_back(Demande{.relais = std::move(r)});
      i.reveiller();
      return reponse;
    }
  }
  reponse->donner(Erreur(textes::tunnel_refuse("the SSH connection is closed")));
  return reponse;
}

std::shared_ptr<Reponse<bool>> demander_deconnexion(ConnexionSsh::Interne& i) {
  auto reponse = std::make_shared<Reponse<bool>>();
  {
    std::lock_guard l(i.m);
    if (!i.termine) {
      i.demandes.push_back(Demande{.deconnexion = reponse});
      i.reveiller();
      return reponse;
    }
  }
  reponse->donner(true);
  return reponse;
}

}  // namespace

awaitable<Vide> ConnexionSsh::relayer(ConnexionLocale local, uint16_t port_api, SurEchec sur_echec) {
  auto reponse = demander_relais(*i_, std::move(local), port_api, std::move(sur_echec));
  co_return co_await attendre_reponse(reponse);
}

awaitable<Resultat<std::vector<ConnexionLocale>>> ConnexionSsh::ecouter(int ecoute, uint16_t port_api,
                                                                        SurEchec sur_echec, Jeton arret) {
  auto e = std::make_unique<Ecoute>();
  e->fd = Descripteur(fcntl(ecoute, F_DUPFD_CLOEXEC, 0));
  if (!e->fd) co_return erreur_systeme(errno);
  // The listener's file is shared with the tunnel's descriptor: both see it non-blocking, which the tunnel's
  // own accepting does not mind.
  fcntl(e->fd.get(), F_SETFL, fcntl(e->fd.get(), F_GETFL) | O_NONBLOCK);
  e->port_api = port_api;
  e->sur_echec = std::move(sur_echec);
  e->reponse = std::make_shared<ReponseEcoute>();
  auto reponse = e->reponse;
  {
    std::lock_guard l(i_->m);
    if (i_->termine) co_return std::vector<ConnexionLocale>{};
    i_->demandes.push_back(Demande{.ecoute = std::move(e)});
    i_->reveiller();
  }
  using namespace asio::experimental::awaitable_operators;
  if ((co_await (reponse->pret().attendre() || arret.attendre())).index() == 0) co_return reponse->prendre();
  {
    std::lock_guard l(i_->m);
    if (!i_->termine) {
      i_->demandes.push_back(Demande{.fin_ecoute = reponse.get()});
      i_->reveiller();
    }
  }
  co_return co_await attendre_reponse(reponse);
}

awaitable<void> ConnexionSsh::deconnecter() {
  auto reponse = demander_deconnexion(*i_);
  co_await attendre_reponse(reponse);
}

awaitable<void> deconnecter_ssh(const SessionSsh& session) {
  if (session.client) co_await session.client->deconnecter();
}

awaitable<Resultat<IssueSession>> ouvrir_session_ssh(CibleSsh cible, std::vector<std::string> empreintes,
                                                     SecretsSsh secrets) {
  return ouvrir_session_ssh(std::move(cible), std::move(empreintes), std::move(secrets), INTERVALLE_KEEPALIVE);
}

awaitable<Resultat<IssueSession>> ouvrir_session_ssh(CibleSsh cible, std::vector<std::string> empreintes,
                                                     SecretsSsh secrets, std::chrono::milliseconds keepalive) {
  auto client = ConnexionSsh::demarrer(std::move(cible), std::move(empreintes), std::move(secrets), keepalive);
  auto etablissement = client->i_->etablissement;
  auto issue = co_await attendre_reponse(etablissement);
  if (auto* e = std::get_if<Erreur>(&issue)) co_return std::move(*e);
  if (auto* o = std::get_if<ObstacleConnexion>(&issue)) co_return IssueSession(std::move(*o));
  co_return IssueSession(SessionSsh{std::get<std::string>(issue), std::move(client)});
}

}  // namespace qel::ssh
