#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "lib/runtime.h"
#include "processus/enfant.h"

using namespace qel;
using namespace std::chrono_literals;

TEST(Runtime, VerrouServiDansLOrdreDArrivee) {
  VerrouAsync v;
  auto g = v.essayer();
  ASSERT_TRUE(g);
  EXPECT_FALSE(v.essayer());

  std::mutex m;
  std::vector<int> ordre;
  std::vector<std::future<void>> fins;
  for (int i = 0; i < 5; ++i) {
    fins.push_back(asio::co_spawn(runtime(), [&, i]() -> awaitable<void> {
      auto garde = co_await v.prendre();
      std::lock_guard l(m);
      ordre.push_back(i);
    }, asio::use_future));
    // Each waiter parks before the next one arrives.
    std::this_thread::sleep_for(20ms);
  }
  g->liberer();
  for (auto& f : fins) f.get();
  EXPECT_EQ(ordre, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(v.essayer());
}

TEST(Runtime, SignalNePerdAucunReveil) {
  Signal s;
  s.declencher();  // nobody waits: remembered
  EXPECT_TRUE(attendre_sur(s.attendre_pendant(1s)));
  EXPECT_FALSE(attendre_sur(s.attendre_pendant(30ms)));

  auto attente = asio::co_spawn(runtime(), s.attendre_pendant(10s), asio::use_future);
  std::this_thread::sleep_for(30ms);
  s.declencher();
  EXPECT_TRUE(attente.get());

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

namespace {
processus::OptionsEnfant sh(std::string script) {
  processus::OptionsEnfant o;
  o.programme = "/bin/sh";
  o.arguments = {"-c", std::move(script)};
  return o;
}
}  // namespace

TEST(Enfant, SortiesEtCodeDeSortie) {
  auto e = processus::Enfant::lancer(sh("echo dehors; echo erreur >&2; exit 3"));
  ASSERT_TRUE(e) << e.erreur().texte;
  auto [sortie, erreur, statut] = attendre_sur([&]() -> awaitable<std::tuple<std::string, std::string, processus::StatutSortie>> {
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
