#pragma once
// Inside one SSH connection, shared by the files of its owner thread: establishment (etablissement.cpp), the
// relays (relais.cpp), the commands (commande.cpp), the loop (boucle.cpp) and the handle tasks hold
// (ssh_session.cpp). Not for other modules.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/jeton.h"
#include "lib/systeme.h"
#include "ssh/ssh.h"

namespace qel::ssh {

using Horloge = std::chrono::steady_clock;
// A channel open has its own limit, as authentication has (etablissement.cpp), so that a server that stalls after
// the key exchange can hold no tunnel's session slot.
inline constexpr auto DELAI_CANAL = 20s;
inline constexpr std::chrono::milliseconds INTERVALLE_KEEPALIVE = 20s;
inline constexpr int KEEPALIVES_SANS_REPONSE = 3;
inline constexpr size_t TAILLE_TAMPON = 8192;

// A value handed once from the owner thread to a waiting task. The signal stays raised, so a waiter that was
// cancelled and waits again still finds it.
template <class T>
class Reponse {
 public:
  void donner(T v) {
    {
      std::lock_guard l(m_);
      v_ = std::move(v);
    }
    pret_.declencher();
  }
  Signal& pret() { return pret_; }
  T prendre() {
    std::lock_guard l(m_);
    return std::move(*v_);
  }

 private:
  std::mutex m_;
  std::optional<T> v_;
  Signal pret_{true};
};

template <class T>
awaitable<T> attendre_reponse(std::shared_ptr<Reponse<T>> r) {
  co_await r->pret().attendre();
  co_return r->prendre();
}

// What establishing the connection gives: the fingerprint seen (authenticated), an obstacle or an error.
using Etablissement = std::variant<std::string, ObstacleConnexion, Erreur>;

using SurEchec = std::shared_ptr<const std::function<void(std::string)>>;

// One local connection carried over a direct-tcpip channel of the session.
struct Relais {
  Descripteur local;
  ssh_channel canal = nullptr;
  // Registered on the channel from its creation to its release: libssh hands each data packet to it as soon as
  // it is read, so the bytes go on to the local side without this loop asking every channel for data.
  ssh_channel_callbacks_struct rappels{};
  bool ouvert = false;
  std::string origine;
  uint16_t port_origine = 0;
  uint16_t port_api = 0;
  Horloge::time_point limite;
  std::shared_ptr<Reponse<Vide>> reponse;  // handed over by a task, which waits to know whether the channel opened
  SurEchec sur_echec;  // told first of a refused channel (accepted by the owner, or asked for by a task)
  char vers_canal[TAILLE_TAMPON];
  size_t vers_canal_debut = 0, vers_canal_fin = 0;
  // Bytes taken out of libssh's channel buffer that the local side has not taken yet.
  char vers_local[TAILLE_TAMPON];
  size_t vers_local_debut = 0, vers_local_fin = 0;
  size_t dans_canal = 0;  // bytes libssh still holds for the local side
  // Readiness of the local socket as last seen, so that no call is made that would only say "try again".
  bool lisible = true;  // poll said readable, or nothing has been read yet
  bool bloque = false;  // a write was refused: wait until poll says writable
  bool erreur_locale = false;
  size_t i_attente = 0;  // its place in the loop's poll, 0 when not polled
  bool fin_local = false, eof_envoye = false;
  bool fin_canal = false, local_clos_ecriture = false;
  bool fini = false;

  // The channel will not open: the text goes to whoever waits for it, and the local end is closed.
  void echouer(std::string texte);
  // Sends to the local side what it takes now; false when the connection failed.
  bool envoyer_local(const void* octets, size_t n, size_t& envoye);
  // Called by libssh, inside whichever of its calls read the packet: what the local side does not take stays in
  // libssh's buffer (it holds back the channel's window) until poll says the local side is writable.
  static int recevoir(ssh_session, ssh_channel, void* donnees, uint32_t taille, int flux_erreurs, void* moi);
  // Gives the channel to this relay; false when libssh could not register the callback.
  bool attacher(ssh_channel c);
  ~Relais();
};

// A command run in a session channel, its outputs gathered until the channel closes.
struct Commande {
  ssh_channel canal = nullptr;
  std::string texte;
  int etape = 0;  // 0: channel to open, 1: command to send, 2: outputs to read
  std::chrono::milliseconds delai{};
  Horloge::time_point limite;  // of the open, then of the command once sent
  SortieCommande sortie;
  std::shared_ptr<Reponse<Resultat<SortieCommande>>> reponse;
  bool fini = false;

  void repondre(Resultat<SortieCommande> r);
  ~Commande();
};

using ReponseEcoute = Reponse<Resultat<std::vector<ConnexionLocale>>>;

// The tunnel's listener while this connection accepts on it.
struct Ecoute {
  Descripteur fd;  // a duplicate: the tunnel keeps its own
  uint16_t port_api = 0;
  SurEchec sur_echec;
  std::shared_ptr<ReponseEcoute> reponse;
  bool prete = true;              // poll saw it readable: accept until it has nothing more
  Horloge::time_point reprise{};  // after an accept error, nothing is accepted before this
  std::chrono::milliseconds pause{0};
};

// Answers a listener's tunnel only once this side's duplicate is closed: told first, the tunnel could close its own
// and report the port closed while the duplicate still takes connections on it.
void rendre_ecoute(std::unique_ptr<Ecoute> e, Resultat<std::vector<ConnexionLocale>> r);

struct Demande {
  std::unique_ptr<Relais> relais{};              // a relay to start
  std::shared_ptr<Reponse<bool>> deconnexion{};  // or a disconnect to send
  std::unique_ptr<Commande> commande{};          // or a command to run
  std::unique_ptr<Ecoute> ecoute{};              // or the tunnel's listener to accept on
  const ReponseEcoute* fin_ecoute = nullptr;     // or that listener to let go
};

// A local connection made ready for the owner's loop: non-blocking, and small writes sent at once.
std::unique_ptr<Relais> nouveau_relais(ConnexionLocale local, uint16_t port_api);

// The session's socket. libssh closes the one it is handed at a socket error, or when freed before the login, but
// not after a disconnect. Closed by us once more, its number could by then be another thread's descriptor (a
// duplicate of a tunnel's listener, say), closed behind its owner's back; left open, the connection would outlive
// the session. So libssh gets a duplicate, and once the session is freed the duplicate is closed only if it still
// is this socket, which `prise`, open meanwhile, proves.
struct PriseSsh {
  Descripteur prise;
  int copie = -1;

  // The duplicate to hand libssh, or -1 (errno set).
  int confier(Descripteur fd);
  // After the session is freed.
  void rendre();
};

struct ConnexionSsh::Interne {
  CibleSsh cible;
  std::vector<std::string> empreintes;
  SecretsSsh secrets;
  std::chrono::milliseconds intervalle_keepalive = INTERVALLE_KEEPALIVE;
  std::shared_ptr<Reponse<Etablissement>> etablissement = std::make_shared<Reponse<Etablissement>>();

  // Cancelled to end the loop (the connection's release, the exit); the loop is woken by `reveiller` besides.
  Jeton arret = jeton_racine().enfant();
  std::atomic<bool> fermee{false};
  Descripteur reveil{eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  std::mutex m;  // guards `demandes` and `termine`
  std::deque<Demande> demandes;
  bool termine = false;
  std::shared_ptr<Reponse<bool>> deconnexion_demandee;
  bool en_service = false;  // authenticated: its end is announced to the server

  PriseSsh prise;
  ssh_session s = nullptr;
  ssh_event ev = nullptr;
  ssh_counter_struct octets{};  // what went through the session's socket
  std::vector<std::unique_ptr<Relais>> relais;
  std::vector<std::unique_ptr<Commande>> commandes;
  std::unique_ptr<Ecoute> ecoute;
  std::thread fil;
  // Set when the connection's last owner let it go from this very thread: the thread frees this at its end.
  std::atomic<bool> se_liberer{false};

  ~Interne() {
    if (ev) ssh_event_free(ev);
    if (s) ssh_free(s);
    prise.rendre();
  }

  void reveiller() {
    uint64_t un = 1;
    [[maybe_unused]] auto n = write(reveil.get(), &un, sizeof un);
  }

  void executer();
  Etablissement etablir();
  Etablissement authentifier(Horloge::time_point limite);
  Erreur echec(std::string_view texte) const {
    return Erreur(textes::injoignable(libelle_ssh(cible), message_erreur_connexion(texte)));
  }
  Erreur delai() const { return Erreur(textes::delai_depasse(cible.hote)); }
  void attendre_session(Horloge::time_point limite);
  VerdictCle verifier_cle_serveur(const std::string& type, const std::vector<uint8_t>& blob,
                                  const std::string& empreinte);

  bool connectee() const { return ssh_is_connected(s) && !(ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)); }

  // The loop (boucle.cpp), and what it carries from one pass to the next.
  struct Veille {
    Horloge::time_point dernier_recu = Horloge::now();
    uint64_t recus = 0;
    int keepalives = 0;
    bool session_prete = true;  // the handshake may have left packets read but not yet handled
    std::vector<pollfd> attentes;
  };
  void boucle();
  void prendre_demandes();
  void lire_session();
  bool faire_avancer();
  bool garder_en_vie(Veille& v, Horloge::time_point maintenant);
  void attendre_evenements(Veille& v, Horloge::time_point maintenant, bool encore);
  void pomper();
  void terminer();

  // The relays and the tunnel's listener (relais.cpp).
  void accepter();
  void ajouter(std::unique_ptr<Relais> r);
  void lacher_ecoute(std::vector<ConnexionLocale> rendues);
  bool avancer(Relais& r);

  // Commands run on the server (commande.cpp).
  bool avancer(Commande& c);
};

}  // namespace qel::ssh
