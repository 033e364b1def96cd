#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "outil/cli.h"
#include "test_commun.h"

using namespace qel;
using namespace qel::processus;
using namespace qel::outil;
using namespace std::chrono_literals;

namespace {

const fs::path STAND_INS = fs::path(QEL_DOSSIER_TESTS) / "stand-ins";
const std::string FIXES = "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// Processes of a group that still run (orphaned zombies may wait for a slow init; they do not count).
int vivants_du_groupe(pid_t groupe) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string stat = lire(e.path() / "stat");
    auto fin_nom = stat.rfind(')');
    if (fin_nom == std::string::npos) continue;
    std::istringstream champs(stat.substr(fin_nom + 2));
    char etat;
    pid_t parent, pgid;
    if (champs >> etat >> parent >> pgid && pgid == groupe && etat != 'Z') ++n;
  }
  return n;
}

// co_spawn wants a default-constructible result: a Resultat travels inside an optional.
Resultat<SortieCli> executer(fs::path programme, std::vector<std::string> args, Chemins c, std::chrono::seconds delai) {
  auto tache = [](fs::path p, std::vector<std::string> a, Chemins c,
                  std::chrono::seconds d) -> awaitable<std::optional<Resultat<SortieCli>>> {
    co_return co_await lancer_cli(std::move(p), std::move(a), std::move(c), d);
  };
  return *attendre_sur(tache(std::move(programme), std::move(args), std::move(c), delai));
}

// A home with the stand-in tool installed as the installer would.
struct Installe {
  DossierTemporaire d;
  Chemins c;
  fs::path commande;
  Installe() {
    c.home = d.chemin;
    c.qel_home = d.chemin / ".qel";
    c.prefixe = d.chemin / ".local" / "share" / "qel";
    c.lanceur = d.chemin / ".local" / "bin" / "qel";
    c.dossier_app = d.chemin / "app";
    fs::create_directories(c.qel_home);
    std::string cmd = "/usr/bin/python3 '" + (STAND_INS / "installation.py").string() + "' --home '" +
                      d.chemin.string() + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    commande = c.prefixe / "versions" / "0.4.2" / "venv" / "bin" / "qel";
  }
  void scenarios(const std::string& liste) {
    ecrire(c.qel_home / "outil-factice.json", nlohmann::json{{"scenarios", {liste}}}.dump());
  }
  std::vector<nlohmann::json> trace() {
    std::vector<nlohmann::json> r;
    std::istringstream f(lire(c.qel_home / "outil-factice.trace"));
    for (std::string l; std::getline(f, l);) r.push_back(nlohmann::json::parse(l));
    return r;
  }
  Resultat<SortieCli> lancer(std::vector<std::string> args, std::chrono::seconds delai = 60s) {
    return executer(commande, std::move(args), c, delai);
  }
};

std::set<std::string> lignes(const std::string& texte) {
  std::set<std::string> r;
  std::istringstream f(texte);
  for (std::string l; std::getline(f, l);) r.insert(l);
  return r;
}

}  // namespace

TEST(PathEnfants, Assemblage) {
  // No shell: home/.local/bin, the fixed folders, then the program's own entries not already there.
  EXPECT_EQ(assembler_path(std::nullopt, "/home/u", "/usr/bin:/home/u/outils::/bin:/home/u/outils"),
            "/home/u/.local/bin:" + FIXES + ":/home/u/outils");
  EXPECT_EQ(assembler_path("/home/u/bin:/usr/bin", "/home/u", "/usr/bin:/bin"),
            "/home/u/bin:/usr/bin:/home/u/.local/bin:/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/bin:"
            "/usr/sbin:/sbin");
  EXPECT_EQ(assembler_path(std::nullopt, "/home/u", std::nullopt), "/home/u/.local/bin:" + FIXES);
  // A home folder whose path holds ":" cannot be written into a PATH at all.
  EXPECT_EQ(assembler_path(std::nullopt, "/home/a:b", "/usr/bin"), "");
}

TEST(PathEnfants, ShellDeConnexion) {
  DossierTemporaire d;
  fs::path traces = d.chemin / "appels";
  // The fake shell notes its arguments and standard input, then runs the command it is given.
  fs::path shell = d.chemin / "shell";
  ecrire(shell,
         "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + traces.string() + "'\nreadlink /proc/self/fd/0 >> '" +
             traces.string() + "'\nPATH='/home/u/bin:/usr/bin'\nexport PATH\nexec /bin/sh \"$2\" \"$3\"\n",
         true);
  SourcesPath s;
  s.shell = shell.string();
  s.home = "/home/u";
  s.path = "/usr/bin:/bin";
  EXPECT_EQ(calculer_path_shell(s).rfind("/home/u/bin:/usr/bin:/home/u/.local/bin:/opt/homebrew/bin", 0), 0u);
  EXPECT_EQ(lire(traces), "-l|-c|printf %s \"$PATH\"|/dev/null\n");

  // A PATH longer than 40 bytes: the shell is not asked.
  fs::remove(traces);
  s.path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  EXPECT_EQ(calculer_path_shell(s), "/home/u/.local/bin:" + FIXES + ":/usr/local/sbin");
  EXPECT_FALSE(fs::exists(traces));

  // Useless answers leave the fixed folders and the program's own entries.
  s.path = std::nullopt;
  for (const char* sortie : {"printf ' \\t\\n'", "printf '/caf\\351'", "exit 3", ""}) {
    ecrire(shell, std::string("#!/bin/sh\n") + sortie + "\n", true);
    EXPECT_EQ(calculer_path_shell(s), "/home/u/.local/bin:" + FIXES) << sortie;
  }
  s.shell = "sh";  // not absolute: never run as such
  ecrire(d.chemin / "sh", "#!/bin/sh\nprintf /piege\n", true);
  EXPECT_EQ(calculer_path_shell(s).find("/piege"), std::string::npos);
}

TEST(PathEnfants, ShellQuiBloque) {
  DossierTemporaire d;
  fs::path pid = d.chemin / "pid";
  // A profile that hangs, with a child of its own holding the output.
  ecrire(d.chemin / "shell", "#!/bin/sh\necho $$ > '" + pid.string() + "'\nsleep 30 &\nsleep 30\n", true);
  SourcesPath s;
  s.shell = (d.chemin / "shell").string();
  s.home = "/home/u";
  s.path = "/bin";
  auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(calculer_path_shell(s), "/home/u/.local/bin:" + FIXES);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 15s);
  // The shell's whole group was killed; on a loaded machine the killed processes take a moment to end.
  const pid_t groupe = std::stoi(lire(pid));
  for (auto fin = std::chrono::steady_clock::now() + 10s;
       vivants_du_groupe(groupe) > 0 && std::chrono::steady_clock::now() < fin;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(vivants_du_groupe(groupe), 0);
}

TEST(PathEnfants, UneFoisParProcessus) {
  Chemins c;
  c.home = "/home/premier";
  std::string premier = path_shell_connexion(c);
  c.home = "/home/second";
  EXPECT_EQ(path_shell_connexion(c), premier);
}

TEST(LancerCli, EnvironnementDesEnfants) {
  DossierTemporaire d;
  Chemins c;
  c.home = d.chemin;
  c.qel_home = d.chemin / "qel home";
  Variable temoin("QEL_TEMOIN_ENV", "passe");
  Variable term("TERM", "xterm-256color");
  auto r = executer("/usr/bin/env", {}, c, 30s);
  ASSERT_TRUE(r.ok()) << r.erreur().texte;
  EXPECT_TRUE(r->reussi);

  // This process's environment, with exactly these variables added or replaced.
  std::set<std::string> attendu;
  const std::map<std::string, std::string> fixes = {{"QEL_HOME", c.qel_home.string()},
                                                    {"PATH", path_shell_connexion(c)},
                                                    {"NO_COLOR", "1"},
                                                    {"TERM", "dumb"},
                                                    {"PYTHONIOENCODING", "utf-8"},
                                                    {"PYTHONUTF8", "1"},
                                                    {"QEL_DESKTOP", "1"},
                                                    {"QEL_NO_UPDATE_CHECK", "1"}};
  for (const auto& e : environnement_actuel())
    if (!fixes.contains(e.substr(0, e.find('=')))) attendu.insert(e);
  for (const auto& [k, v] : fixes) attendu.insert(k + "=" + v);
  EXPECT_EQ(lignes(r->stdout), attendu);
  EXPECT_TRUE(lignes(r->stdout).contains("QEL_TEMOIN_ENV=passe"));

  // The description alone adds no QEL_NO_UPDATE_CHECK and reads from the null device.
  auto o = environnement_enfant("/usr/bin/env", {"-0"}, c);
  EXPECT_EQ(o.entree.type, Flux::nul);
  EXPECT_TRUE(o.tuer_a_la_liberation);
  ASSERT_TRUE(o.environnement);
  EXPECT_EQ(std::count_if(o.environnement->begin(), o.environnement->end(),
                          [](const std::string& e) { return e.starts_with("QEL_NO_UPDATE_CHECK="); }),
            ::getenv("QEL_NO_UPDATE_CHECK") ? 1 : 0);
  EXPECT_EQ(std::count_if(o.environnement->begin(), o.environnement->end(),
                          [](const std::string& e) { return e.starts_with("TERM="); }),
            1);
}

TEST(LancerCli, OutilDeSubstitution) {
  Installe i;
  // Whatever this process ignores or blocks, the tool starts with default signals and none blocked.
  auto ancien = ::signal(SIGHUP, SIG_IGN);
  auto r = i.lancer({"config", "set", "approvals.mode", "off"});
  ::signal(SIGHUP, ancien);
  ASSERT_TRUE(r.ok()) << r.erreur().texte;
  EXPECT_TRUE(r->reussi);
  EXPECT_EQ(r->stdout, "✓ approvals.mode mis à jour\n");
  EXPECT_EQ(lire(i.c.qel_home / "config.yaml"), "approvals:\n  mode: off\n");

  auto cle = i.lancer({"config", "set", "OPENROUTER_API_KEY", "sk-or-v1-secret-de-test"});
  ASSERT_TRUE(cle.ok());
  EXPECT_TRUE(cle->reussi);
  EXPECT_EQ(fs::status(i.c.qel_home / ".env").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  auto t = i.trace();
  ASSERT_EQ(t.size(), 2u);
  const auto& env = t[0]["env"];
  EXPECT_EQ(env["QEL_HOME"], i.c.qel_home.string());
  EXPECT_EQ(env["PATH"], path_shell_connexion(i.c));
  EXPECT_EQ(env["NO_COLOR"], "1");
  EXPECT_EQ(env["TERM"], "dumb");
  EXPECT_EQ(env["PYTHONIOENCODING"], "utf-8");
  EXPECT_EQ(env["PYTHONUTF8"], "1");
  EXPECT_EQ(env["QEL_DESKTOP"], "1");
  EXPECT_EQ(env["QEL_NO_UPDATE_CHECK"], "1");
  EXPECT_EQ(t[0]["entree"], "/dev/null");
  EXPECT_EQ(t[0]["SigBlk"], "0000000000000000");
  // Python itself ignores SIGPIPE and SIGXFSZ at start-up, and the C library's spawn leaves its two internal
  // real-time signals ignored; no other standard signal may be.
  uint64_t ignores = std::stoull(t[0]["SigIgn"].get<std::string>(), nullptr, 16) & 0x7FFFFFFFull;
  EXPECT_EQ(ignores & ~((1ull << (SIGPIPE - 1)) | (1ull << (SIGXFSZ - 1))), 0u) << t[0]["SigIgn"];
  EXPECT_EQ(t[1]["argv"][2], "OPENROUTER_API_KEY");
  EXPECT_EQ(lire(i.c.qel_home / "outil-factice.trace").find("secret-de-test"), std::string::npos);
}

TEST(LancerCli, SortiesEtEchecs) {
  Installe i;
  // Status 2 (usage) is no error of the run.
  auto usage = i.lancer({"config", "set", "approvals.mode"});
  ASSERT_TRUE(usage.ok());
  EXPECT_FALSE(usage->reussi);
  EXPECT_NE(usage->stderr.find("usage:"), std::string::npos);

  // More than a pipe's buffer on both outputs, written in turns: both are read whole.
  i.scenarios("gros:1048576");
  auto gros = i.lancer({"config", "set", "model.provider", "openrouter"});
  ASSERT_TRUE(gros.ok()) << gros.erreur().texte;
  EXPECT_TRUE(gros->reussi);
  EXPECT_EQ(gros->stdout.size(), 1048576u + std::string("✓ model.provider mis à jour\n").size());
  EXPECT_EQ(gros->stderr.size(), 1048576u);

  i.scenarios("tue");
  auto tue = i.lancer({"config", "set", "model.provider", "openrouter"});
  ASSERT_TRUE(tue.ok());
  EXPECT_FALSE(tue->reussi);

  i.scenarios("code:3");
  auto code = i.lancer({"config", "set", "model.provider", "openrouter"});
  ASSERT_TRUE(code.ok());
  EXPECT_FALSE(code->reussi);
  EXPECT_EQ(code->stdout, "sortie 3\n");
  EXPECT_EQ(code->stderr, "erreur 3\n");

  auto absent = executer(i.d.chemin / "nulle-part" / "qel", {"gateway", "stop"}, i.c, 60s);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().texte, "Impossible de lancer Qel (" + (i.d.chemin / "nulle-part" / "qel").string() +
                                       ") : Fichier ou dossier introuvable.");
}

TEST(LancerCli, SortieNonUtf8) {
  DossierTemporaire d;
  Chemins c;
  c.home = d.chemin;
  c.qel_home = d.chemin;
  auto r = executer("/usr/bin/printf", {"caf\\351"}, c, 30s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout, "caf\xEF\xBF\xBD");
}

TEST(LancerCli, DelaiDepasse) {
  Installe i;
  i.scenarios("bloque");
  auto debut = std::chrono::steady_clock::now();
  auto r = i.lancer({"config", "set", "OPENROUTER_API_KEY", "sk-or-v1-secret-de-test"}, 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 30s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().texte, "Qel n’a pas répondu en 1 s (config set OPENROUTER_API_KEY).");

  fs::path lent = i.d.chemin / "lent";
  ecrire(lent, "#!/bin/sh\nexec sleep 30\n", true);
  auto g = executer(lent, {"gateway", "restart"}, i.c, 1s);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.erreur().texte, "Qel n’a pas répondu en 1 s (gateway restart).");

  // The tool's own process is gone.
  for (const auto& appel : i.trace()) {
    EXPECT_NE(::kill(appel["pid"].get<int>(), 0), 0);
  }
}

TEST(LancerCli, ProcessusLaisseDerriere) {
  // The tool exits at once but leaves a process holding its outputs: the run still ends with its status,
  // well before its time limit.
  Installe i;
  i.scenarios("fond");
  auto debut = std::chrono::steady_clock::now();
  auto r = i.lancer({"config", "set", "approvals.mode", "smart"}, 60s);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 30s);
  ASSERT_TRUE(r.ok()) << r.erreur().texte;
  EXPECT_TRUE(r->reussi);
  EXPECT_EQ(r->stdout, "✓ approvals.mode mis à jour\n");
  for (const auto& e : i.trace())
    if (e["evenement"] == "fond") ::kill(e["enfant"].get<int>(), SIGKILL);
}

TEST(LancerCli, EnParallele) {
  Installe i;
  auto tache = [&](std::string cle) -> awaitable<std::optional<Resultat<SortieCli>>> {
    // Built apart: g++ 12 rejects a braced list of literals inside a co_await expression.
    std::vector<std::string> args{std::string("config"), std::string("set"), cle, std::string("x")};
    co_return co_await lancer_cli(i.commande, std::move(args), i.c, 60s);
  };
  auto f1 = asio::co_spawn(runtime(), tache("a.un"), asio::use_future);
  auto f2 = asio::co_spawn(runtime(), tache("b.deux"), asio::use_future);
  auto f3 = asio::co_spawn(runtime(), tache("c.trois"), asio::use_future);
  for (auto* f : {&f1, &f2, &f3}) {
    auto r = *f->get();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->reussi);
  }
}
