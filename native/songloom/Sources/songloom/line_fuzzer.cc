// Arbitrary request lines, one per input line, through the whole request
// path on a fake platform: each must yield exactly one encodable reply that
// says whether it succeeded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "native/songloom/Sources/songloom/fake_music.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/request_loop.h"
#include "native/songloom/Sources/songloom/request_text.h"

namespace {

using namespace kestrune;
using namespace kestrune::songloom;

asio::awaitable<void> answer(Player& player, QueuedLine line) {
  Json reply = co_await handleLine(player, std::move(line));
  std::string text = encodeReply(reply);
  auto parsed = parseJsonObject(text);
  if (!parsed.value || !parsed.value->contains("success")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context context;
  static testing::FakeMusic music;
  static Player player(music, context.get_executor());
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int expected = 0, answered = 0;
  while (true) {
    std::size_t newline = input.find('\n');
    std::string_view raw = input.substr(0, newline);
    std::string text = requestText(raw);
    if (text.size() < raw.size() - (raw.empty() || raw.back() != '\r' ? 0 : 1)) std::abort();
    ++expected;
    asio::co_spawn(context, answer(player, QueuedLine{std::move(text), false}),
                   [&answered](std::exception_ptr e) {
                     if (e) std::abort();
                     ++answered;
                   });
    context.restart();
    context.run();
    if (newline == std::string_view::npos) break;
    input.remove_prefix(newline + 1);
  }
  if (answered != expected) std::abort();
  return 0;
}
