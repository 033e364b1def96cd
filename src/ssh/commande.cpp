// Commands run on the server, each in a session channel of the connection.
#include <algorithm>

#include "ssh/connexion.h"

namespace qel::ssh {

// Setting `fini` is what lets `faire_avancer` drop the command at the end of its pass, and keeps
// `terminer` from answering it again.
void Commande::repondre(Resultat<SortieCommande> r) {
  reponse->donner(std::move(r));
  fini = true;
}

// A channel whose open never completed (`etape` still 0) is freed without a close. The session
// must still exist here, so `terminer` clears the commands before it frees the session.
Commande::~Commande() {
  if (canal) {
    if (etape > 0 && !ssh_channel_is_closed(canal)) ssh_channel_close(canal);
    ssh_channel_free(canal);
  }
}

// Opens the channel, sends the command, then gathers both outputs (each kept up to its bound, the rest read
// and dropped, so that a server cannot grow this process without limit) until the channel closes.
bool ConnexionSsh::Interne::avancer(Commande& c) {
  if (c.fini) return false;
  // True when the limit has passed and the command was answered: with an error before the exec
  // request is accepted, afterwards with the output gathered so far, marked `expiree`.
  auto en_attente = [&] {
    if (Horloge::now() < c.limite) return false;
    if (c.etape < 2)
      c.repondre(Erreur(textes::delai_depasse(cible.hote)));
    else {
      c.sortie.expiree = true;
      c.repondre(std::move(c.sortie));
    }
    return true;
  };
  if (c.etape == 0) {
    int rc = ssh_channel_open_session(c.canal);
    if (rc == SSH_AGAIN) return en_attente();
    if (rc != SSH_OK) {
      c.repondre(Erreur(textes::commande_refusee(raison_canal_refuse(ssh_get_error(s)))));
      return true;
    }
    c.etape = 1;
  }
  if (c.etape == 1) {
    int rc = ssh_channel_request_exec(c.canal, c.texte.c_str());
    if (rc == SSH_AGAIN) return en_attente();
    if (rc != SSH_OK) {
      c.repondre(Erreur(textes::commande_refusee(raison_canal_refuse(ssh_get_error(s)))));
      return true;
    }
    c.etape = 2;
    // Opening and exec request share the `DELAI_CANAL` limit set in `executer`; the caller's own
    // delay starts only here.
    c.limite = Horloge::now() + c.delai;
  }
  bool bouge = false;
  char tampon[TAILLE_TAMPON];
  for (int flux : {0, 1}) {
    std::string& garde = flux ? c.sortie.erreurs : c.sortie.sortie;
    int n;
    while ((n = ssh_channel_read_nonblocking(c.canal, tampon, sizeof tampon, flux)) > 0) {
      bouge = true;
      // The inner `min` keeps the unsigned subtraction from wrapping. With 100 bytes of room left
      // and 8192 read, 100 are kept and the rest dropped.
      size_t place = TAILLE_MAX_SORTIE - std::min(TAILLE_MAX_SORTIE, garde.size());
      garde.append(tampon, std::min(place, static_cast<size_t>(n)));
    }
  }
  if (ssh_channel_is_closed(c.canal)) {
    int statut = ssh_channel_get_exit_status(c.canal);
    if (statut >= 0) c.sortie.statut = statut;
    c.repondre(std::move(c.sortie));
    return true;
  }
  // The limit is tested first: with `bouge` on the left, a command that keeps printing would
  // short-circuit past it and might never expire.
  return en_attente() || bouge;
}

awaitable<Resultat<SortieCommande>> ConnexionSsh::executer(std::string commande, std::chrono::milliseconds delai) {
  auto c = std::make_unique<Commande>();
  c->texte = std::move(commande);
  c->delai = delai;
  c->limite = Horloge::now() + DELAI_CANAL;
  c->reponse = std::make_shared<Reponse<Resultat<SortieCommande>>>();
  auto reponse = c->reponse;
  {
    // `terminer` sets `termine` and takes the queue under this same lock, so a demand is either
    // queued in time to be answered or refused below.
    std::lock_guard l(i_->m);
    if (!i_->termine) {
      i_->demandes.push_back(Demande{.commande = std::move(c)});
      i_->reveiller();
      c = nullptr;
    }
  }
  if (c) c->repondre(Erreur("the SSH connection is closed"));
  co_return co_await attendre_reponse(reponse);
}

awaitable<Resultat<SortieCommande>> executer_commande(const SessionSsh& session, std::string commande,
                                                      std::chrono::milliseconds delai) {
  if (!session.client) co_return Erreur("the SSH connection is closed");
  co_return co_await session.client->executer(std::move(commande), delai);
}

}  // namespace qel::ssh
