// One SSH connection and its owner thread: connection within one deadline, host-key decision before anything
// secret is sent, authentication, then the non-blocking loop that carries every relay of the session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

#include "lib/base64.h"
#include "lib/fichier.h"
#include "lib/texte.h"
#include "ssh/ssh.h"

namespace qel::ssh {

namespace {

using Horloge = std::chrono::steady_clock;
constexpr auto DELAI_CONNEXION = 20s;
// Authentication and a channel open have their own limits, so that a server that stalls after the key
// exchange can neither hang the connection form nor hold a tunnel's session slot.
constexpr auto DELAI_AUTHENTIFICATION = 60s;
constexpr auto DELAI_CANAL = 20s;
constexpr std::chrono::milliseconds INTERVALLE_KEEPALIVE = 20s;
constexpr int KEEPALIVES_SANS_REPONSE = 3;
constexpr size_t TAILLE_TAMPON = 8192;
// libssh's read size (MAX_BUF_SIZE, fixed when it is built), and how many reads one pass of the loop makes at most.
constexpr uint64_t LECTURE_LIBSSH = 4096;
constexpr int LECTURES_PAR_PASSE = 64;
// What the server sends at one wake-up below this is taken for a reply rather than part of a bulk transfer.
constexpr uint64_t REPONSE_COURTE = 16 * 1024;
constexpr uint64_t TAILLE_MAX_CLE = 1 << 20;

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

struct Resolution {
  std::mutex m;
  std::condition_variable cv;
  bool finie = false;
  int code = 0;
  std::vector<std::pair<sockaddr_storage, socklen_t>> adresses;
};

std::string texte_resolution(int code) {
  switch (code) {
    case EAI_NONAME: return "could not resolve to any address: Name or service not known";
    case EAI_AGAIN: return "could not resolve to any address: Temporary failure in name resolution";
    default: return "could not resolve to any address (error " + std::to_string(code) + ")";
  }
}

int rappel_phrase(const char*, char*, size_t, int, int, void* demandee) {
  *static_cast<bool*>(demandee) = true;
  return -1;
}

using SurEchec = std::shared_ptr<const std::function<void(std::string)>>;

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
  SurEchec sur_echec;                      // or accepted by the owner: a refused channel is reported there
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
  void echouer(std::string texte) {
    if (reponse)
      reponse->donner(Erreur(std::move(texte)));
    else if (sur_echec && *sur_echec)
      (*sur_echec)(std::move(texte));
    reponse.reset();
    fini = true;
  }

  // Sends to the local side what it takes now; false when the connection failed.
  bool envoyer_local(const void* octets, size_t n, size_t& envoye) {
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

  // Called by libssh, inside whichever of its calls read the packet: what the local side does not take stays in
  // libssh's buffer (it holds back the channel's window) until poll says the local side is writable.
  static int recevoir(ssh_session, ssh_channel, void* donnees, uint32_t taille, int flux_erreurs, void* moi) {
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

  // Gives the channel to this relay; false when libssh could not register the callback.
  bool attacher(ssh_channel c) {
    canal = c;
    rappels.userdata = this;
    rappels.channel_data_function = &Relais::recevoir;
    ssh_callbacks_init(&rappels);
    return ssh_set_channel_callbacks(canal, &rappels) == SSH_OK;
  }

  ~Relais() {
    if (canal) {
      // The channel may outlive this relay in libssh (until the server's close arrives): it must not call back.
      ssh_remove_channel_callbacks(canal, &rappels);
      if (ouvert && !ssh_channel_is_closed(canal)) ssh_channel_close(canal);
      ssh_channel_free(canal);
    }
  }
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

  void repondre(Resultat<SortieCommande> r) {
    reponse->donner(std::move(r));
    fini = true;
  }
  ~Commande() {
    if (canal) {
      if (etape > 0 && !ssh_channel_is_closed(canal)) ssh_channel_close(canal);
      ssh_channel_free(canal);
    }
  }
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
void rendre_ecoute(std::unique_ptr<Ecoute> e, Resultat<std::vector<ConnexionLocale>> r) {
  auto reponse = std::move(e->reponse);
  e.reset();
  reponse->donner(std::move(r));
}

struct Demande {
  std::unique_ptr<Relais> relais{};              // a relay to start
  std::shared_ptr<Reponse<bool>> deconnexion{};  // or a disconnect to send
  std::unique_ptr<Commande> commande{};          // or a command to run
  std::unique_ptr<Ecoute> ecoute{};              // or the tunnel's listener to accept on
  const ReponseEcoute* fin_ecoute = nullptr;     // or that listener to let go
};

// A local connection made ready for the owner's loop: non-blocking, and small writes sent at once.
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

  // libssh never closes a socket it was handed: this one is closed after the session is freed.
  Descripteur prise;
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
  void boucle();
  void accepter();
  void ajouter(std::unique_ptr<Relais> r);
  void pomper();
  void lacher_ecoute(std::vector<ConnexionLocale> rendues);
  bool avancer(Relais& r);
  bool avancer(Commande& c);
  void terminer();
};

namespace {

// Waits for the resolver, itself on a thread of its own: getaddrinfo cannot be given a deadline.
std::shared_ptr<Resolution> resoudre(const std::string& hote, uint16_t port) {
  auto r = std::make_shared<Resolution>();
  std::thread([r, hote, port] {
    addrinfo indices{};
    indices.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    int code = getaddrinfo(hote.c_str(), std::to_string(port).c_str(), &indices, &liste);
    std::lock_guard l(r->m);
    r->code = code;
    for (auto* a = liste; code == 0 && a; a = a->ai_next) {
      sockaddr_storage ss{};
      std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
      r->adresses.emplace_back(ss, a->ai_addrlen);
    }
    if (liste) freeaddrinfo(liste);
    r->finie = true;
    r->cv.notify_all();
  }).detach();
  return r;
}

}  // namespace

void ConnexionSsh::Interne::attendre_session(Horloge::time_point limite) {
  pollfd p{ssh_get_fd(s), POLLIN, 0};
  if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) p.events |= POLLOUT;
  auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count();
  poll(&p, 1, static_cast<int>(std::clamp<long>(reste, 0, 100)));
}

Etablissement ConnexionSsh::Interne::etablir() {
  const auto limite = Horloge::now() + DELAI_CONNEXION;
  auto resolution = resoudre(cible.hote, cible.port);
  {
    std::unique_lock l(resolution->m);
    while (!resolution->finie && !arret.annule()) {
      if (resolution->cv.wait_until(l, std::min(limite, Horloge::now() + 100ms)) == std::cv_status::timeout &&
          Horloge::now() >= limite)
        return delai();
    }
    if (arret.annule()) return delai();
    if (resolution->code != 0) return echec(texte_resolution(resolution->code));
    if (resolution->adresses.empty()) return echec("could not resolve to any address");
  }

  Descripteur fd;
  int derniere = ECONNREFUSED;
  for (auto& [adresse, taille] : resolution->adresses) {
    Descripteur essai(socket(adresse.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!essai) {
      derniere = errno;
      continue;
    }
    int rc = connect(essai.get(), reinterpret_cast<sockaddr*>(&adresse), taille);
    if (rc != 0 && errno != EINPROGRESS) {
      derniere = errno;
      continue;
    }
    while (rc != 0) {
      if (Horloge::now() >= limite || arret.annule()) return delai();
      pollfd p{essai.get(), POLLOUT, 0};
      if (poll(&p, 1, 100) > 0) {
        int erreur = 0;
        socklen_t t = sizeof erreur;
        getsockopt(essai.get(), SOL_SOCKET, SO_ERROR, &erreur, &t);
        if (erreur) derniere = erreur;
        rc = erreur ? -2 : 0;
        break;
      }
    }
    if (rc == 0) {
      fd = std::move(essai);
      break;
    }
  }
  if (!fd) return echec(texte_errno_connexion(derniere));
  int un = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);

  s = ssh_new();
  if (!s) return echec("out of memory");
  int faux = 0;
  uint64_t rekey = 1ULL << 30;
  uint32_t rekey_temps = 3600;
  // The host first: libssh reads a user out of "user@host", which the user option below then overrides.
  ssh_options_set(s, SSH_OPTIONS_HOST, cible.hote.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, cible.utilisateur.c_str());
  unsigned int port = cible.port;
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &faux);
  ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey);
  ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_temps);
  ssh_set_counters(s, &octets, nullptr);
  prise = std::move(fd);
  socket_t brut = prise.get();
  ssh_options_set(s, SSH_OPTIONS_FD, &brut);
  ssh_set_blocking(s, 0);

  int rc;
  while ((rc = ssh_connect(s)) == SSH_AGAIN) {
    if (Horloge::now() >= limite || arret.annule()) return delai();
    attendre_session(limite);
  }
  if (rc != SSH_OK) return echec(ssh_get_error(s));

  // The host-key decision, right after the key exchange: nothing has been authenticated yet.
  ssh_key cle = nullptr;
  if (ssh_get_server_publickey(s, &cle) != SSH_OK) return echec(ssh_get_error(s));
  char* b64 = nullptr;
  std::optional<std::vector<uint8_t>> blob;
  if (ssh_pki_export_pubkey_base64(cle, &b64) == SSH_OK) blob = depuis_base64(b64);
  ssh_string_free_char(b64);
  std::string type = ssh_key_type_to_char(ssh_key_type(cle)) ? ssh_key_type_to_char(ssh_key_type(cle)) : "";
  ssh_key_free(cle);
  if (!blob) return echec("unreadable host key");
  std::string empreinte = empreinte_blob(*blob);
  switch (verifier_cle_serveur(type, *blob, empreinte)) {
    case VerdictCle::connue: break;
    case VerdictCle::inconnue: return ObstacleConnexion{.type = "empreinte-a-confirmer", .empreinte = empreinte};
    case VerdictCle::changee: return Erreur(textes::identite_changee(cible.hote, empreinte));
  }
  auto issue = authentifier(Horloge::now() + DELAI_AUTHENTIFICATION);
  if (std::holds_alternative<std::string>(issue)) return empreinte;
  return issue;
}

VerdictCle ConnexionSsh::Interne::verifier_cle_serveur(const std::string& type, const std::vector<uint8_t>& blob,
                                                       const std::string& empreinte) {
  if (!empreintes.empty()) {
    for (auto& a : empreintes)
      if (empreintes_egales(a, empreinte)) return VerdictCle::connue;
    return VerdictCle::changee;
  }
  auto home = dossier_personnel();
  if (!home) return VerdictCle::inconnue;
  auto lecture = lire_fichier_regulier(*home + "/.ssh/known_hosts", 16 << 20);
  if (!lecture.contenu) return VerdictCle::inconnue;
  return verdict_known_hosts(*lecture.contenu, nom_known_hosts(cible.hote, cible.port), type, blob);
}

// The order is settled and asks nothing: the agent's keys, the default key files, then the known password.
// Every refusal or failure on the way moves on to the next credential.
Etablissement ConnexionSsh::Interne::authentifier(Horloge::time_point limite) {
  // The keepalive holds here too: a server silent for three keepalive intervals is given up, as OpenSSH's own
  // client does before login. Nothing is sent to probe it, though: sshd answers a request made before login with
  // "unimplemented", which libssh 0.10 never matches to its request, and it would then send no keepalive for the
  // rest of the session.
  const auto silence_max = intervalle_keepalive * KEEPALIVES_SANS_REPONSE;
  auto essayer = [&](auto&& tentative) -> std::optional<int> {
    // Only time spent waiting for the server counts as its silence (reading a key file is ours).
    auto recus = octets.in_bytes;
    auto dernier_recu = Horloge::now();
    for (;;) {
      int rc = tentative();
      if (rc != SSH_AUTH_AGAIN) return rc;
      // A server that gives up (too many tries) leaves libssh waiting: count it as a failed attempt.
      if (!ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR))) return SSH_AUTH_ERROR;
      auto maintenant = Horloge::now();
      if (octets.in_bytes != recus) {
        recus = octets.in_bytes;
        dernier_recu = maintenant;
      }
      auto fin = std::min(limite, dernier_recu + silence_max);
      if (maintenant >= fin || arret.annule()) return std::nullopt;
      attendre_session(fin);
    }
  };
  const std::string ACCEPTE = "";
  if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent && *agent) {
    auto rc = essayer([&] { return ssh_userauth_agent(s, nullptr); });
    if (!rc) return delai();
    if (*rc == SSH_AUTH_SUCCESS) return ACCEPTE;
  }

  std::optional<CleAPhrase> retenue;
  for (const auto& chemin : cles_par_defaut()) {
    auto phrase = secrets.phrases.find(chemin);
    bool connue = phrase != secrets.phrases.end();
    auto lecture = lire_fichier_regulier(chemin, TAILLE_MAX_CLE);
    ssh_key cle = nullptr;
    bool demandee = false;
    int rc = SSH_ERROR;
    if (lecture.contenu && utf8_valide(*lecture.contenu))
      rc = ssh_pki_import_privkey_base64(lecture.contenu->c_str(), connue ? phrase->second.c_str() : nullptr,
                                         rappel_phrase, &demandee, &cle);
    if (rc == SSH_OK) {
      auto reponse = essayer([&] { return ssh_userauth_publickey(s, nullptr, cle); });
      ssh_key_free(cle);
      if (!reponse) return delai();
      if (*reponse == SSH_AUTH_SUCCESS) return ACCEPTE;
      continue;
    }
    if ((connue || demandee) && !retenue) retenue = CleAPhrase{chemin, connue};
  }

  if (secrets.mot_de_passe) {
    auto rc = essayer([&] { return ssh_userauth_password(s, nullptr, secrets.mot_de_passe->c_str()); });
    if (!rc) return delai();
    if (*rc == SSH_AUTH_SUCCESS) return ACCEPTE;
    return ObstacleConnexion{.type = "mot-de-passe", .refuse = true};
  }
  if (retenue) return ObstacleConnexion{.type = "phrase-de-passe", .cle = retenue->chemin, .refusee = retenue->refusee};
  return ObstacleConnexion{.type = "mot-de-passe", .refuse = false};
}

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
  prise.reset();
  if (deconnexion_demandee) deconnexion_demandee->donner(true);
}

// Moves bytes of one relay as far as they go without waiting; true when anything moved.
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
      r.echouer(textes::tunnel_refuse(ssh_get_error(s)));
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

  bool bouge = false;
  // Local side towards the channel, as far as the channel's window allows.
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
        r.fini = true;
        return true;
      }
    }
  }
  if (r.vers_canal_debut < r.vers_canal_fin) {
    uint32_t fenetre = ssh_channel_window_size(r.canal);
    if (fenetre > 0) {
      int n = ssh_channel_write(r.canal, r.vers_canal + r.vers_canal_debut,
                                std::min<uint32_t>(fenetre, r.vers_canal_fin - r.vers_canal_debut));
      if (n < 0) {
        r.fini = true;
        return true;
      }
      r.vers_canal_debut += static_cast<size_t>(n);
      bouge = bouge || n > 0;
    }
  }
  if (r.fin_local && r.vers_canal_debut == r.vers_canal_fin && !r.eof_envoye) {
    ssh_channel_send_eof(r.canal);
    r.eof_envoye = true;
    bouge = true;
  }

  // Channel towards the local side: most bytes went straight from libssh's callback; these are the ones the local
  // side could not take then. libssh's buffer is read only while it holds some, since reading it empty would make
  // libssh poll and read the session's socket.
  if (r.vers_local_debut == r.vers_local_fin && r.dans_canal > 0 && !r.bloque) {
    int n = ssh_channel_read_nonblocking(r.canal, r.vers_local, std::min(TAILLE_TAMPON, r.dans_canal), 0);
    if (n > 0) {
      r.dans_canal -= std::min(r.dans_canal, static_cast<size_t>(n));
      r.vers_local_debut = 0;
      r.vers_local_fin = static_cast<size_t>(n);
      bouge = true;
    } else if (n < 0) {
      r.fini = true;
      return true;
    }
  }
  if (r.vers_local_debut < r.vers_local_fin && !r.bloque) {
    size_t envoye = 0;
    if (!r.envoyer_local(r.vers_local + r.vers_local_debut, r.vers_local_fin - r.vers_local_debut, envoye)) {
      r.fini = true;
      return true;
    }
    r.vers_local_debut += envoye;
    bouge = bouge || envoye > 0;
  }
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

// Opens the channel, sends the command, then gathers both outputs (each kept up to its bound, the rest read
// and dropped, so that a server cannot grow this process without limit) until the channel closes.
bool ConnexionSsh::Interne::avancer(Commande& c) {
  if (c.fini) return false;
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
      c.repondre(Erreur(ssh_get_error(s)));
      return true;
    }
    c.etape = 1;
  }
  if (c.etape == 1) {
    int rc = ssh_channel_request_exec(c.canal, c.texte.c_str());
    if (rc == SSH_AGAIN) return en_attente();
    if (rc != SSH_OK) {
      c.repondre(Erreur(ssh_get_error(s)));
      return true;
    }
    c.etape = 2;
    c.limite = Horloge::now() + c.delai;
  }
  bool bouge = false;
  char tampon[TAILLE_TAMPON];
  for (int flux : {0, 1}) {
    std::string& garde = flux ? c.sortie.erreurs : c.sortie.sortie;
    int n;
    while ((n = ssh_channel_read_nonblocking(c.canal, tampon, sizeof tampon, flux)) > 0) {
      bouge = true;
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
  return en_attente() || bouge;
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

void ConnexionSsh::Interne::boucle() {
  auto dernier_recu = Horloge::now();
  uint64_t recus = 0;
  int keepalives = 0;
  bool session_prete = true;  // the handshake may have left packets read but not yet handled
  std::vector<pollfd> attentes;
  while (!arret.annule()) {
    {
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
    if (deconnexion_demandee) return;

    if (session_prete) {
      session_prete = false;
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
    accepter();
    // Relays feed each other's progress through the one session (a window adjust read for one lets another
    // write), so go round until a whole pass moves nothing.
    bool encore = true;
    for (int tour = 0; tour < 64 && encore; ++tour) {
      encore = false;
      for (auto& r : relais) encore = avancer(*r) || encore;
      for (auto& c : commandes) encore = avancer(*c) || encore;
    }
    std::erase_if(relais, [](const auto& r) { return r->fini; });
    std::erase_if(commandes, [](const auto& c) { return c->fini; });
    if (!connectee()) return;

    auto maintenant = Horloge::now();
    // Only what the server sends shows that it is alive.
    if (octets.in_bytes != recus) {
      recus = octets.in_bytes;
      dernier_recu = maintenant;
      keepalives = 0;
    }
    if (maintenant - dernier_recu >= intervalle_keepalive * (keepalives + 1)) {
      if (keepalives == KEEPALIVES_SANS_REPONSE) return;
      // libssh keeps the server's answer to the last keepalive until the next call, which only collects it and
      // sends nothing: the second call sends. While one is still unanswered, neither call sends.
      ssh_send_keepalive(s);
      ssh_send_keepalive(s);
      ++keepalives;
    }

    attentes.clear();
    attentes.push_back({reveil.get(), POLLIN, 0});
    short session = POLLIN;
    if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) session |= POLLOUT;
    attentes.push_back({ssh_get_fd(s), session, 0});
    auto delai = std::chrono::duration_cast<std::chrono::milliseconds>(
        dernier_recu + intervalle_keepalive * (keepalives + 1) - maintenant);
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
      session_prete = attentes[1].revents != 0;
      for (auto& r : relais) {
        if (!r->i_attente) continue;
        auto ev_local = attentes[r->i_attente].revents;
        if (ev_local & (POLLIN | POLLHUP | POLLERR)) r->lisible = true;
        if (ev_local & (POLLOUT | POLLHUP | POLLERR)) r->bloque = false;
      }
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

std::shared_ptr<Reponse<Vide>> demander_relais(ConnexionSsh::Interne& i, ConnexionLocale local, uint16_t port_api) {
  auto r = nouveau_relais(std::move(local), port_api);
  r->reponse = std::make_shared<Reponse<Vide>>();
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

awaitable<Vide> ConnexionSsh::relayer(ConnexionLocale local, uint16_t port_api) {
  auto reponse = demander_relais(*i_, std::move(local), port_api);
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

awaitable<Resultat<SortieCommande>> ConnexionSsh::executer(std::string commande, std::chrono::milliseconds delai) {
  auto c = std::make_unique<Commande>();
  c->texte = std::move(commande);
  c->delai = delai;
  c->limite = Horloge::now() + DELAI_CANAL;
  c->reponse = std::make_shared<Reponse<Resultat<SortieCommande>>>();
  auto reponse = c->reponse;
  {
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
