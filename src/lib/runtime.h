#pragma once
// The shared asynchronous runtime: a pool of threads running one io_context, C++20 coroutines on top,
// and a second pool for blocking calls (files, keyring, HTTP transfers) so they never starve the tasks.
#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace qel {

using asio::awaitable;
using namespace std::chrono_literals;

asio::io_context& runtime();

// Runs `travail` on a thread of the blocking pool. A job never waits behind another while fewer than 32 run.
void poster_bloquant(std::function<void()> travail);

class Jeton;

// Starts a detached task, attached to the root token: the exit stops it at its next wait. An exception escaping it
// is a programming error and goes through the crash hook; the end of a task stopped that way is none.
void lancer(awaitable<void> tache);
// The same, attached to `jeton` (a child of the root, or the root itself).
void lancer(awaitable<void> tache, const Jeton& jeton);

// Runs a blocking function on the blocking pool and resumes the caller on its own executor with the result.
//
// The function is taken by reference and never copied into a coroutine frame: g++ 12 destroys twice a closure
// that lives in a coroutine frame or in a co_await expression's temporaries, so a capture that owns something
// (a string, a path, a shared_ptr) would be freed twice. Name the function, then await it:
//   auto lire = [&] { return lire_fichier(chemin, TAILLE_MAX_REGLAGES); };
//   auto contenu = co_await bloquant(lire);
// A temporary closure does not compile (see the deleted overload). The caller's frame keeps the function
// alive while it is suspended in the await.
template <class F>
auto bloquant(F& f) {
  using R = std::invoke_result_t<F&>;
  F* fonction = &f;
  if constexpr (std::is_void_v<R>) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [fonction](auto rappel) {
          auto ex = asio::get_associated_executor(rappel, runtime().get_executor());
          auto r = std::make_shared<decltype(rappel)>(std::move(rappel));
          poster_bloquant([r, fonction, ex] {
            (*fonction)();
            asio::post(ex, [r]() mutable { std::move (*r)(nullptr); });
          });
        },
        asio::use_awaitable);
  } else {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
        [fonction](auto rappel) {
          auto ex = asio::get_associated_executor(rappel, runtime().get_executor());
          auto r = std::make_shared<decltype(rappel)>(std::move(rappel));
          poster_bloquant([r, fonction, ex] {
            R valeur = (*fonction)();
            asio::post(ex, [r, v = std::move(valeur)]() mutable { std::move (*r)(nullptr, std::move(v)); });
          });
        },
        asio::use_awaitable);
  }
}
template <class F>
void bloquant(F&& temporaire) = delete;  // name the function first: see above

awaitable<void> dormir(std::chrono::steady_clock::duration duree);

// Runs a blocking call on the current thread, outside any coroutine: for tests and the headless driver.
template <class T>
T attendre_sur(awaitable<T> tache) {
  auto f = asio::co_spawn(asio::make_strand(runtime()), std::move(tache), asio::use_future);
  return f.get();
}

namespace detail {
// A queue of parked continuations, resumed on their own executors.
class FileAttente {
 public:
  template <class Handler>
  void garer(Handler&& h) {
    auto p = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(h));
    file_.push_back([p]() mutable {
      auto ex = asio::get_associated_executor(*p, runtime().get_executor());
      asio::post(ex, std::move(*p));
    });
  }
  bool vide() const { return file_.empty(); }
  std::function<void()> sortir() {
    auto f = std::move(file_.front());
    file_.pop_front();
    return f;
  }

 private:
  std::deque<std::function<void()>> file_;
};
}  // namespace detail

// Mutual exclusion for tasks: waiters queued in arrival order, waiting suspends the task, and a
// non-waiting attempt for the main thread and the exit handler.
class VerrouAsync {
 public:
  class Garde {
   public:
    Garde() = default;
    explicit Garde(VerrouAsync* v) : v_(v) {}
    Garde(Garde&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
    Garde& operator=(Garde&& o) noexcept {
      if (this != &o) {
        liberer();
        v_ = std::exchange(o.v_, nullptr);
      }
      return *this;
    }
    ~Garde() { liberer(); }
    void liberer() {
      if (v_) std::exchange(v_, nullptr)->rendre();
    }

   private:
    VerrouAsync* v_ = nullptr;
  };

  awaitable<Garde> prendre();
  std::optional<Garde> essayer();

 private:
  void rendre();
  std::mutex m_;
  bool pris_ = false;
  detail::FileAttente attente_;
};

// A value that is only reached under its lock.
template <class T>
class Verrouille {
 public:
  class Acces {
   public:
    Acces(VerrouAsync::Garde g, T* v) : g_(std::move(g)), v_(v) {}
    T* operator->() const { return v_; }
    T& operator*() const { return *v_; }
    void liberer() { g_.liberer(); }

   private:
    VerrouAsync::Garde g_;
    T* v_;
  };

  Verrouille() = default;
  explicit Verrouille(T v) : valeur_(std::move(v)) {}

  awaitable<Acces> prendre() { co_return Acces(co_await verrou_.prendre(), &valeur_); }
  std::optional<Acces> essayer() {
    auto g = verrou_.essayer();
    if (!g) return std::nullopt;
    return Acces(std::move(*g), &valeur_);
  }

 private:
  VerrouAsync verrou_;
  T valeur_{};
};

// A signal that tasks can wait for. `declencher` wakes every current waiter and, when nobody waits,
// is remembered for the next one (a wake-up is never lost). `definitif` keeps it raised for good
// (a one-shot event: an answer ready, a task ended). A stop is a `Jeton` (lib/jeton.h), not a signal.
class Signal {
 public:
  explicit Signal(bool definitif = false) : definitif_(definitif) {}
  void declencher();
  bool est_declenche();
  awaitable<void> attendre();
  // Waits for the signal or the duration, whichever comes first; true when signalled.
  awaitable<bool> attendre_pendant(std::chrono::steady_clock::duration duree);

 private:
  struct Attente;
  std::mutex m_;
  bool leve_ = false;
  bool definitif_;
  std::vector<std::shared_ptr<Attente>> attentes_;
};

}  // namespace qel
