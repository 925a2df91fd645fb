// Waiting on the platform from main-thread coroutines. A platform call takes
// a completion that may run on any thread; awaitPlatform turns it into an
// awaitable that always resumes on the awaiting coroutine's executor (the
// main thread). The completion is used at most once: after the awaiting
// coroutine was cancelled (its cancellation slot fired) a late completion is
// dropped and never touches the coroutine's frame.
//
// GCC 12: a lambda whose captures own memory (a string, a request), written
// inside a co_await expression of a coroutine, is destroyed wrongly. Build
// such starters in a plain function that returns the awaitable, as
// web_api.cc's send() does, and co_await its result.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "kestrune/platform/music.h"

namespace kestrune::songloom {

template <class T, class Start>
asio::awaitable<T> awaitPlatform(Start start) {
  using platform::Outcome;
  auto executor = co_await asio::this_coro::executor;
  auto initiate = [executor, &start](auto handler) mutable {
    using Handler = decltype(handler);
    // Holds the suspended coroutine until exactly one outcome reaches it.
    struct State {
      std::mutex mutex;
      std::optional<Handler> handler;
      asio::any_io_executor executor;

      std::optional<Handler> take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::optional<Handler> taken;
        if (handler) {
          taken.emplace(std::move(*handler));
          handler.reset();
        }
        return taken;
      }
      static void deliver(asio::any_io_executor executor, std::optional<Handler> taken,
                          Outcome<T> outcome) {
        if (!taken) return;
        asio::post(executor, [h = std::move(*taken), outcome = std::move(outcome)]() mutable {
          std::move(h)(std::move(outcome));
        });
      }
      // A platform that drops its completion without calling it must not
      // leave the coroutine (and the request loop above it) suspended for
      // ever, nor destroy it silently: it fails like any platform error.
      ~State() {
        deliver(executor, take(),
                Outcome<T>::failure(std::make_exception_ptr(
                    platform::MusicPlatformError("the platform dropped a call"))));
      }
    };
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto state = std::make_shared<State>();
    state->handler.emplace(std::move(handler));
    state->executor = executor;
    if (slot.is_connected()) {
      // Weak: the slot lives as long as the coroutine, which the state holds.
      slot.assign([weak = std::weak_ptr<State>(state)](asio::cancellation_type) {
        if (auto s = weak.lock())
          State::deliver(s->executor, s->take(),
                         Outcome<T>::failure(std::make_exception_ptr(
                             std::system_error(asio::error::operation_aborted))));
      });
    }
    auto finish = [state](Outcome<T> outcome) {
      State::deliver(state->executor, state->take(), std::move(outcome));
    };
    try {
      start(platform::Completion<T>(finish));
    } catch (...) {
      finish(Outcome<T>::failure(std::current_exception()));
    }
  };
  Outcome<T> outcome =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome<T>)>(
          std::move(initiate), asio::use_awaitable);
  co_return outcome.take();
}

}  // namespace kestrune::songloom
