#include "native/songloom/Sources/songloom/search_group.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "native/songloom/Sources/songloom/player.h"

namespace kestrune::songloom {
namespace {

struct Group {
  explicit Group(const asio::any_io_executor& executor, std::size_t size)
      : results(size), signals(size), allEnded(executor, asio::steady_timer::time_point::max()) {}

  std::vector<std::optional<Json>> results;
  std::vector<asio::cancellation_signal> signals;
  std::exception_ptr firstFailure;
  std::size_t running = 0;
  asio::steady_timer allEnded;  // cancelled to wake the collector

  void childEnded(std::size_t index, std::exception_ptr failure, Json result) {
    if (failure) {
      if (!firstFailure) {
        firstFailure = failure;
        for (std::size_t i = 0; i < signals.size(); ++i) {
          if (i != index) signals[i].emit(asio::cancellation_type::terminal);
        }
      }
    } else {
      results[index] = std::move(result);
    }
    if (--running == 0) allEnded.cancel();
  }
};

}  // namespace

asio::awaitable<std::vector<Json>> runSearchGroup(Player& player, std::vector<Json> argsList) {
  auto group = std::make_shared<Group>(player.executor(), argsList.size());
  group->running = argsList.size();
  for (std::size_t i = 0; i < argsList.size(); ++i) {
    asio::co_spawn(
        player.executor(), player.run("search", std::move(argsList[i])),
        asio::bind_cancellation_slot(group->signals[i].slot(),
                                     [group, i](std::exception_ptr failure, Json result) {
                                       group->childEnded(i, failure, std::move(result));
                                     }));
  }
  while (group->running > 0) {
    std::error_code ignored;
    co_await group->allEnded.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  if (group->firstFailure) std::rethrow_exception(group->firstFailure);
  std::vector<Json> results;
  results.reserve(group->results.size());
  for (auto& result : group->results) results.push_back(std::move(*result));
  co_return results;
}

}  // namespace kestrune::songloom
