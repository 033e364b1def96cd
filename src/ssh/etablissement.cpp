// Establishing a connection, on its owner thread: resolution and connection within one deadline, the host-key
// decision before anything secret is sent, then authentication.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include "lib/base64.h"
#include "lib/fichier.h"
#include "lib/texte.h"
#include "ssh/connexion.h"

namespace qel::ssh {

namespace {

constexpr auto DELAI_CONNEXION = 20s;
// Authentication and a channel open have their own limits, so that a server that stalls after the key
// exchange can neither hang the connection form nor hold a tunnel's session slot.
constexpr auto DELAI_AUTHENTIFICATION = 60s;
constexpr uint64_t TAILLE_MAX_CLE = 1 << 20;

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

int PriseSsh::confier(Descripteur fd) {
  prise = std::move(fd);
  copie = fcntl(prise.get(), F_DUPFD_CLOEXEC, 0);
  return copie;
}

void PriseSsh::rendre() {
  if (copie >= 0) {
    struct stat a {
    }, b{};
    if (fstat(copie, &a) == 0 && fstat(prise.get(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      ::close(copie);
    copie = -1;
  }
  prise.reset();
}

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
  socket_t brut = prise.confier(std::move(fd));
  if (brut < 0) return echec(std::strerror(errno));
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
    case VerdictCle::inconnue: return ObstacleConnexion{EmpreinteAConfirmer{empreinte}};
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
    return ObstacleConnexion{MotDePasseDemande{true}};
  }
  if (retenue) return ObstacleConnexion{PhraseDePasseDemandee{retenue->chemin, retenue->refusee}};
  return ObstacleConnexion{MotDePasseDemande{false}};
}

}  // namespace qel::ssh
