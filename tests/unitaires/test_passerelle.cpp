/*
 * Exercises the gateway's life from its .env file to its stop when the application exits, plus the
 * API client's addresses and error texts. Process tests start a real Python child that imitates
 * the gateway and records the signals it receives, then compare that trace with the pid file and
 * the shared state. The exit tests hand the child or its pid to a temporary state, release the
 * state's lock, call the exit handler and look at what remains. Short limits keep the stubborn
 * cases quick, while waits on a busy machine have wide margins.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/client.h"
#include "commandes/etat.h"
#include "config/config.h"
#include "lib/jeton.h"
#include "commandes/sortie.h"
#include "lib/texte.h"
#include "passerelle/passerelle.h"
#include "test_commun.h"

using namespace qel;
using config::ApiLocale;
using passerelle::PasserelleGeree;
using passerelle::StatutPasserelle;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A process that looks like the assistant's gateway ("…/qel gateway run", leader of its own group) and
// writes each signal it gets to a trace: it ends on the first one ("obeit") or notes and ignores them all.
const char* SCRIPT = R"(#!/usr/bin/python3
import os, signal, sys, time
trace, mode = os.environ["TRACE"], os.environ.get("MODE", "obeit")
def noter(t):
    with open(trace, "a") as f:
        f.write(t + "\n")
def sur(sig, _):
    noter(str(sig))
    if mode == "obeit":
        sys.exit(0)
for s in (signal.SIGINT, signal.SIGTERM):
    signal.signal(s, sur)
noter("pret")
open(os.environ["PRET"], "w").close()
while True:
    time.sleep(0.02)
)";

// Owns one imitation gateway and its temporary folder. A test may move enfant into the state under
// test, so pid is kept separately and still serves for checks and cleanup afterwards.
struct FausseGateway {
  DossierTemporaire dossier;
  std::unique_ptr<processus::Enfant> enfant;
  fs::path trace = dossier.chemin / "trace";
  pid_t pid = -1;

  // The defaults give a process that passes for the gateway. Setting groupe to false or changing
  // nom breaks one recognition criterion at a time, while the arguments stay the same.
  explicit FausseGateway(const char* mode, bool groupe = true, const char* nom = "qel") {
    fs::path script = dossier.chemin / nom;
    ecrire(script, SCRIPT);
    fs::permissions(script, fs::perms::owner_all);
    processus::OptionsEnfant o;
    o.programme = script;
    o.arguments = {"gateway", "run"};
    o.environnement = processus::environnement_actuel();
    o.environnement->push_back("TRACE=" + trace.string());
    // Its handlers are in place once it opens this pipe: the test sees the writer come and go, with no polling
    // (a busy machine can take many seconds to start Python).
    const fs::path pret = dossier.chemin / "pret";
    // The pipe must exist before the child starts: the script opens that path for writing, and
    // with no pipe there it would create an ordinary file that nobody is told about.
    EXPECT_EQ(::mkfifo(pret.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return although no writer exists yet. Holding the read end also
    // keeps the script's own open from blocking for want of a reader.
    Descripteur lecture(::open(pret.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    o.environnement->push_back("PRET=" + pret.string());
    o.environnement->push_back(std::string("MODE=") + mode);
    o.nouveau_groupe = groupe;
    // Releasing the handle must not end the process, so that whatever stops it in a test is the
    // code under test or the destructor below.
    o.tuer_a_la_liberation = false;
    o.sortie = processus::Flux::Nul();
    o.erreur = processus::Flux::Nul();
    auto e = processus::Enfant::lancer(o);
    EXPECT_TRUE(e.ok());
    enfant = std::move(*e);
    pid = enfant->pid();
    pollfd attente{lecture.get(), POLLIN, 0};
    // The script writes nothing to the pipe, so what wakes poll is the hang-up left when it closes
    // its end. The 60-second limit covers a slow interpreter start.
    EXPECT_EQ(::poll(&attente, 1, 60'000), 1);
    // The script notes "pret" before it opens the pipe, so the line is already in the trace when
    // poll returns.
    EXPECT_NE(lire(trace).find("pret"), std::string::npos) << "la fausse passerelle ne démarre pas";
  }
  ~FausseGateway() {
    // The guard matters because pid starts at -1, and kill(-1) addresses every process the user
    // may signal. The group is killed first, then the process alone, which covers the child
    // started without a group of its own.
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    if (enfant) enfant->essayer_attendre();
  }
  // Drops the first line, "pret", and returns the signal numbers that follow: "pret\n2\n15\n"
  // gives "2\n15\n", that is SIGINT then SIGTERM. An empty result means no signal was recorded.
  std::string signaux() {
    std::string t = lire(trace);
    return t.substr(std::min(t.size(), t.find('\n') + 1));
  }
};

Resultat<http::Reponse> envoyer(api::RequeteApi r) {
  // The lambda captures nothing and takes the request by value, so the coroutine frame owns what
  // it uses across the suspension.
  auto tache = [](api::RequeteApi r) -> awaitable<std::optional<Resultat<http::Reponse>>> {
    auto resultat = co_await api::envoyer_requete(std::move(r));
    co_return std::optional<Resultat<http::Reponse>>(std::move(resultat));
  };
  return *attendre_sur(tache(std::move(r)));
}

// Signal 0 delivers nothing and merely tests that the pid exists. A child that has ended but has
// not been reaped still counts as alive, so a false answer for a direct child also shows that it
// was reaped.
bool vivant(pid_t pid) { return ::kill(pid, 0) == 0; }

// A record of the shared state with its data folder in a temporary folder.
struct EtatTest {
  // Declared before etat and fichier_pid because both are built from its path, and members are
  // initialised in declaration order.
  DossierTemporaire dossier;
  commandes::Etat etat{Chemins{dossier.chemin, dossier.chemin / ".qel", dossier.chemin / "prefixe",
                               dossier.chemin / "lanceur", dossier.chemin / "app"}};
  fs::path fichier_pid = dossier.chemin / "app" / passerelle::FICHIER_PID;
  EtatTest() { fs::create_directories(dossier.chemin / "app"); }
};

// Limits for tests in which the gateway refuses to end. The two signal waits add up to 1500 + 1000
// = 2500 ms, the lower bound that the stubborn child test checks.
commandes::PlanSortie plan_court() {
  commandes::PlanSortie p;
  p.installation = 2s;
  p.pas_installation = 20ms;
  p.passerelle.sigint = 1500ms;
  p.passerelle.sigterm = 1000ms;
  p.passerelle.pas = 20ms;
  p.passerelle.essai_verrou = 200ms;
  return p;
}

}  // namespace

TEST(PasserelleEnv, CitationDesValeurs) {
  // Plain values, the empty one included, stay bare. A space, a quote, a backslash, a # or a
  // non-ASCII letter brings double quotes, inside which quotes and backslashes get a backslash.
  const std::pair<const char*, const char*> cas[] = {
      {"", ""},
      {"abc-DEF_09./:@+,", "abc-DEF_09./:@+,"},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"x#y", "\"x#y\""},
      {"é", "\"é\""},
  };
  for (auto [valeur, attendu] : cas) EXPECT_EQ(passerelle::citer_valeur_env(valeur), attendu) << valeur;
}

// What the start writes, the readers of .env (ours and the assistant's) read back unchanged: otherwise a kept
// key "differs" from itself and the first start fails.
TEST(PasserelleEnv, CitationRelueALIdentique) {
  // The awkward values are those that look like quoting themselves: a final backslash left
  // unescaped would swallow the closing quote, and a value already in quotes must keep them when
  // read back.
  const char* valeurs[] = {
      "",      "cle-nue_09./:@+,", "a b",       "a\"b",  "a\\b",      "\\",     "\"",     "\\\"",
      "fin\\", "\"entre\"",        "'simples'", "$HOME", "${X}",      "a #b",   "#debut", "x=y",
      "`cmd`", "tab\tici",         "été",       "\\n",   "  bords  ", "a\\\\b", "'",      "\"'\\'\"",
  };
  for (const char* v : valeurs) {
    const std::string ligne = "API_SERVER_KEY=" + passerelle::citer_valeur_env(v);
    auto lue = config::lire_ligne_env(ligne);
    ASSERT_TRUE(lue) << ligne;
    EXPECT_EQ(lue->second, v) << ligne;
  }
}

TEST(PasserelleEnv, Reecriture) {
  ApiLocale api;
  api.cle = "cle-de-vingt-caracteres";
  api.port = 8642;
  const std::string cle = "API_SERVER_KEY=cle-de-vingt-caracteres\n";
  const std::pair<std::string, std::string> cas[] = {
      // No file: the four lines in name order.
      {"", "API_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\n" + cle + "API_SERVER_PORT=8642\n"},
      // Replaced where they stand, comments kept, the missing port appended.
      {"# a\nAPI_SERVER_ENABLED=false\n# b\nAPI_SERVER_HOST=0.0.0.0\nAPI_SERVER_KEY=cle-de-vingt-caracteres\n",
       "# a\nAPI_SERVER_ENABLED=true\n# b\nAPI_SERVER_HOST=127.0.0.1\n" + cle + "API_SERVER_PORT=8642\n"},
      // Carriage returns dropped, "export " dropped, a last line without a line feed ended.
      {"A=1\r\nexport API_SERVER_KEY=x\r\nB=2",
       "A=1\n" + cle + "B=2\nAPI_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\nAPI_SERVER_PORT=8642\n"},
      // Every line of a variable is rewritten: a later duplicate can no longer disable the API or move it.
      {"API_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\nAPI_SERVER_ENABLED=false\nAPI_SERVER_HOST=10.0.0.5\n",
       "API_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\nAPI_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\n" +
           cle + "API_SERVER_PORT=8642\n"},
      // Blank lines and unparsable lines stay.
      {"\n\nnimporte quoi\n",
       "\n\nnimporte quoi\nAPI_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\n" + cle + "API_SERVER_PORT=8642\n"},
  };
  for (const auto& [ancien, attendu] : cas) EXPECT_EQ(passerelle::reecrire_env(ancien, api), attendu) << ancien;

  // The key goes through the same quoting as above, so its space and accent put it in double
  // quotes. The port is taken from the settings, not fixed.
  api.cle = "une clé";
  api.port = 9000;
  EXPECT_EQ(passerelle::reecrire_env("", api),
            "API_SERVER_ENABLED=true\nAPI_SERVER_HOST=127.0.0.1\nAPI_SERVER_KEY=\"une clé\"\nAPI_SERVER_PORT=9000\n");
}

TEST(PasserellePid, LectureDuFichier) {
  // Surrounding blanks and one leading plus sign are accepted. 4294967295 is the largest 32-bit
  // unsigned value, so 4294967296 gives no number instead of wrapping to 0.
  const std::pair<std::optional<std::string>, std::optional<uint32_t>> cas[] = {
      {"1234", 1234u},
      {" +12 \n", 12u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {std::nullopt, std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(passerelle::lire_entier(texte), attendu) << texte.value_or("∅");
}

TEST(PasserellePid, SeulUneGatewayANousCompte) {
  // These numbers must be refused before they can reach kill. As a signed pid, 4294967295 becomes
  // -1, which addresses every process, and 0 addresses the caller's own group.
  for (uint32_t pid : {0u, 1u, 4294967295u, 2147483648u, 4194305u}) EXPECT_FALSE(passerelle::est_notre_passerelle(pid));

  FausseGateway notre("obeit");
  EXPECT_TRUE(passerelle::est_notre_passerelle(static_cast<uint32_t>(notre.pid)));
  // Same command line, but not the leader of its own group.
  FausseGateway sans_groupe("obeit", false);
  EXPECT_FALSE(passerelle::est_notre_passerelle(static_cast<uint32_t>(sans_groupe.pid)));
  // A group leader whose command is not the assistant's.
  FausseGateway autre("obeit", true, "autre");
  EXPECT_FALSE(passerelle::est_notre_passerelle(static_cast<uint32_t>(autre.pid)));

  EtatTest t;
  ecrire(t.fichier_pid, std::to_string(notre.pid));
  EXPECT_EQ(passerelle::lire_pid_passerelle(t.etat.chemins.dossier_app), static_cast<uint32_t>(notre.pid));
  // A readable number is not enough: the pid in the file must also pass the gateway check, so the
  // live process named "autre" is refused just like 0 or 1.
  for (const std::string& contenu : std::vector<std::string>{"0", "1", std::to_string(autre.pid), "4294967295"}) {
    ecrire(t.fichier_pid, contenu);
    EXPECT_FALSE(passerelle::lire_pid_passerelle(t.etat.chemins.dossier_app)) << contenu;
  }
}

TEST(PasserelleDiagnostic, TableDesCas) {
  using S = processus::StatutSortie;
  const std::string entete = "\n=== Qel Doveroz : démarrage de la passerelle (1) ===\n";
  // Longer than the excerpt allowed in the message: of these 300 characters the expected text
  // keeps the first 240, after the blanks around the line are trimmed.
  const std::string ligne300(300, 'x');
  struct Cas {
    S statut;
    std::optional<std::string> journal;
    std::string attendu;
  };
  const std::string port = "Le port de l’API locale est déjà pris par un autre programme.";
  // Known phrases are matched without regard to case, and "already running" wins when the port
  // phrase is there too. With no known phrase the last non-blank line is quoted, even if that is
  // the header itself. The exit code is given when there is one, and left out after a signal.
  const Cas cas[] = {
      {{1, {}}, entete + "OSError: [Errno 98] ADDRESS Already In Use\n", port},
      {{1, {}},
       entete + "Gateway already running (use --replace)\naddress already in use\n",
       "Une autre passerelle Qel tourne déjà pour ce dossier, sans l’API locale. Redémarrez-la (qel gateway "
       "restart, ou arrêtez-la avec qel gateway stop), puis réessayez."},
      {{1, {}}, entete + "the port 8642 is in use\n", port},
      {{1, {}}, entete + "invalid API_SERVER_KEY\n", "La clé de l’API locale a été refusée par Qel."},
      {{78, {}},
       entete + "rien de connu\n",
       "Qel refuse de démarrer à cause de sa configuration (voir les journaux techniques)."},
      {{1, {}},
       entete + "  " + ligne300 + "  \n\n",
       "La passerelle s’est arrêtée (code 1). " + ligne300.substr(0, 240)},
      {{{}, 9}, entete + "Passerelle prête\n  dernière ligne  \n", "La passerelle s’est arrêtée. dernière ligne"},
      {{1, {}}, entete, "La passerelle s’est arrêtée (code 1). === Qel Doveroz : démarrage de la passerelle (1) ==="},
      {{1, {}}, std::nullopt, "La passerelle s’est arrêtée (code 1). "},
      // Phrases before the last header belong to an earlier start.
      {{1, {}}, "address already in use\n" + entete + "fin\n", "La passerelle s’est arrêtée (code 1). fin"},
  };
  for (const auto& c : cas) EXPECT_EQ(passerelle::diagnostic_fin(c.statut, c.journal), c.attendu) << *c.journal;
}

TEST(PasserelleDiagnostic, RafraichissementNeToucheQuAUnEnfantFini) {
  EtatTest t;
  ecrire(t.etat.chemins.dossier_app / passerelle::FICHIER_JOURNAL, "address already in use\n");
  PasserelleGeree p;
  // Starts as ready so that both outcomes can be seen: unchanged while the child lives, turned
  // into an error once it has ended.
  p.statut = StatutPasserelle::prete;
  {
    FausseGateway g("obeit");
    p.processus = std::move(g.enfant);
    // Named as the start names it: an end with passerelle.pid gone would be another copy's stop.
    ecrire(t.etat.chemins.dossier_app / passerelle::FICHIER_PID, std::to_string(g.pid));
    // While the child runs, the check must leave the status and the handle alone, even though the
    // journal already holds a phrase that would explain a failure.
    passerelle::verifier_fin_passerelle(p, t.etat.chemins.dossier_app);
    EXPECT_EQ(p.statut, StatutPasserelle::prete);
    ASSERT_TRUE(p.processus);
    ::kill(g.pid, SIGKILL);
    // The end is noticed by asking again, since the kill takes effect a little later. The check
    // empties processus once it has seen the end, which stops the loop; 6000 turns of 10 ms allow
    // about a minute.
    for (int i = 0; i < 6000 && p.processus; ++i) {
      std::this_thread::sleep_for(10ms);
      passerelle::verifier_fin_passerelle(p, t.etat.chemins.dossier_app);
    }
  }
  EXPECT_FALSE(p.processus);
  EXPECT_EQ(p.statut, StatutPasserelle::erreur);
  EXPECT_EQ(p.message, "Le port de l’API locale est déjà pris par un autre programme.");
}

TEST(PasserelleDelais, ValeursDeTest) {
  // Two entries are usable and replace their defaults. The unknown name is ignored, and the
  // non-numeric and empty values leave sante at 2000 ms and arret_sigint at 40000 ms.
  auto d =
      delais_depuis(passerelle::DELAIS_PASSERELLE, "prete_enfant=1500,pas_pid=50,inconnu=3,sante=abc,arret_sigint=");
  EXPECT_EQ(d.prete_enfant, 1500ms);
  EXPECT_EQ(d.pas_pid, 50ms);
  EXPECT_EQ(d.sante, 2000ms);
  EXPECT_EQ(d.arret_sigint, 40000ms);
  const passerelle::Delais production;
  EXPECT_EQ(production.prete_enfant, 120s);
  EXPECT_EQ(production.prete_service, 90s);
  EXPECT_EQ(production.arret_sigint, 40s);
  EXPECT_EQ(production.arret_sigterm, 10s);
  EXPECT_EQ(production.sortie_sigint, 35s);
  EXPECT_EQ(production.sortie_sigterm, 8s);
  EXPECT_EQ(production.pas_sortie, 100ms);
  EXPECT_EQ(production.surveillance, 3s);
  EXPECT_EQ(production.nommage, 0ms);
}

TEST(ClientApi, AdresseDeBase) {
  auto url = [](std::string hote, uint16_t port) {
    ApiLocale a;
    a.hote = hote;
    a.port = port;
    return api::url_base_api(a);
  };
  EXPECT_EQ(url("0.0.0.0", 9000), "http://127.0.0.1:9000");
  EXPECT_EQ(url("::", 8642), "http://127.0.0.1:8642");
  EXPECT_EQ(url("::1", 8642), "http://[::1]:8642");
  EXPECT_EQ(url("localhost", 1), "http://localhost:1");
}

TEST(ClientApi, RefusDeLaPasserelle) {
  api::CibleApi local{"http://127.0.0.1:1", "k", std::nullopt, false};
  api::CibleApi distant{"http://127.0.0.1:1", "k", "desktop:x", true};
  // The refusal travels inside the error: its text is the error's, its status and code stay readable, also
  // once the error is wrapped by a caller.
  auto refus = [](uint16_t statut, std::string corps, const api::CibleApi& c) {
    auto v = api::verifier_reponse(http::Reponse{statut, std::move(corps), {}, {}}, c);
    const Erreur enveloppe("contexte", v.erreur());
    const auto* e = enveloppe.detail_de<api::ErreurQel>();
    EXPECT_TRUE(e);
    EXPECT_EQ(e->texte, v.erreur().texte);
    EXPECT_EQ(e->statut, statut);
    return *e;
  };
  EXPECT_TRUE(api::verifier_reponse(http::Reponse{204, "", {}, {}}, local));
  EXPECT_FALSE(Erreur("sans détail").detail_de<api::ErreurQel>());
  auto e = refus(404, R"({"error":{"code":"session_not_found","message":"x"}})", local);
  EXPECT_EQ(e.texte, "Cette conversation n’existe plus dans Qel.");
  EXPECT_EQ(e.code, "session_not_found");
  EXPECT_EQ(e.message, "x");
  // The message keeps the body's first 300 characters; the text shows a short, clean excerpt of it.
  e = refus(404, std::string(1000, 'a'), local);
  EXPECT_EQ(e.message, std::string(300, 'a'));
  EXPECT_EQ(e.texte, "Qel a répondu 404 : aaa…");
  EXPECT_FALSE(e.code);
  std::string page = "<html>\n<body>";
  // Fills the page past 1000 characters so that the excerpt has to be cut. The line break after
  // <html> comes out as a space in the expected text.
  for (int i = 0; page.size() < 1000; ++i) page += " ligne " + std::to_string(i);
  e = refus(502, page, local);
  EXPECT_EQ(e.texte, "Qel a répondu 502 : " + extrait_recu(page));
  EXPECT_TRUE(e.texte.starts_with("Qel a répondu 502 : <html> <body> ligne 0 ligne 1") && e.texte.ends_with("…"));
  // The code inside the body takes part in the choice of text: this 503 is reported as a voice
  // problem, while a 503 with an unknown code, further down, says that Qel is not ready.
  e = refus(503, R"({"error":{"code":"tts_unavailable","message":"ffmpeg absent"}})", local);
  EXPECT_EQ(e.code, "tts_unavailable");
  EXPECT_EQ(e.texte, "Voix de Qel indisponible : ffmpeg absent");
  // The same refusal of the key gets different advice depending on the target: restart for the
  // local gateway, pair again for a remote server.
  EXPECT_EQ(refus(401, "", local).texte, "Qel a refusé la clé de l’API locale. Redémarrez Qel depuis les réglages.");
  EXPECT_EQ(refus(403, "", distant).texte, "Le serveur Qel refuse la clé : appairez-le de nouveau (Réglages › Qel).");
  EXPECT_EQ(refus(503, R"({"error":{"code":"x","message":"m"}})", local).texte, "Qel n’est pas prêt (m).");
  EXPECT_EQ(api::verifier_reponse(http::Reponse{429, "", {}, {}}, local).erreur().texte,
            "Qel est déjà occupé par plusieurs tâches. Réessayez dans un instant.");
}

TEST(ClientApi, PasserelleInjoignable) {
  // A port nobody listens on (found by binding then closing it).
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and the system picks a free one at bind. getsockname then
  // writes the chosen port back into this structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), n), 0);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  api::CibleApi cible{"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "k", std::nullopt, false};
  auto requete = api::requete_api(cible, "GET", "/v1/capabilities");
  requete.delai(2s);
  auto r = envoyer(std::move(requete));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().texte, "Qel ne répond pas sur cet ordinateur (connexion refusée).");
  // Same closed port, but marked as remote: the wording must now speak of the server instead of
  // this computer.
  cible.distant = true;
  r = envoyer(api::requete_api(cible, "GET", "/"));
  EXPECT_TRUE(r.erreur().texte.starts_with("Le serveur Qel ne répond pas (connexion refusée). La connexion"));
  // A key that would break the request's framing is never sent.
  cible.cle = "a\r\nX-Autre: 1";
  r = envoyer(api::requete_api(cible, "GET", "/"));
  EXPECT_FALSE(r.ok());
}

// --- The exit handler, with real children ---

TEST(Sortie, EnfantQuiObeitASigint) {
  EtatTest t;
  FausseGateway g("obeit");
  ecrire(t.fichier_pid, std::to_string(g.pid));
  // The lock taken by essayer lives in a temporary and is released at the end of this statement.
  // Keeping it in a variable would make the exit handler find the state busy and skip the stop.
  t.etat.passerelle.essayer().value()->processus = std::move(g.enfant);
  // The real limits: an obedient gateway ends long before any of them.
  commandes::arreter_a_la_sortie(t.etat, commandes::PlanSortie{});
  // SIGINT alone: the child obeyed it, so the handler did not go on to SIGTERM.
  EXPECT_EQ(g.signaux(), "2\n");
  EXPECT_FALSE(vivant(g.pid));
  EXPECT_FALSE(fs::exists(t.fichier_pid));
  EXPECT_FALSE(t.etat.passerelle.essayer().value()->processus);
}

TEST(Sortie, EnfantTetuTueParLeGroupe) {
  EtatTest t;
  FausseGateway g("ignore");
  ecrire(t.fichier_pid, std::to_string(g.pid));
  t.etat.passerelle.essayer().value()->processus = std::move(g.enfant);
  auto debut = std::chrono::steady_clock::now();
  commandes::arreter_a_la_sortie(t.etat, plan_court());
  auto duree = std::chrono::steady_clock::now() - debut;
  // Both signals were noted and ignored. The final SIGKILL leaves no line, as a process cannot
  // catch it.
  EXPECT_EQ(g.signaux(), "2\n15\n");
  // The handler must wait out both limits of the short plan, 1500 ms after SIGINT and 1000 ms
  // after SIGTERM, before it kills.
  EXPECT_GE(duree, 2500ms);
  EXPECT_LT(duree, 20s);
  for (int i = 0; i < 100 && vivant(g.pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(t.fichier_pid));
}

TEST(Sortie, GarderActifLaisseTourner) {
  EtatTest t;
  // The handler takes this setting from the file in the application folder, so it has to be
  // written before the call.
  ecrire(t.etat.chemins.dossier_app / "reglages.json", R"({"garderActif": true})");
  FausseGateway g("obeit");
  ecrire(t.fichier_pid, std::to_string(g.pid));
  t.etat.passerelle.essayer().value()->processus = std::move(g.enfant);
  commandes::arreter_a_la_sortie(t.etat, plan_court());
  EXPECT_TRUE(vivant(g.pid));
  EXPECT_EQ(g.signaux(), "");
  EXPECT_TRUE(fs::exists(t.fichier_pid));
}

TEST(Sortie, PasserelleConnueParSonPid) {
  EtatTest t;
  FausseGateway g("obeit");
  // Not held as a child here: reaped aside, as init would reap another run's gateway.
  std::atomic<bool> fin{false};
  // Without a reaper the ended child would stay a zombie, which still answers signal 0, and could
  // pass for a gateway that refuses to stop. The flag ends the loop even if the child never does,
  // and the join comes before g is destroyed.
  std::thread moissonneur([&] {
    while (!fin && !g.enfant->essayer_attendre()) std::this_thread::sleep_for(5ms);
  });
  ecrire(t.fichier_pid, std::to_string(g.pid));
  t.etat.passerelle.essayer().value()->pid = static_cast<uint32_t>(g.pid);
  commandes::arreter_a_la_sortie(t.etat, plan_court());
  fin = true;
  moissonneur.join();
  EXPECT_EQ(g.signaux(), "2\n");
  EXPECT_FALSE(fs::exists(t.fichier_pid));
}

TEST(Sortie, PidsQuiNeSontPasLesNotresJamaisSignales) {
  FausseGateway etranger("obeit", true, "autre");
  // The bad pid is placed both in the file and in the state, so neither source may lead to a
  // signal. The file must also survive, since nothing was stopped.
  for (uint32_t pid : {0u, 1u, 4294967295u, static_cast<uint32_t>(etranger.pid)}) {
    EtatTest t;
    ecrire(t.fichier_pid, std::to_string(pid));
    t.etat.passerelle.essayer().value()->pid = pid;
    commandes::arreter_a_la_sortie(t.etat, plan_court());
    EXPECT_TRUE(fs::exists(t.fichier_pid)) << pid;
  }
  EXPECT_TRUE(vivant(etranger.pid));
  EXPECT_EQ(etranger.signaux(), "");
}

TEST(Sortie, VerrouOccupeSauteLArret) {
  EtatTest t;
  FausseGateway g("obeit");
  t.etat.passerelle.essayer().value()->processus = std::move(g.enfant);
  // Held across the call, so the handler's attempts fail until the 200 ms of essai_verrou are
  // over. The state is then read through this same guard, as a second essayer would fail too.
  auto occupe = t.etat.passerelle.essayer();
  ASSERT_TRUE(occupe);
  commandes::arreter_a_la_sortie(t.etat, plan_court());
  EXPECT_TRUE(vivant(g.pid));
  EXPECT_TRUE((*occupe)->processus);
}

TEST(Sortie, InstallationAnnuleeEtAttendue) {
  EtatTest t;
  auto annulation = installation::nouvelle_annulation();
  {
    // The inner block releases the lock before the handler and the task below need it.
    auto s = t.etat.installation->essayer();
    (*s)->annulation = annulation;
    (*s)->en_cours = true;
  }
  // The installation task: sees the cancellation, finishes 300 ms later.
  std::promise<void> vue;
  auto rappel = annulation.sur_annulation([&vue] { vue.set_value(); });
  std::thread tache([&] {
    ASSERT_EQ(vue.get_future().wait_for(120s), std::future_status::ready) << "l’annulation n’arrive pas";
    std::this_thread::sleep_for(300ms);
    // The lock may be held by the waiting handler at that moment, so a failed attempt is simply
    // repeated. Each guard is released before the next turn.
    while (true) {
      if (auto s = t.etat.installation->essayer()) {
        (*s)->en_cours = false;
        return;
      }
    }
  });
  // A limit far beyond the task's end: the exit waits for the task itself, not for the limit.
  auto plan = plan_court();
  plan.installation = 120s;
  auto debut = std::chrono::steady_clock::now();
  commandes::arreter_a_la_sortie(t.etat, plan);
  auto duree = std::chrono::steady_clock::now() - debut;
  tache.join();
  // At least 300 ms shows that the handler waited for the task, and less than 60 s that it did not
  // sit out the 120-second limit.
  EXPECT_GE(duree, 300ms);
  EXPECT_LT(duree, 60s);
  EXPECT_FALSE(t.etat.installation->essayer().value()->annulation);

  // Busy at the first attempt: the cancellation is skipped altogether.
  auto autre = installation::nouvelle_annulation();
  t.etat.installation->essayer().value()->annulation = autre;
  {
    // This guard keeps the installation state locked during the whole call, so the handler cannot
    // reach the token and autre stays uncancelled.
    auto occupe = t.etat.installation->essayer();
    commandes::arreter_a_la_sortie(t.etat, plan_court());
  }
  EXPECT_FALSE(autre.annule());
}

// The exit handler cancels the root token once the features have stopped: a detached task still waiting then ends.
// In a process of its own, as the root stays cancelled for good.
TEST(Sortie, RacineAnnuleeEnDernier) {
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 requires a root not cancelled before, cancelled
  // after, and a finished task. Since std::_Exit runs no destructors, the block removes its
  // temporary folder itself.
  EXPECT_EXIT(
      {
        DossierTemporaire dossier;
        const auto& d = dossier.chemin;
        fs::create_directories(d / "app");
        commandes::enregistrer_etat(
            std::make_unique<commandes::Etat>(Chemins{d, d / ".qel", d / "prefixe", d / "lanceur", d / "app"}));
        auto fin = std::make_shared<std::promise<void>>();
        auto termine = fin->get_future();
        struct Garde {
          std::shared_ptr<std::promise<void>> p;
          // Fulfils the promise when the coroutine's local is destroyed, so the end is seen even
          // if the task leaves by an exception.
          ~Garde() { p->set_value(); }
        };
        lancer([](std::shared_ptr<std::promise<void>> p) -> awaitable<void> {
          Garde g{std::move(p)};
          // One hour against the 30-second wait below: if the task ends in time, it was woken by
          // the cancellation and not by its timer.
          co_await dormir(std::chrono::hours(1));
        }(std::move(fin)));
        const bool avant = jeton_racine().annule();
        commandes::sur_evenement_application(commandes::EvenementApplication::sortie);
        const bool arretee = termine.wait_for(30s) == std::future_status::ready;
        const int code = !avant && jeton_racine().annule() && arretee ? 0 : 1;
        std::error_code ec;
        fs::remove_all(d, ec);
        std::_Exit(code);
      },
      testing::ExitedWithCode(0), "");
}
