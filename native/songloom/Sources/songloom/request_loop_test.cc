#include "native/songloom/Sources/songloom/request_loop.h"

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "native/songloom/Sources/songloom/fake_music.h"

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

// What the parsed object says: the reader must agree with it on every text.
std::optional<Request> requestFromParsedObject(std::string_view text) {
  JsonParseResult parsed = parseJson(text);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const Json& object = *parsed.value;
  auto id = object.find("id");
  auto command = object.find("command");
  if (id == object.end() || !id->is_string() || command == object.end() || !command->is_string())
    return std::nullopt;
  auto args = object.find("args");
  return Request{*id, *command, args != object.end() && args->is_object() ? *args : Json::object()};
}

std::string nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ReadRequest, AgreesWithTheParsedObjectOnEveryText) {
  const std::string head = R"({"id":"d","command":"status","args":)";
  // The whole line may be nested as deep as any JSON read; one level more is refused.
  const std::string deepest = head + nested(kMaxJsonDepth - 1, "[", "]") + "}";
  const std::string tooDeep = head + nested(kMaxJsonDepth, "[", "]") + "}";
  const std::vector<std::string> texts = {
      R"({"id":"1","command":"status"})",
      R"({"command":"play","args":{"kind":"song","ids":["a","b"],"n":{"x":[1,-2,3.5,true,null]}},"id":"2"})",
      R"(  {"id" : "3" , "command" : "x" , "args" : { } }  )",
      R"({"id":"a","id":"b","command":"c"})",
      R"({"id":"a","command":"c","id":7})",
      R"({"id":7,"command":"c","id":"late"})",
      R"({"id":"a","command":"c","args":{"k":1},"args":["x"]})",
      R"({"id":"a","command":"c","args":[1],"args":{"k":{"k":2,"k":3}}})",
      R"({"id":"a","command":"c","args":{"a":1,"b":2,"a":3}})",
      R"({"id":"a","command":"c","args":{"a":[{"b":[]},{}],"c":[[1],[2,[3]]]}})",
      R"({"id":"a","command":"c","args":"text"})",
      R"({"id":"a","command":"c","args":null})",
      R"({"id":"a","command":"c","other":{"id":"inner","command":"inner","args":{"z":1}}})",
      R"({"id":"a","command":"c","other":[{"args":{"z":1}}],"args":{"real":true}})",
      R"({"i\u0064":"esc","c\u006fmmand":"status","args":{"\u00e9":"\ud83c\udfb5"}})",
      R"({"id":"a}]","command":"[{\"","args":{"s":"{{{{"}})",
      R"({"id":"a","command":"c","args":{"big":18446744073709551615,"neg":-9223372036854775808}})",
      R"({"id":"a","command":"c","n":1e400})",
      R"({"id":"a","command":"c","args":{"n":-1e400}})",
      R"({"id":"a","command":"c","s":"\ud800"})",
      R"({"id":"a","command":"c"} x)",
      R"({"id":"a","command":"c"}{})",
      R"({"id":"a","command":"c",})",
      R"({"id":"a" "command":"c"})",
      R"({"id":"a","command":"c" /* note */})",
      R"([{"id":"a","command":"c"}])",
      R"("{\"id\":\"a\",\"command\":\"c\"}")",
      R"({"id":"a"})",
      R"({"command":"c"})",
      R"({"id":null,"command":"c"})",
      R"({"id":"a","command":["c"]})",
      "",
      " ",
      "null",
      "7",
      "{}",
      "{\"id\":\"a\",\"command\":\"c\"\x01}",
      deepest,
      tooDeep,
      R"({"id":"d","command":"c","x":)" + nested(kMaxJsonDepth - 1, R"({"k":)", "}") + "}",
      R"({"id":"d","command":"c","x":)" + nested(kMaxJsonDepth - 1, "[", "]") + "}",
      R"({"id":"d","command":"c","x":)" + nested(kMaxJsonDepth, "[", "]") + "}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 120));
    std::optional<Request> expected = requestFromParsedObject(text);
    std::optional<Request> read = readRequest(text);
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (!read) continue;
    EXPECT_EQ(read->id, expected->id);
    EXPECT_EQ(read->command, expected->command);
    // Compared as text, so the order of members counts too.
    EXPECT_EQ(read->args.dump(), expected->args.dump());
  }
  EXPECT_TRUE(readRequest(deepest));
  EXPECT_FALSE(readRequest(tooDeep));
}

// Requests cut, spliced and retyped at random (a fixed seed): the reader and
// the parsed object agree on every one, valid or not.
TEST(ReadRequest, AgreesWithTheParsedObjectOnMutatedRequests) {
  std::vector<std::string> seeds = {
      R"({"id":"1","command":"status"})",
      R"({"id":"2","command":"play","args":{"kind":"song","ids":["a","b"],"n":[1,-2,3.5e3,true,null]}})",
      R"({"args":{"a":{"a":[{"id":"x"}]},"a":1},"id":"q","command":"c","args":{"k":[[],{}]}})",
      R"({"id":"a","other":{"id":"b","args":{"z":"\u00e9\n"}},"command":"c"})",
  };
  const std::string alphabet = "{}[]\",:\\ 0123456789.eE-+truefalsnidcomargsx\xC3\xA9u";
  std::mt19937 random(7);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[below(seeds.size())];
    for (std::size_t edits = 1 + below(4); edits > 0 && !text.empty(); --edits) {
      std::size_t at = below(text.size());
      switch (below(4)) {
        case 0:
          text.insert(at, 1, alphabet[below(alphabet.size())]);
          break;
        case 1:
          text.erase(at, 1 + below(3));
          break;
        case 2:
          text[at] = alphabet[below(alphabet.size())];
          break;
        default:
          text.insert(at, text.substr(below(text.size()), below(12)));
      }
    }
    std::optional<Request> expected = requestFromParsedObject(text);
    std::optional<Request> read = readRequest(text);
    ASSERT_EQ(read.has_value(), expected.has_value()) << text;
    if (!read) continue;
    ++valid;
    ASSERT_EQ(read->id, expected->id) << text;
    ASSERT_EQ(read->command, expected->command) << text;
    ASSERT_EQ(read->args.dump(), expected->args.dump()) << text;
    if (valid % 7 == 0 && seeds.size() < 200) seeds.push_back(text);
  }
  // Enough of them stayed requests for the comparison to mean something.
  EXPECT_GT(valid, 1000);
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
