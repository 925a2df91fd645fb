#include "native/songloom/Sources/songloom/awaiting.h"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <thread>

namespace kestrune::songloom {
namespace {

using platform::Completion;
using platform::Outcome;

struct Result {
  bool done = false;
  std::optional<int> value;
  std::exception_ptr error;
  std::thread::id resumedOn;
};

asio::awaitable<void> wait(Completion<int>* stash, Result* result) {
  try {
    result->value =
        co_await awaitPlatform<int>([stash](Completion<int> done) { *stash = std::move(done); });
  } catch (...) {
    result->error = std::current_exception();
  }
  result->resumedOn = std::this_thread::get_id();
  result->done = true;
}

TEST(AwaitPlatform, ACompletionFromAnotherThreadResumesOnTheLoopThread) {
  asio::io_context context;
  Completion<int> stash;
  Result result;
  asio::co_spawn(context, wait(&stash, &result), asio::detached);
  context.run_one();  // suspended in the platform call
  ASSERT_TRUE(stash);
  std::thread([&] { stash(Outcome<int>::success(7)); }).join();
  context.run();
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.value, 7);
  EXPECT_EQ(result.resumedOn, std::this_thread::get_id());
}

TEST(AwaitPlatform, ALateCompletionAfterCancellationIsDropped) {
  asio::io_context context;
  Completion<int> stash;
  Result result;
  asio::cancellation_signal cancel;
  asio::co_spawn(context, wait(&stash, &result),
                 asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  context.run_one();
  cancel.emit(asio::cancellation_type::terminal);
  context.run();
  ASSERT_TRUE(result.done);
  EXPECT_FALSE(result.value);
  EXPECT_THROW(std::rethrow_exception(result.error), std::system_error);
  // The frame is gone; the platform answering now must touch nothing.
  stash(Outcome<int>::success(1));
  context.restart();
  context.run();
  EXPECT_FALSE(result.value);
}

TEST(AwaitPlatform, ADroppedCompletionFailsTheCall) {
  asio::io_context context;
  Completion<int> stash;
  Result result;
  asio::co_spawn(context, wait(&stash, &result), asio::detached);
  context.run_one();
  stash = nullptr;  // the platform forgets the call
  context.run();
  ASSERT_TRUE(result.done);
  EXPECT_THROW(std::rethrow_exception(result.error), platform::MusicPlatformError);
}

TEST(AwaitPlatform, ACompletionCalledTwiceResumesOnce) {
  asio::io_context context;
  Completion<int> stash;
  Result result;
  asio::co_spawn(context, wait(&stash, &result), asio::detached);
  context.run_one();
  Completion<int> copy = stash;
  stash(Outcome<int>::success(1));
  copy(Outcome<int>::success(2));
  context.run();
  EXPECT_EQ(result.value, 1);
}

}  // namespace
}  // namespace kestrune::songloom
