#include "native/songloom/request_loop.h"

#include <cmath>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "testing/fake_music.h"

namespace kestrune::songloom {
namespace {

TEST(EncodeReply, AReplyJsonCannotHoldBecomesAFailureThatKeepsTheId) {
  const std::string unavailable =
      R"({"id":"a","success":false,"code":"music_unavailable","error":"Apple Music could not complete the request. Check your connection and Apple Music subscription. If connecting fails, Kestrune MusicKit setup may need attention."})";
  Json nan = {{"id", "a"}, {"success", true}, {"result", {{"position_seconds", std::nan("")}}}};
  EXPECT_EQ(encodeReply(nan), unavailable);
  Json badText = {{"id", "a"}, {"success", true}, {"result", {{"title", std::string("\xFF")}}}};
  EXPECT_EQ(encodeReply(badText), unavailable);
  Json fine = {{"id", "b"}, {"success", true}, {"result", Json::object()}};
  EXPECT_EQ(encodeReply(fine), R"({"id":"b","success":true,"result":{}})");
}

// A position the platform reports as NaN must not cost the host its reply.
TEST(HandleLine, NonFiniteTimesAreReportedAsZero) {
  asio::io_context context;
  testing::FakeMusic music;
  music.time = std::nan("");
  music.queue.push_back(
      {"e1", "T", std::nullopt, platform::Song{"s", "T", "A", {}, {}, {}, {}, {}}});
  music.current = 0;
  Player player(music, context.get_executor());
  Json reply;
  asio::co_spawn(context,
                 handleLine(player, QueuedLine{R"({"id":"n","command":"now_playing"})", false}),
                 [&](std::exception_ptr, Json r) { reply = std::move(r); });
  context.run();
  EXPECT_EQ(reply["success"], true) << reply.dump();
  EXPECT_EQ(reply["result"]["position_seconds"], 0.0);
  player.updateNowPlaying();
  ASSERT_TRUE(music.nowPlaying.back());
  EXPECT_EQ(music.nowPlaying.back()->elapsedPlaybackTime, 0.0);
}

}  // namespace
}  // namespace kestrune::songloom
