#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/experimental/channel.hpp>

#include "lib/fin_runtime.h"
#include "lib/runtime.h"
#include "processus/arret.h"
#include "processus/enfant.h"
#include "test_commun.h"

using namespace qel;
using namespace std::chrono_literals;

// The lock and the signal resume their waiters on the waiters' own executors: an io_context run by the test
// thread alone shows each step (the waiters park in the order they start, one wake-up resumes them) without
// guessing how long another thread takes.
TEST(Runtime, VerrouServiDansLOrdreDArrivee) {
  asio::io_context ctx;
  VerrouAsync v;
  auto g = v.essayer();
  ASSERT_TRUE(g);
  EXPECT_FALSE(v.essayer());

  std::vector<int> ordre;
  for (int i = 0; i < 5; ++i) {
    asio::co_spawn(
        ctx,
        [&, i]() -> awaitable<void> {
          auto garde = co_await v.prendre();
          ordre.push_back(i);
        },
        asio::detached);
  }
  ctx.poll();
  EXPECT_TRUE(ordre.empty());
  g->liberer();
  ctx.restart();
  ctx.run_for(10s);
  EXPECT_EQ(ordre, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(v.essayer());
}

TEST(Runtime, AttendreUnSignalLeveParUnAutreFil) {
  Signal s;
  std::thread fil([&] {
    std::this_thread::sleep_for(20ms);
    s.declencher();
  });
  attendre_sur(s.attendre());
  fil.join();
  s.declencher();  // already raised: returns at once
  attendre_sur(s.attendre());
}

TEST(Runtime, SignalNePerdAucunReveil) {
  Signal s;
  s.declencher();  // nobody waits: remembered
  EXPECT_TRUE(attendre_sur(s.attendre_pendant(1s)));
  EXPECT_FALSE(attendre_sur(s.attendre_pendant(30ms)));

  // A waiter already parked is woken, and the wake-up is not kept for the next one.
  asio::io_context ctx;
  std::optional<bool> reveille;
  asio::co_spawn(
      ctx, [&]() -> awaitable<void> { reveille = co_await s.attendre_pendant(10s); }, asio::detached);
  ctx.poll();
  ASSERT_FALSE(reveille);
  s.declencher();
  ctx.restart();
  ctx.run_for(10s);
  EXPECT_EQ(reveille, true);
  EXPECT_FALSE(s.est_declenche());

  Signal definitif(true);
  definitif.declencher();
  EXPECT_TRUE(attendre_sur(definitif.attendre_pendant(1s)));
  EXPECT_TRUE(attendre_sur(definitif.attendre_pendant(1s)));
}

TEST(Runtime, BloquantRevientAvecSaValeur) {
  auto r = attendre_sur([]() -> awaitable<int> {
    auto calcul = [] { return 41 + 1; };
    co_return co_await bloquant(calcul);
  }());
  EXPECT_EQ(r, 42);
}

// Blocking jobs that wait for one another all run at once, whether the pool has to start threads for them or
// finds them idle from the round before: a pool that queued one behind a busy thread would never let them meet.
TEST(Runtime, TravauxBloquantsSimultanes) {
  constexpr int N = 20;
  struct Rendez {
    std::mutex m;
    std::condition_variable cv;
    int arrives = 0, reunis = 0, finis = 0;
  };
  for (int tour = 0; tour < 2; ++tour) {
    auto r = std::make_shared<Rendez>();
    for (int i = 0; i < N; ++i) {
      poster_bloquant([r] {
        std::unique_lock l(r->m);
        ++r->arrives;
        r->cv.notify_all();
        if (r->cv.wait_for(l, 20s, [&] { return r->arrives == N; })) ++r->reunis;
        ++r->finis;
        r->cv.notify_all();
      });
    }
    std::unique_lock l(r->m);
    ASSERT_TRUE(r->cv.wait_for(l, 60s, [&] { return r->finis == N; })) << "tour " << tour;
    EXPECT_EQ(r->reunis, N) << "tour " << tour;
  }
}

namespace {
processus::OptionsEnfant sh(std::string script) {
  processus::OptionsEnfant o;
  o.programme = "/bin/sh";
  o.arguments = {"-c", std::move(script)};
  return o;
}
}  // namespace

// A program's end stops the runtime before `exit` runs the static destructors: once the stop returns no task
// resumes, neither those the root token ends nor one it does not reach. A task woken by its timer during `exit`
// read Asio's error category, already destroyed, as its channel's receive was cancelled. In a process of its own:
// the runtime stays stopped for good.
TEST(Runtime, ArreteAvantLesDestructeursStatiques) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<uint64_t> reveils{0};
        static std::mutex m;
        static std::condition_variable cv;
        auto boucle = []() -> awaitable<void> {
          using namespace asio::experimental::awaitable_operators;
          auto ex = co_await asio::this_coro::executor;
          asio::experimental::channel<void(asio::error_code, int)> canal(ex, 1);
          for (;;) {
            asio::steady_timer minuterie(ex, 1ms);
            co_await (canal.async_receive(asio::use_awaitable) || minuterie.async_wait(asio::use_awaitable));
            if (++reveils == 200) {
              std::lock_guard l(m);
              cv.notify_all();
            }
          }
        };
        for (int i = 0; i < 8; ++i) {
          lancer(boucle());
          asio::co_spawn(asio::make_strand(runtime()), boucle(), asio::detached);
        }
        {
          std::unique_lock l(m);
          if (!cv.wait_for(l, 60s, [] { return reveils.load() >= 200; })) std::exit(2);
        }
        const bool arrete = arreter_runtime(1s, 60s);
        const uint64_t apres = reveils.load();
        // Once stopped, the runtime's threads are joined: a task could only resume now during `exit`'s static
        // destructors below, which is the crash this guards against (the exit code would not be 0).
        std::exit(arrete && reveils.load() == apres ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Enfant, SortiesEtCodeDeSortie) {
  auto e = processus::Enfant::lancer(sh("echo dehors; echo erreur >&2; exit 3"));
  ASSERT_TRUE(e) << e.erreur().texte;
  auto [sortie, erreur, statut] =
      attendre_sur([&]() -> awaitable<std::tuple<std::string, std::string, processus::StatutSortie>> {
        auto s = co_await processus::lire_tout((*e)->prendre_sortie());
        auto r = co_await processus::lire_tout((*e)->prendre_erreur());
        co_return std::tuple{s, r, co_await (*e)->attendre()};
      }());
  EXPECT_EQ(sortie, "dehors\n");
  EXPECT_EQ(erreur, "erreur\n");
  EXPECT_EQ(statut.code, 3);
}

TEST(Enfant, SignauxParDefautEtGroupePropre) {
  // Whatever this process blocks or ignores, the child starts clean.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t bloques;
  sigemptyset(&bloques);
  sigaddset(&bloques, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &bloques, nullptr);
  auto o = sh("grep -E '^(SigBlk|SigIgn)' /proc/self/status | cut -f2; ps -o pgid= -p $$");
  o.nouveau_groupe = true;
  auto e = processus::Enfant::lancer(o);
  pthread_sigmask(SIG_UNBLOCK, &bloques, nullptr);
  ASSERT_TRUE(e);
  auto sortie = attendre_sur(processus::lire_tout((*e)->prendre_sortie()));
  unsigned long long bloques_enfant = 0, ignores_enfant = 0;
  ASSERT_EQ(std::sscanf(sortie.c_str(), "%llx %llx", &bloques_enfant, &ignores_enfant), 2) << sortie;
  EXPECT_EQ(bloques_enfant & (1ull << (SIGUSR1 - 1)), 0u);
  EXPECT_EQ(ignores_enfant & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_NE(sortie.find(std::to_string((*e)->pid())), std::string::npos) << sortie;
}

TEST(Enfant, TueALaLiberationEtProgrammeAbsent) {
  pid_t pid;
  {
    auto o = sh("sleep 30");
    o.nouveau_groupe = true;
    auto e = processus::Enfant::lancer(o);
    ASSERT_TRUE(e);
    pid = (*e)->pid();
    EXPECT_FALSE((*e)->essayer_attendre());
  }
  EXPECT_NE(::kill(pid, 0), 0);

  processus::OptionsEnfant absent;
  absent.programme = "programme-qui-n-existe-pas";
  absent.environnement = std::vector<std::string>{"PATH=/nulle/part"};
  EXPECT_FALSE(processus::Enfant::lancer(absent));
}

// A child that ignores SIGTERM outlasts the steps; the plan's last resort (SIGKILL to the group, then to the
// child) ends it when the plan has one, and only then.
TEST(Enfant, PlanDArretEtDernierRecours) {
  DossierTemporaire d;
  for (bool dernier_recours : {false, true}) {
    // The child opens a pipe once its trap is set; the test sees the writer come and go, with no polling.
    const auto pret = d.chemin / (dernier_recours ? "pret-2" : "pret-1");
    ASSERT_EQ(::mkfifo(pret.c_str(), 0600), 0);
    Descripteur lecture(::open(pret.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(lecture);
    auto o = sh("trap '' TERM; : > '" + pret.string() + "'; while :; do sleep 1; done");
    o.nouveau_groupe = true;
    auto e = processus::Enfant::lancer(o);
    ASSERT_TRUE(e);
    pollfd attente{lecture.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&attente, 1, 60'000), 1) << "le piège n’est pas posé";

    processus::Enfant& enfant = **e;
    processus::PlanArret plan{{{SIGTERM, 50ms}}, 10ms};
    if (dernier_recours) plan.final = 30s;
    auto fini = [&enfant] { return enfant.statut().has_value() || enfant.essayer_attendre().has_value(); };
    const auto issue = attendre_sur(processus::arreter_groupe(enfant, plan, fini));
    if (!dernier_recours) {
      EXPECT_EQ(issue, processus::IssueArret::epuise);
      EXPECT_FALSE(enfant.statut());
      continue;  // released, the child is killed with its handle
    }
    EXPECT_EQ(issue, processus::IssueArret::fini);
    ASSERT_TRUE(enfant.statut());
    EXPECT_EQ(enfant.statut()->signal, SIGKILL);
  }
}
