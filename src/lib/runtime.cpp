#include "lib/runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include <asio/experimental/concurrent_channel.hpp>

#include "lib/fin_runtime.h"
#include "lib/jeton.h"
#include "lib/plantage.h"

namespace qel {

namespace {

struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> travail{io.get_executor()};
  std::vector<std::thread> fils;
  // The threads still in `run`, and the tasks of `lancer` not ended yet: what the stop waits for.
  std::mutex m;
  std::condition_variable changement;
  size_t fils_actifs = 0;
  size_t taches = 0;

  Runtime() {
    unsigned n = std::max(4u, std::thread::hardware_concurrency());
    fils_actifs = n;
    for (unsigned i = 0; i < n; ++i) {
      fils.emplace_back([this] {
        try {
          io.run();
        } catch (...) {
          panique_exception(std::current_exception());
        }
        std::lock_guard l(m);
        --fils_actifs;
        changement.notify_all();
      });
    }
  }
  // Lives until the process ends, stopped or not: a stopped task's frame is never resumed nor destroyed.
  ~Runtime() = delete;

  bool est_un_de_ses_fils() const {
    return std::any_of(fils.begin(), fils.end(),
                       [](const std::thread& f) { return f.get_id() == std::this_thread::get_id(); });
  }
};

std::atomic<Runtime*> runtime_cree{nullptr};

Runtime& instance_runtime() {
  static Runtime* r = [] {
    auto* cree = new Runtime();
    runtime_cree.store(cree);
    return cree;
  }();
  return *r;
}

// Counts a task of `lancer` from its start to its end, however it ends.
class TacheComptee {
 public:
  explicit TacheComptee(Runtime& r) : r_(r) {
    std::lock_guard l(r_.m);
    ++r_.taches;
  }
  TacheComptee(const TacheComptee&) = delete;
  TacheComptee& operator=(const TacheComptee&) = delete;
  ~TacheComptee() {
    std::lock_guard l(r_.m);
    --r_.taches;
    r_.changement.notify_all();
  }

 private:
  Runtime& r_;
};

// Blocking calls wait on a disk, the keyring or a transfer, each on a thread of its own up to a cap. A thread is
// started only when every started one is busy, and ends after a quiet spell: an idle app keeps no thread, stack
// or malloc arena for what its start-up or a burst of transfers needed once.
class PoolBloquant {
 public:
  static constexpr size_t MAX_FILS = 32;
  static constexpr auto REPOS = std::chrono::seconds(30);

  void poster(std::function<void()> travail) {
    std::lock_guard l(m_);
    file_.push_back(std::move(travail));
    // Each idle thread takes one job: start another only for jobs beyond them.
    if (file_.size() <= libres_) {
      reveil_.notify_one();
      return;
    }
    if (fils_ == MAX_FILS) return;  // the job waits for the first thread to finish
    std::thread([this] { boucle(); }).detach();
    ++fils_;
  }

 private:
  void boucle() {
    std::unique_lock l(m_);
    for (;;) {
      if (file_.empty()) {
        ++libres_;
        bool travail = reveil_.wait_for(l, REPOS, [this] { return !file_.empty(); });
        --libres_;
        if (!travail) {
          --fils_;
          return;
        }
      }
      std::function<void()> t = std::move(file_.front());
      file_.pop_front();
      l.unlock();
      try {
        t();
      } catch (...) {
        panique_exception(std::current_exception());
      }
      t = nullptr;  // what the job owns goes before the lock is taken again
      l.lock();
    }
  }

  std::mutex m_;
  std::condition_variable reveil_;
  std::deque<std::function<void()>> file_;
  size_t fils_ = 0;
  size_t libres_ = 0;
};

}  // namespace

asio::io_context& runtime() { return instance_runtime().io; }

bool arreter_runtime(std::chrono::steady_clock::duration delai_taches, std::chrono::steady_clock::duration delai_fils) {
  jeton_racine().annuler();
  Runtime* r = runtime_cree.load();
  if (!r) return true;  // never started: nothing can resume
  if (r->est_un_de_ses_fils()) return false;
  {
    // Tasks end at their next wait, running what they hold on the way out (a temporary removed, a socket closed).
    std::unique_lock l(r->m);
    r->changement.wait_for(l, delai_taches, [r] { return r->taches == 0; });
  }
  r->io.stop();
  {
    std::unique_lock l(r->m);
    if (!r->changement.wait_for(l, delai_fils, [r] { return r->fils_actifs == 0; })) return false;
  }
  for (auto& f : r->fils)
    if (f.joinable()) f.join();
  return true;
}

void poster_bloquant(std::function<void()> travail) {
  static PoolBloquant* p = new PoolBloquant();
  p->poster(std::move(travail));
}

namespace {

// Whichever ends first ends both: a cancelled token stops the task at its next wait, and the task's own end
// withdraws its wait on the token. An exception of a task stopped that way is its way out, not a failure.
awaitable<void> attachee(awaitable<void> tache, Jeton jeton) {
  using namespace asio::experimental::awaitable_operators;
  TacheComptee comptee(instance_runtime());
  co_await (std::move(tache) || jeton.attendre());
}

}  // namespace

void lancer(awaitable<void> tache) { lancer(std::move(tache), jeton_racine()); }

// Each task runs on a strand of its own: the branches of a `||` inside it, and the token's wait that `attachee`
// sets beside it, complete one at a time. On the bare pool, a token cancelled from one thread could cancel a
// branch while another thread was still setting up that branch's own `||`, and the parallel group's cancellation
// slot was then written after it was freed.
void lancer(awaitable<void> tache, const Jeton& jeton) {
  asio::co_spawn(asio::make_strand(runtime()), attachee(std::move(tache), jeton), [](std::exception_ptr e) {
    if (e) panique_exception(e);
  });
}

awaitable<void> dormir(std::chrono::steady_clock::duration duree) {
  asio::steady_timer t(co_await asio::this_coro::executor, duree);
  co_await t.async_wait(asio::use_awaitable);
}

awaitable<VerrouAsync::Garde> VerrouAsync::prendre() {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        std::unique_lock l(m_);
        if (!pris_) {
          pris_ = true;
          l.unlock();
          auto ex = asio::get_associated_executor(handler, runtime().get_executor());
          asio::post(ex, std::move(handler));
          return;
        }
        attente_.garer(std::move(handler));
      },
      asio::use_awaitable);
  co_return Garde(this);
}

std::optional<VerrouAsync::Garde> VerrouAsync::essayer() {
  std::lock_guard l(m_);
  if (pris_) return std::nullopt;
  pris_ = true;
  return Garde(this);
}

void VerrouAsync::rendre() {
  std::function<void()> suivant;
  {
    std::lock_guard l(m_);
    if (attente_.vide()) {
      pris_ = false;
      return;
    }
    // The lock passes straight to the first waiter.
    suivant = attente_.sortir();
  }
  suivant();
}

struct Signal::Attente {
  asio::experimental::concurrent_channel<void(asio::error_code, int)> canal;
  explicit Attente(asio::any_io_executor ex) : canal(ex, 1) {}
};

void Signal::declencher() {
  std::lock_guard l(m_);
  if (attentes_.empty() || definitif_) leve_ = true;
  for (auto& a : attentes_) a->canal.try_send(asio::error_code{}, 0);
  attentes_.clear();
}

bool Signal::est_declenche() {
  std::lock_guard l(m_);
  return leve_;
}

awaitable<void> Signal::attendre() {
  // The await stays out of the loop's condition: g++ 12 resumes such a frame with a corrupted `this`.
  for (;;) {
    bool leve = co_await attendre_pendant(std::chrono::hours(24 * 365));
    if (leve) co_return;
  }
}

awaitable<bool> Signal::attendre_pendant(std::chrono::steady_clock::duration duree) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto attente = std::make_shared<Attente>(ex);
  {
    std::lock_guard l(m_);
    if (leve_) {
      if (!definitif_) leve_ = false;
      co_return true;
    }
    attentes_.push_back(attente);
  }
  asio::steady_timer minuterie(ex, duree);
  bool recu = false;
  try {
    auto issue =
        co_await (attente->canal.async_receive(asio::use_awaitable) || minuterie.async_wait(asio::use_awaitable));
    recu = issue.index() == 0;
  } catch (...) {
    // Cancelled (a caller's awaitable operator chose the other side): no stale waiter is left behind.
    std::lock_guard l(m_);
    std::erase(attentes_, attente);
    throw;
  }
  if (recu) co_return true;
  std::lock_guard l(m_);
  std::erase(attentes_, attente);
  // A wake-up that landed while the timer won still counts.
  co_return attente->canal.ready();
}

}  // namespace qel
