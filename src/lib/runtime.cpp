#include "lib/runtime.h"

#include <thread>

#include <asio/experimental/concurrent_channel.hpp>

#include "lib/plantage.h"

namespace qel {

namespace {

struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> travail{io.get_executor()};
  std::vector<std::thread> fils;

  Runtime() {
    unsigned n = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      fils.emplace_back([this] {
        try {
          io.run();
        } catch (...) {
          panique_exception(std::current_exception());
        }
      });
    }
  }
  // Lives until the process ends: tasks are detached and may outlast main.
  ~Runtime() = delete;
};

}  // namespace

asio::io_context& runtime() {
  static Runtime* r = new Runtime();
  return r->io;
}

asio::thread_pool& pool_bloquant() {
  static asio::thread_pool* p = new asio::thread_pool(32);
  return *p;
}

void lancer(awaitable<void> tache) {
  asio::co_spawn(runtime(), std::move(tache), [](std::exception_ptr e) {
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
  auto issue =
      co_await (attente->canal.async_receive(asio::use_awaitable) || minuterie.async_wait(asio::use_awaitable));
  if (issue.index() == 0) co_return true;
  std::lock_guard l(m_);
  std::erase(attentes_, attente);
  // A wake-up that landed while the timer won still counts.
  co_return attente->canal.ready();
}

}  // namespace qel
