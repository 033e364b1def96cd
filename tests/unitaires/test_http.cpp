#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "http/adresse.h"
#include "lib/url.h"
#include "http/http.h"
#include "test_commun.h"

using namespace qel;
using namespace std::chrono_literals;

namespace {

void envoyer_brut(int fd, std::string_view octets) {
  while (!octets.empty()) {
    ssize_t n = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away: what it does about it is the test's subject
    octets.remove_prefix(static_cast<size_t>(n));
  }
}

// The head of a request and, when it announces one, its body.
std::string lire_requete(int fd) {
  std::string r;
  char tampon[4096];
  size_t fin_tete = std::string::npos;
  while ((fin_tete = r.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, tampon, sizeof tampon, 0);
    if (n <= 0) return r;
    r.append(tampon, static_cast<size_t>(n));
  }
  size_t longueur = 0;
  if (auto p = r.find("Content-Length: "); p != std::string::npos && p < fin_tete)
    longueur = std::stoul(r.substr(p + 16));
  while (r.size() < fin_tete + 4 + longueur) {
    ssize_t n = ::recv(fd, tampon, sizeof tampon, 0);
    if (n <= 0) break;
    r.append(tampon, static_cast<size_t>(n));
  }
  return r;
}

// A port nobody listens on (found by binding then closing it).
uint16_t port_libre() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), n);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// An HTTP server on 127.0.0.1 run by the test: each connection gets a thread of its own, which reads the request
// and hands it to `traiter`. A handler may stall until the server ends, or wait for the test to let it go on.
class Serveur {
 public:
  using Traitement = std::function<void(Serveur&, int fd, const std::string& requete)>;

  explicit Serveur(Traitement traiter) : traiter_(std::move(traiter)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(::listen(ecoute_, 16), 0);
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    accepteur_ = std::thread([this] { accepter(); });
  }

  ~Serveur() {
    {
      std::lock_guard l(m_);
      arret_ = true;
    }
    cv_.notify_all();
    ::shutdown(ecoute_, SHUT_RDWR);  // wakes accept()
    accepteur_.join();
    for (auto& f : connexions_) f.join();
    ::close(ecoute_);
  }

  std::string hote() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view chemin = "/") const { return "http://" + hote() + std::string(chemin); }

  std::vector<std::string> requetes() {
    std::lock_guard l(m_);
    return requetes_;
  }
  // True once `condition` holds; checked again at each `signaler`. False after 10 s or at the server's end.
  bool attendre(const std::function<bool()>& condition) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, 10s, [&] { return arret_ || condition(); }) && !arret_;
  }
  bool attendre_requetes(size_t n) {
    return attendre([&] { return requetes_.size() >= n; });
  }
  void signaler() {
    { std::lock_guard l(m_); }
    cv_.notify_all();
  }
  // For a handler that never answers.
  void bloquer() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return arret_; });
  }

 private:
  void accepter() {
    while (true) {
      int fd = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      connexions_.emplace_back([this, fd] {
        std::string requete = lire_requete(fd);
        {
          std::lock_guard l(m_);
          requetes_.push_back(requete);
        }
        cv_.notify_all();
        traiter_(*this, fd, requete);
        ::close(fd);
      });
    }
  }

  Traitement traiter_;
  int ecoute_ = -1;
  uint16_t port_ = 0;
  std::thread accepteur_;
  std::vector<std::thread> connexions_;  // only the accepting thread adds to it
  std::mutex m_;
  std::condition_variable cv_;
  bool arret_ = false;
  std::vector<std::string> requetes_;
};

// A transfer started from the test's thread. It never outlives the test's state: its end stops and awaits it.
struct EnCours {
  Jeton arret;
  std::future<http::Issue> fin;

  explicit EnCours(http::Requete r, http::Moteur& moteur = http::moteur_commun()) {
    if (!r.annulation) r.annulation.emplace();
    arret = *r.annulation;
    fin = asio::co_spawn(runtime(), http::transferer(std::move(r), moteur), asio::use_future);
  }
  ~EnCours() {
    arret.annuler();
    if (fin.valid() && fin.wait_for(10s) != std::future_status::ready) ADD_FAILURE() << "transfert sans fin";
  }
  // The outcome, or none when it takes longer than `limite`.
  std::optional<http::Issue> issue(std::chrono::milliseconds limite = 10s) {
    if (fin.wait_for(limite) != std::future_status::ready) return std::nullopt;
    return fin.get();
  }
};

http::Reponse reponse(std::optional<http::Issue> issue) {
  EXPECT_TRUE(issue && std::holds_alternative<http::Reponse>(*issue))
      << (issue && std::holds_alternative<http::Echec>(*issue) ? std::get<http::Echec>(*issue).erreur().texte
                                                               : "pas de fin");
  if (!issue || !std::holds_alternative<http::Reponse>(*issue)) return {};
  return std::get<http::Reponse>(std::move(*issue));
}

http::Echec echec(std::optional<http::Issue> issue) {
  EXPECT_TRUE(issue && std::holds_alternative<http::Echec>(*issue)) << (issue ? "une réponse" : "pas de fin");
  if (!issue || !std::holds_alternative<http::Echec>(*issue)) return {};
  return std::get<http::Echec>(std::move(*issue));
}

http::Requete requete_vers(std::string url) {
  http::Requete r;
  r.url = std::move(url);
  r.totale.reset();  // the tests' own deadlines decide
  return r;
}

}  // namespace

// The request as written, the reply whole with its headers and peer, and no proxy from the environment either
// way: a proxy at a dead port would fail the request.
TEST(Http, ReponseEntiereSansMandataire) {
  Serveur s([](Serveur&, int fd, const std::string&) {
    envoyer_brut(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Essai:  valeur \r\nConnection: close\r\n\r\nsalut");
  });
  const std::string mandataire = "http://127.0.0.1:" + std::to_string(port_libre());
  Variable http_proxy("http_proxy", mandataire), tous("ALL_PROXY", mandataire);
  Variable no_proxy("no_proxy", std::nullopt), no_proxy_maj("NO_PROXY", std::nullopt);
  for (auto mode : {http::Mandataire::aucun, http::Mandataire::environnement}) {
    auto r = requete_vers(s.url("/chemin?q=1"));
    r.methode = "POST";
    r.entetes = {{"X-Cle", "k"}, {"Content-Type", "application/json"}, {"X-Vide", ""}};
    r.corps = "{}";
    r.mandataire = mode;
    auto rep = reponse(EnCours(std::move(r)).issue());
    EXPECT_EQ(rep.statut, 200);
    EXPECT_EQ(rep.corps, "salut");
    EXPECT_NE(std::find(rep.entetes.begin(), rep.entetes.end(), http::EnTete("x-essai", "valeur")), rep.entetes.end());
    EXPECT_EQ(rep.adresse_pair, "127.0.0.1");
  }
  auto requetes = s.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_TRUE(requetes[0].starts_with("POST /chemin?q=1 HTTP/1.1\r\n")) << requetes[0];
  EXPECT_NE(requetes[0].find("\r\nX-Cle: k\r\n"), std::string::npos);
  EXPECT_NE(requetes[0].find("\r\nX-Vide:\r\n"), std::string::npos);
  EXPECT_TRUE(requetes[0].ends_with("\r\n\r\n{}"));
}

// A server that never answers: the caller's stop ends the transfer at once, and so does the cancellation of the
// awaiting operation.
TEST(Http, AnnulationRapide) {
  Serveur s([](Serveur& srv, int, const std::string&) { srv.bloquer(); });
  {
    auto r = requete_vers(s.url());
    Jeton arret;
    r.annulation = arret;
    EnCours en_cours(std::move(r));
    ASSERT_TRUE(s.attendre_requetes(1));
    arret.annuler();
    auto e = echec(en_cours.issue(100ms));
    EXPECT_EQ(e.panne, http::Panne::annulee);
    EXPECT_EQ(e.erreur().texte, "La requête vers « " + s.hote() + " » est annulée.");
  }
  auto premier = [](http::Requete r) -> awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    // The sleep wins; the operator then cancels the transfer and waits for its end.
    auto gagnant = co_await (http::transferer(std::move(r)) || dormir(50ms));
    // The operator flattens the transfer's variant: the sleep is its last alternative.
    co_return std::holds_alternative<std::monostate>(gagnant);
  };
  auto fin = asio::co_spawn(runtime(), premier(requete_vers(s.url())), asio::use_future);
  ASSERT_EQ(fin.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(fin.get());
}

// The end of the engine (of the process) ends what it carries, and refuses what comes after.
TEST(Http, FermetureDuMoteur) {
  Serveur s([](Serveur& srv, int, const std::string&) { srv.bloquer(); });
  http::Moteur moteur;
  EnCours en_cours(requete_vers(s.url()), moteur);
  ASSERT_TRUE(s.attendre_requetes(1));
  moteur.fermer();
  auto e = echec(en_cours.issue());
  EXPECT_EQ(e.panne, http::Panne::fermeture);
  EXPECT_EQ(e.erreur().texte, "La requête vers « " + s.hote() + " » est interrompue : le programme se ferme.");
  EXPECT_EQ(echec(EnCours(requete_vers(s.url()), moteur).issue()).panne, http::Panne::fermeture);
}

// Past the cap the transfer stops: at the headers when they announce too much, else as soon as the body passes
// it. The server then stalls: a client that read on to the end would never finish.
TEST(Http, PlafondDuCorps) {
  constexpr size_t PLAFOND = 64 * 1024;
  struct Cas {
    const char* nom;
    std::string tete;
    bool flux;
  };
  const Cas cas[] = {
      {"annoncé", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", false},
      {"non annoncé", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false},
      {"en flux", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true},
  };
  for (const auto& c : cas) {
    const std::string tete = c.tete;
    Serveur s([tete](Serveur& srv, int fd, const std::string&) {
      envoyer_brut(fd, tete);
      if (tete.find("Content-Length") == std::string::npos) {
        const std::string kio(1024, 'x');
        for (size_t i = 0; i < 2 * PLAFOND / kio.size(); ++i) envoyer_brut(fd, kio);
      }
      srv.bloquer();
    });
    size_t recus = 0;
    auto r = requete_vers(s.url());
    r.corps_max = PLAFOND;
    if (c.flux) r.flux = [&recus](std::string_view m) { recus += m.size(); };
    auto e = echec(EnCours(std::move(r)).issue());
    EXPECT_EQ(e.panne, http::Panne::trop_volumineux) << c.nom;
    EXPECT_EQ(e.detail, "réponse trop volumineuse") << c.nom;
    EXPECT_EQ(e.erreur().texte, "La réponse de « " + s.hote() + " » est refusée : elle est trop volumineuse.");
    EXPECT_LE(recus, PLAFOND) << c.nom;
  }
}

// A 2xx reply reaches the sink piece by piece: the server sends each piece only once the previous one arrived.
// Any other reply is read whole, for its explanation.
TEST(Http, FluxEnPlusieursMorceaux) {
  const std::vector<std::string> attendus = {"un", "deux", "trois"};
  std::mutex m;
  std::vector<std::string> morceaux;
  bool serveur_a_attendu = true;
  Serveur s([&](Serveur& srv, int fd, const std::string& requete) {
    if (requete.starts_with("GET /refus ")) {
      envoyer_brut(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nlent");
      return;
    }
    envoyer_brut(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (size_t i = 0; i < attendus.size(); ++i) {
      char taille[16];
      std::snprintf(taille, sizeof taille, "%zx\r\n", attendus[i].size());
      envoyer_brut(fd, taille + attendus[i] + "\r\n");
      bool arrive = srv.attendre([&] {
        std::lock_guard l(m);
        return morceaux.size() > i;
      });
      if (!arrive) {
        std::lock_guard l(m);
        serveur_a_attendu = false;
        return;
      }
    }
    envoyer_brut(fd, "0\r\n\r\n");
  });
  auto puits = [&](std::string_view morceau) {
    {
      std::lock_guard l(m);
      morceaux.emplace_back(morceau);
    }
    s.signaler();
  };

  auto r = requete_vers(s.url());
  r.flux = puits;
  auto rep = reponse(EnCours(std::move(r)).issue());
  EXPECT_EQ(rep.statut, 200);
  EXPECT_EQ(rep.corps, "");
  {
    std::lock_guard l(m);
    EXPECT_TRUE(serveur_a_attendu);
    EXPECT_EQ(morceaux, attendus);
    morceaux.clear();
  }

  r = requete_vers(s.url("/refus"));
  r.flux = puits;
  rep = reponse(EnCours(std::move(r)).issue());
  EXPECT_EQ(rep.statut, 503);
  EXPECT_EQ(rep.corps, "lent");
  std::lock_guard l(m);
  EXPECT_TRUE(morceaux.empty());
}

// A redirect is the reply unless the request asks to follow it; an error status is a reply unless the request
// refuses them.
TEST(Http, RedirectionsEtStatuts) {
  Serveur s([](Serveur&, int fd, const std::string& requete) {
    if (requete.starts_with("GET /ailleurs "))
      envoyer_brut(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nici");
    else if (requete.starts_with("GET /absent "))
      envoyer_brut(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 6\r\nConnection: close\r\n\r\nabsent");
    else
      envoyer_brut(fd, "HTTP/1.1 302 Found\r\nLocation: /ailleurs\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  struct Cas {
    const char* chemin;
    int redirections;
    bool refuser;
    uint16_t statut;
    std::string corps;
    size_t requetes;
  };
  const Cas cas[] = {
      {"/", 0, false, 302, "", 1},
      {"/", 3, false, 200, "ici", 2},
      {"/absent", 0, false, 404, "absent", 1},
  };
  for (const auto& c : cas) {
    const size_t avant = s.requetes().size();
    auto r = requete_vers(s.url(c.chemin));
    r.redirections = c.redirections;
    r.refuser_erreurs = c.refuser;
    auto rep = reponse(EnCours(std::move(r)).issue());
    EXPECT_EQ(rep.statut, c.statut) << c.chemin;
    EXPECT_EQ(rep.corps, c.corps) << c.chemin;
    EXPECT_EQ(s.requetes().size() - avant, c.requetes) << c.chemin;
  }
  auto r = requete_vers(s.url("/absent"));
  r.refuser_erreurs = true;
  auto e = echec(EnCours(std::move(r)).issue());
  EXPECT_EQ(e.panne, http::Panne::statut);
  EXPECT_EQ(e.statut, 404);
  EXPECT_EQ(e.detail, "The requested URL returned error: 404");
  EXPECT_FALSE(e.pendant_corps);
  EXPECT_EQ(e.erreur().texte, "Le serveur « " + s.hote() + " » a répondu 404.");
}

// Failures before any reply, each with its French text: a refused connection, the total limit passed, and a
// header that would break the request's framing (never sent).
TEST(Http, EchecsEnFrancais) {
  Serveur s([](Serveur& srv, int, const std::string&) { srv.bloquer(); });
  const std::string ferme = "127.0.0.1:" + std::to_string(port_libre());

  auto e = echec(EnCours(requete_vers("http://" + ferme + "/")).issue());
  EXPECT_EQ(e.panne, http::Panne::connexion);
  EXPECT_EQ(e.resume, "connexion refusée");
  EXPECT_EQ(e.erreur().texte, "La connexion à « " + ferme + " » est refusée.");

  auto r = requete_vers(s.url());
  r.totale = 200ms;
  e = echec(EnCours(std::move(r)).issue());
  EXPECT_EQ(e.panne, http::Panne::delai);
  EXPECT_EQ(e.erreur().texte, "Le serveur « " + s.hote() + " » n’a pas répondu dans le délai imparti.");

  for (http::EnTete mauvais : {http::EnTete("X-Cle", "a\r\nX-Autre: 1"), http::EnTete("X:Y", "1")}) {
    r = requete_vers(s.url());
    r.entetes = {mauvais};
    e = echec(EnCours(std::move(r)).issue());
    EXPECT_EQ(e.panne, http::Panne::requete_invalide);
    EXPECT_EQ(e.erreur().texte,
              "La requête vers « " + s.hote() + " » ne peut pas être envoyée (en-tête de requête invalide).");
  }
  EXPECT_EQ(s.requetes().size(), 1u);  // only the timed-out one
}

TEST(Http, AdressesLocales) {
  const std::tuple<const char*, const char*, bool> urls[] = {
      {"http://127.0.0.1:9/x", "http", true},
      {"http://localhost/", "http", true},
      {"https://localhost:8443", "https", true},
      {"https://127.0.0.1/", "http", false},
      {"http://127.0.0.1.example.net/", "http", false},
      {"http://10.0.0.1/", "http", false},
      {"http://[::1]:9/", "http", false},
      {"pas une adresse", "http", false},
  };
  for (auto [url, schema, attendu] : urls) EXPECT_EQ(url_boucle_locale(url, schema), attendu) << url;

  const std::pair<const char*, bool> ips[] = {
      {"127.0.0.1", true}, {"127.8.9.10", true},       {"::1", true},        {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"128.0.0.1", false}, {"", false},
  };
  for (auto [ip, attendu] : ips) EXPECT_EQ(http::ip_boucle_locale(ip), attendu) << ip;

  EXPECT_EQ(http::hote_et_port("http://127.0.0.1:9/x"), "127.0.0.1:9");
  EXPECT_EQ(http::hote_et_port("https://exemple.fr/x"), "exemple.fr:443");
  EXPECT_EQ(http::hote_et_port("http://[::1]:8642"), "[::1]:8642");
}

// A key sent over plain http only reaches a private peer, judged on the address the connection really ended
// at: the same loopback server written as an IPv4-mapped IPv6 address is refused before anything is sent.
TEST(Http, PairPrive) {
  Serveur s([](Serveur&, int fd, const std::string&) {
    envoyer_brut(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  auto prive = requete_vers(s.url("/v1/capabilities"));
  prive.pair_prive = true;
  EXPECT_EQ(reponse(EnCours(std::move(prive)).issue()).corps, "ok");

  const std::string port = s.hote().substr(s.hote().find(':') + 1);
  auto mappee = requete_vers("http://[::ffff:127.0.0.1]:" + port + "/v1/capabilities");
  mappee.pair_prive = true;
  auto e = echec(EnCours(std::move(mappee)).issue());
  EXPECT_EQ(e.panne, http::Panne::pair_public);
  EXPECT_EQ(e.erreur().texte, http::TEXTE_CLE_EN_CLAIR);
  // The refused connection was made, but nothing was written on it.
  auto requetes = s.requetes();
  EXPECT_EQ(std::count_if(requetes.begin(), requetes.end(), [](const std::string& r) { return !r.empty(); }), 1);

  const std::pair<const char*, bool> ips[] = {
      {"10.1.2.3", true},         {"100.64.0.1", true},   {"100.127.255.255", true},
      {"100.128.0.1", false},     {"127.0.0.1", true},    {"172.16.0.1", true},
      {"172.31.0.5", true},       {"172.32.0.5", false},  {"192.168.1.20", true},
      {"169.254.1.1", false},     {"203.0.113.5", false}, {"::1", true},
      {"fd12::1", true},          {"fc00::1", true},      {"fe80::1", false},
      {"::ffff:10.0.0.1", false}, {"2001:db8::1", false}, {"", false},
  };
  for (auto [ip, attendu] : ips) EXPECT_EQ(http::ip_privee(ip), attendu) << ip;
}
