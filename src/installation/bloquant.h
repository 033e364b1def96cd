#pragma once
// Runs a blocking function on the blocking pool and resumes the caller on its own executor with the result.
//
// Unlike `bloquant`, no coroutine frame holds the function: g++ 12 destroys twice a closure that lives in a
// coroutine frame or in a co_await expression's temporaries (a capture by value of a string or a path is then
// freed twice). Pass a named function object (lvalue or std::move of a local); never a temporary closure.
#include <exception>
#include <type_traits>
#include <utility>

#include "lib/runtime.h"

namespace qel::installation {

template <class G>
auto sur_pool(G&& g) {
  using F = std::decay_t<G>;
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [](auto rappel, F f) {
          auto ex = asio::get_associated_executor(rappel, runtime().get_executor());
          asio::post(pool_bloquant(), [r = std::move(rappel), f = std::move(f), ex]() mutable {
            f();
            asio::post(ex, [r = std::move(r)]() mutable { std::move(r)(nullptr); });
          });
        },
        asio::use_awaitable, F(std::forward<G>(g)));
  } else {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
        [](auto rappel, F f) {
          auto ex = asio::get_associated_executor(rappel, runtime().get_executor());
          asio::post(pool_bloquant(), [r = std::move(rappel), f = std::move(f), ex]() mutable {
            R valeur = f();
            asio::post(ex, [r = std::move(r), v = std::move(valeur)]() mutable { std::move(r)(nullptr, std::move(v)); });
          });
        },
        asio::use_awaitable, F(std::forward<G>(g)));
  }
}

}  // namespace qel::installation
