#include "lib/jeton.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace qel {

struct Jeton::Rappel::Etat {
  std::mutex m;
  std::atomic<bool> annule{false};
  uint64_t suivant = 1;
  std::map<uint64_t, std::function<void()>> rappels;
  // The child's registration on its parent: withdrawn when the child goes, so a long-lived parent keeps nothing of
  // the children it had.
  Rappel parent;
};

Jeton::Rappel::Rappel(Rappel&& o) noexcept : etat_(std::move(o.etat_)), numero_(std::exchange(o.numero_, 0)) {}

Jeton::Rappel& Jeton::Rappel::operator=(Rappel&& o) noexcept {
  if (this != &o) {
    retirer();
    etat_ = std::move(o.etat_);
    numero_ = std::exchange(o.numero_, 0);
  }
  return *this;
}

void Jeton::Rappel::retirer() {
  auto etat = etat_.lock();
  etat_.reset();
  if (!etat || numero_ == 0) return;
  std::function<void()> retire;
  {
    std::lock_guard l(etat->m);
    auto it = etat->rappels.find(numero_);
    if (it != etat->rappels.end()) {
      retire = std::move(it->second);
      etat->rappels.erase(it);
    }
  }
  numero_ = 0;
  // What the callback owned goes outside the lock: it may hold the last handle of another token.
}

Jeton::Jeton() : etat_(std::make_shared<Etat>()) {}

Jeton Jeton::enfant() const {
  Jeton enfant;
  // The parent keeps only a weak handle: a child nobody holds any more can never be waited for.
  auto rappel = sur_annulation([faible = std::weak_ptr<Etat>(enfant.etat_)] {
    if (auto e = faible.lock()) Jeton(std::move(e)).annuler();
  });
  std::lock_guard l(enfant.etat_->m);
  enfant.etat_->parent = std::move(rappel);
  return enfant;
}

void Jeton::annuler() const {
  std::map<uint64_t, std::function<void()>> rappels;
  {
    std::lock_guard l(etat_->m);
    if (etat_->annule.exchange(true)) return;
    rappels.swap(etat_->rappels);
  }
  // Outside the lock: a callback may cancel a child, register, or withdraw on this same token.
  for (auto& [numero, rappel] : rappels) rappel();
}

bool Jeton::annule() const { return etat_->annule.load(); }

Jeton::Rappel Jeton::sur_annulation(std::function<void()> rappel) const {
  {
    std::unique_lock l(etat_->m);
    if (!etat_->annule.load()) {
      Rappel r;
      r.etat_ = etat_;
      r.numero_ = etat_->suivant++;
      etat_->rappels.emplace(r.numero_, std::move(rappel));
      return r;
    }
  }
  rappel();
  return {};
}

namespace {

using Canal = asio::experimental::concurrent_channel<void(asio::error_code, int)>;

// Built outside any coroutine: g++ 12 frees twice a closure owning a shared_ptr that lives in a coroutine frame.
Jeton::Rappel reveiller_sur_annulation(const Jeton& jeton, const std::shared_ptr<Canal>& canal) {
  return jeton.sur_annulation([canal] { canal->try_send(asio::error_code{}, 0); });
}

// The handle is taken by value: the awaiting frame keeps the token alive, whatever became of the caller's copy.
awaitable<bool> attendre_jeton(Jeton jeton, std::optional<std::chrono::steady_clock::duration> duree) {
  using namespace asio::experimental::awaitable_operators;
  if (jeton.annule()) co_return true;
  auto ex = co_await asio::this_coro::executor;
  auto canal = std::make_shared<Canal>(ex, 1);
  // Withdrawn on every way out, a cancelled wait included.
  Jeton::Rappel rappel = reveiller_sur_annulation(jeton, canal);
  if (!duree) {
    co_await canal->async_receive(asio::use_awaitable);
    co_return true;
  }
  asio::steady_timer minuterie(ex, *duree);
  auto issue = co_await (canal->async_receive(asio::use_awaitable) || minuterie.async_wait(asio::use_awaitable));
  // A cancellation that landed while the timer won still counts.
  co_return issue.index() == 0 || jeton.annule();
}

awaitable<void> attendre_sans_limite(Jeton jeton) { (void)co_await attendre_jeton(std::move(jeton), std::nullopt); }

}  // namespace

awaitable<void> Jeton::attendre() const { return attendre_sans_limite(*this); }

awaitable<bool> Jeton::attendre_pendant(std::chrono::steady_clock::duration duree) const {
  return attendre_jeton(*this, duree);
}

const Jeton& jeton_racine() {
  // Never destroyed: detached tasks may outlast main.
  static const Jeton* racine = new Jeton();
  return *racine;
}

}  // namespace qel
