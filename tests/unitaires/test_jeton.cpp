#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "lib/jeton.h"
#include "lib/runtime.h"

using namespace qel;
using namespace std::chrono_literals;

// Each step is shown on an io_context the test thread runs alone: a waiter parks, then the cancellation resumes it,
// without guessing how long another thread takes.
TEST(Jeton, AttenteAvantOuApresLAnnulation) {
  struct Cas {
    const char* nom;
    bool annule_avant;  // cancelled before the wait starts
    bool par_enfant;    // the waiter watches a child; the parent is cancelled
  };
  for (const Cas& cas : {Cas{"avant", true, false}, Cas{"après", false, false}, Cas{"enfant avant", true, true},
                         Cas{"enfant après", false, true}}) {
    SCOPED_TRACE(cas.nom);
    Jeton parent;
    Jeton attendu = cas.par_enfant ? parent.enfant() : parent;
    if (cas.annule_avant) parent.annuler();

    asio::io_context ctx;
    std::optional<bool> issue;
    bool fini = false;
    asio::co_spawn(
        ctx,
        [&]() -> awaitable<void> {
          issue = co_await attendu.attendre_pendant(60s);
          co_await attendu.attendre();
          fini = true;
        },
        asio::detached);
    ctx.poll();
    if (!cas.annule_avant) {
      EXPECT_FALSE(issue);
      parent.annuler();
      ctx.restart();
    }
    ctx.run_for(30s);
    EXPECT_EQ(issue, true);
    EXPECT_TRUE(fini);
    EXPECT_TRUE(attendu.annule());
  }
}

TEST(Jeton, DelaiSansAnnulation) {
  Jeton j;
  EXPECT_FALSE(attendre_sur(j.attendre_pendant(20ms)));
  EXPECT_FALSE(j.annule());
}

TEST(Jeton, RappelsUneSeuleFois) {
  Jeton j;
  int avant = 0, retire = 0;
  auto r1 = j.sur_annulation([&] { ++avant; });
  auto r2 = j.sur_annulation([&] { ++retire; });
  r2.retirer();
  j.annuler();
  j.annuler();
  EXPECT_EQ(avant, 1);
  EXPECT_EQ(retire, 0);

  // Registered once cancelled: runs at once, here.
  int apres = 0;
  auto r3 = j.sur_annulation([&] { ++apres; });
  EXPECT_EQ(apres, 1);
  j.annuler();
  EXPECT_EQ(apres, 1);
}

// Many threads cancel at once, others register meanwhile: every callback runs exactly once.
TEST(Jeton, AnnulationConcurrente) {
  for (int tour = 0; tour < 20; ++tour) {
    Jeton j;
    std::atomic<int> appels{0};
    std::vector<Jeton::Rappel> rappels(100);
    std::vector<std::thread> fils;
    std::promise<void> depart;
    auto signal_depart = depart.get_future().share();
    fils.emplace_back([&] {
      signal_depart.wait();
      for (auto& r : rappels) r = j.sur_annulation([&] { ++appels; });
    });
    for (int i = 0; i < 4; ++i)
      fils.emplace_back([&] {
        signal_depart.wait();
        j.annuler();
      });
    depart.set_value();
    for (auto& f : fils) f.join();
    EXPECT_EQ(appels.load(), 100);
  }
}

TEST(Jeton, EnfantSuitSonParentMaisPasLInverse) {
  Jeton parent;
  Jeton enfant = parent.enfant();
  Jeton petit_enfant = enfant.enfant();
  Jeton frere = parent.enfant();

  enfant.annuler();
  EXPECT_TRUE(petit_enfant.annule());
  EXPECT_FALSE(parent.annule());
  EXPECT_FALSE(frere.annule());

  parent.annuler();
  EXPECT_TRUE(frere.annule());
  // A child made after the parent's cancellation is born cancelled.
  EXPECT_TRUE(parent.enfant().annule());
}

// A wait that an awaitable operator gave up on leaves nothing registered: the token's later cancellation calls
// into no freed frame, and a token waited on thousands of times keeps no trace of the waits.
TEST(Jeton, AttenteAbandonneeNeLaisseRien) {
  using namespace asio::experimental::awaitable_operators;
  Jeton j;
  for (int i = 0; i < 200; ++i) {
    auto issue = attendre_sur([](Jeton j) -> awaitable<bool> {
      auto r = co_await (j.attendre() || dormir(1ms));
      co_return r.index() == 0;
    }(j));
    EXPECT_FALSE(issue);
  }
  int restants = 0;
  auto compteur = j.sur_annulation([&] { ++restants; });
  j.annuler();
  EXPECT_EQ(restants, 1);
}

// A detached task attached to a token stops at its next wait when the token is cancelled, and that end is no crash.
TEST(Jeton, TacheDetacheeArreteeParSonJeton) {
  Jeton racine;
  auto fin = std::make_shared<std::promise<void>>();
  auto termine = fin->get_future();
  struct Garde {
    std::shared_ptr<std::promise<void>> p;
    ~Garde() { p->set_value(); }
  };
  lancer(
      [](std::shared_ptr<std::promise<void>> p) -> awaitable<void> {
        Garde g{std::move(p)};
        co_await dormir(std::chrono::hours(1));
      }(fin),
      racine.enfant());
  fin.reset();
  racine.annuler();
  EXPECT_EQ(termine.wait_for(30s), std::future_status::ready);
}

// Tasks cancelled while they set up their own `||` waits: each branch must be done with its cancellation slot before
// the other may cancel it (the sanitizer build saw a slot written after it was freed).
TEST(Jeton, TachesAnnuleesPendantLeursAttentesCombinees) {
  using namespace asio::experimental::awaitable_operators;
  constexpr int TACHES = 64;
  // Set once the last task's frame lets go of it, started or not.
  struct Fin {
    std::promise<void> p;
    ~Fin() { p.set_value(); }
  };
  for (int tour = 0; tour < 10; ++tour) {
    Jeton racine;
    Jeton autre;
    auto passes = std::make_shared<std::atomic<int>>(0);
    auto fin = std::make_shared<Fin>();
    auto finies = fin->p.get_future();
    for (int i = 0; i < TACHES; ++i)
      lancer(
          [](std::shared_ptr<Fin>, Jeton autre, std::shared_ptr<std::atomic<int>> passes) -> awaitable<void> {
            for (;; ++*passes) co_await (dormir(std::chrono::microseconds(50)) || autre.attendre());
          }(fin, autre, passes),
          racine.enfant());
    fin.reset();
    // Cancelled at a different point of their loops each round.
    while (passes->load() < TACHES * tour) std::this_thread::yield();
    racine.annuler();
    EXPECT_EQ(finies.wait_for(60s), std::future_status::ready);
  }
}

// A task that must run on a strand of its own (the readers of a child's pipes) goes through a spawn on that strand
// and stays attached across it: the token's cancel reaches its wait, even a wait that takes the abort as a value.
TEST(Jeton, TacheSurSonBrinArreteeParSonJeton) {
  struct Temoins {
    std::promise<void> en_attente;
    std::promise<bool> fin;  // whether it ran on its strand
  };
  auto temoins = std::make_shared<Temoins>();
  auto en_attente = temoins->en_attente.get_future();
  auto termine = temoins->fin.get_future();
  struct Garde {
    std::shared_ptr<Temoins> t;
    bool sur_le_brin = false;
    ~Garde() { t->fin.set_value(sur_le_brin); }
  };
  using Brin = asio::strand<asio::io_context::executor_type>;
  Jeton racine;
  lancer(asio::co_spawn(
             asio::make_strand(runtime()),
             [](std::shared_ptr<Temoins> t) -> awaitable<void> {
               Garde g{std::move(t)};
               auto ex = co_await asio::this_coro::executor;
               g.sur_le_brin = ex.target<Brin>() && ex.target<Brin>()->running_in_this_thread();
               asio::steady_timer minuterie(ex, std::chrono::hours(1));
               g.t->en_attente.set_value();
               asio::error_code ec;
               co_await minuterie.async_wait(asio::redirect_error(asio::use_awaitable, ec));
             }(temoins),
             asio::use_awaitable),
         racine.enfant());
  temoins.reset();
  ASSERT_EQ(en_attente.wait_for(30s), std::future_status::ready);
  racine.annuler();
  ASSERT_EQ(termine.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(termine.get());
}
