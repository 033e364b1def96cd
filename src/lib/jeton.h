#pragma once
// The one cancellation token of the program. A `Jeton` is a handle: its copies name the same token, so the one who
// cancels and the work that gives up share it by value. Cancelling is one-shot and thread-safe; a child token is
// cancelled with its parent (and may be cancelled alone), so a feature's own stop and the process's exit reach the
// same work through one path.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "lib/runtime.h"

namespace qel {

class Jeton {
 public:
  // The registration of a callback; leaving it (destroying it) withdraws the callback. A callback already running on
  // the cancelling thread is not waited for: it must own what it touches (a weak or shared pointer), never borrow.
  class Rappel {
   public:
    Rappel() = default;
    Rappel(Rappel&& o) noexcept;
    Rappel& operator=(Rappel&& o) noexcept;
    Rappel(const Rappel&) = delete;
    Rappel& operator=(const Rappel&) = delete;
    ~Rappel() { retirer(); }
    void retirer();

   private:
    friend class Jeton;
    struct Etat;
    std::weak_ptr<Etat> etat_;
    uint64_t numero_ = 0;
  };

  // A fresh token of its own, cancelled only through `annuler`.
  Jeton();

  // A token cancelled when this one is (at once if it already is), or by its own `annuler`, which leaves this one be.
  Jeton enfant() const;

  // Cancels the token and its children; every callback registered runs once, here, on the calling thread. Later
  // calls do nothing.
  void annuler() const;
  bool annule() const;

  // `rappel` runs once when the token is cancelled: at once, here, when it already is.
  [[nodiscard]] Rappel sur_annulation(std::function<void()> rappel) const;

  // Resumes (on the awaiting task's executor) once the token is cancelled; at once when it already is. Cancelling
  // the wait itself (an awaitable operator that chose the other side) leaves nothing registered behind.
  awaitable<void> attendre() const;
  // Waits for the cancellation or the duration, whichever comes first; true when cancelled.
  awaitable<bool> attendre_pendant(std::chrono::steady_clock::duration duree) const;

  // The same token (not merely two tokens in the same state).
  bool operator==(const Jeton& autre) const { return etat_ == autre.etat_; }

 private:
  using Etat = Rappel::Etat;
  explicit Jeton(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}
  std::shared_ptr<Etat> etat_;
};

// The process's root token, cancelled by the exit handler once the features have stopped in their order. Features
// that need a stop of their own take a child of it; every detached task (`lancer`) is attached to it.
const Jeton& jeton_racine();

}  // namespace qel
