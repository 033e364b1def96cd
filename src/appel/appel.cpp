/*
 * Turns answers into JSON text and runs a call's body, on the calling thread or as a runtime task,
 * before passing the result to the responder.
 */
#include "appel/appel.h"

#include <atomic>

#include "appel/table.h"

namespace qel::appel {

Reponse Reponse::json(const nlohmann::json& j) {
  // `replace` writes invalid UTF-8 as U+FFFD, where the default handler would throw.
  return {j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Reponse Reponse::json(const nlohmann::ordered_json& j) {
  return {j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

namespace {

void repondre(const Appel& a, Resultat<Reponse> r) {
  if (a.repondeur) a.repondeur->repondre(std::move(r));
}

}  // namespace

void executer(Corps corps, Appel appel) {
  static std::atomic<uint64_t> arrivees{0};
  appel.ordre = ++arrivees;
  if (corps.direct) {
    repondre(appel, corps.direct(appel));
    return;
  }
  // The lambda captures nothing: it dies with this statement, while its parameters live on in the
  // coroutine's frame.
  lancer([](Appel a, CorpsTache tache) -> awaitable<void> { repondre(a, co_await tache(a)); }(std::move(appel),
                                                                                              corps.tache));
}

}  // namespace qel::appel
