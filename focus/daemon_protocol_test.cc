#include "focus/daemon_protocol.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune/support/line_server.h"

namespace kestrune::glintscope {
namespace {

class FakeCommands : public DaemonCommands {
 public:
  Json focusedElementInfo() override { return focused; }
  Json inputMapFocused() override { return focusedMap; }
  Json windowAtPoint(const WindowRequest& request) override {
    lastWindow = request;
    return Json{{"found", false}, {"reason", "no-window-at-point"}};
  }
  Json inputMap() override { return fullMap; }
  Json focusInputElement(const FocusRequest& request) override {
    lastFocus = request;
    return focusResult;
  }

  Json focused = Json{{"text", "hi"}, {"isEditable", true}, {"queryStatus", "ok"}};
  Json focusedMap = Json{{"success", true}, {"inputs", Json::array()}};
  Json fullMap =
      Json{{"success", true}, {"inputs", Json::array({Json{{"id", "role:AXTextField"}}})}};
  Json focusResult = Json{{"focused", false}, {"reason", "missing-pid"}};
  WindowRequest lastWindow;
  FocusRequest lastFocus;
};

class ProtocolTest : public ::testing::Test {
 protected:
  ProtocolTest()
      : protocol_(commands_, ProtocolIo{[](std::function<void()> work) { work(); },
                                        [this](std::string line) { lines_.push_back(line); }}) {}

  // The reply lines of one request, parsed.
  std::vector<Json> send(const std::string& line) {
    lines_.clear();
    protocol_.handleLine(line);
    std::vector<Json> replies;
    for (const auto& l : lines_) {
      auto parsed = parseJsonObject(l);
      EXPECT_TRUE(parsed.value) << l;
      if (parsed.value) replies.push_back(*parsed.value);
    }
    return replies;
  }

  FakeCommands commands_;
  std::vector<std::string> lines_;
  DaemonProtocol protocol_;
};

const Json kInvalid = Json{{"error", "invalid-command"}};

TEST_F(ProtocolTest, PingIsAnsweredWithExactlyIdAndPong) {
  auto replies = send(R"({"id":"7","command":"ping"})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Json{{"id", "7"}, {"result", "pong"}}));
  EXPECT_EQ(lines_[0].find('\n'), std::string::npos);
}

TEST_F(ProtocolTest, MalformedRequestsGetInvalidCommandWithoutId) {
  const char* cases[] = {
      R"({"id":7,"command":"ping"})",
      R"({"id":"7","command":1})",
      R"({"id":null,"command":"ping"})",
      R"({"command":"ping"})",
      R"({"id":"7"})",
      R"([{"id":"7","command":"ping"}])",
      R"("ping")",
      "   ",
      "\r",
      "not json",
      R"({"id":"7","command":"ping"} trailing)",
      R"({"id":"7","command":"ping")",
      "{\"id\":\"\xff\",\"command\":\"ping\"}",
      R"({"id":"7","command":"ping","x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
  };
  for (const char* line : cases) {
    auto replies = send(line);
    ASSERT_EQ(replies.size(), 1u) << line;
    EXPECT_EQ(replies[0], kInvalid) << line;
  }
}

TEST_F(ProtocolTest, CarriageReturnBeforeTheLineFeedIsWhiteSpace) {
  auto replies = send("{\"id\":\"a\",\"command\":\"ping\"}\r");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["result"], "pong");
}

TEST_F(ProtocolTest, UnknownCommandsEchoTheId) {
  for (const char* command : {"Ping", "input-map-Full", "", "ping "}) {
    Json request{{"id", "u"}, {"command", command}};
    auto replies = send(request.dump());
    ASSERT_EQ(replies.size(), 1u) << command;
    EXPECT_EQ(replies[0], (Json{{"id", "u"}, {"error", "unknown-command"}})) << command;
  }
}

TEST_F(ProtocolTest, RoutedCommandsMergeIdAndResultIntoTheirKeys) {
  auto full = send(R"({"id":"a","command":"input-map"})");
  auto fullAlias = send(R"({"id":"a","command":"input-map-full"})");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full, fullAlias);
  EXPECT_EQ(full[0]["result"], "ok");
  EXPECT_EQ(full[0]["inputs"], commands_.fullMap["inputs"]);

  auto focused = send(R"({"id":"b","command":"focused-element-info"})");
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_EQ(focused[0], mergeReply(Json{{"id", "b"}, {"result", "ok"}}, commands_.focused));
}

TEST_F(ProtocolTest, RecordKeysNeverReplaceIdOrResult) {
  commands_.focused = Json{{"id", "record"}, {"result", "bad"}, {"text", ""}};
  auto replies = send(R"({"id":"real","command":"focused-element-info"})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Json{{"id", "real"}, {"result", "ok"}, {"text", ""}}));
}

TEST_F(ProtocolTest, RecordThatCannotBeEncodedLeavesIdAndResult) {
  commands_.fullMap["display"] = Json{{"x", std::nan("")}};
  auto replies = send(R"({"id":"n","command":"input-map"})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Json{{"id", "n"}, {"result", "ok"}}));

  commands_.focused["text"] = std::string("\xc3");  // not UTF-8
  replies = send(R"({"id":"u","command":"focused-element-info"})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Json{{"id", "u"}, {"result", "ok"}}));
}

TEST_F(ProtocolTest, MapThatCannotBeEncodedGivesNoLine) {
  commands_.focusResult = Json{{"focused", true}, {"x", std::numeric_limits<double>::infinity()}};
  EXPECT_TRUE(send(R"({"id":"f","command":"focus-input-element","pid":3})").empty());
}

TEST_F(ProtocolTest, ProcessIdArgumentsOutsideInt32CountAsAbsent) {
  struct Case {
    const char* value;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"412", 412},
      {"412.0", 412},
      {"-1", -1},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967297", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"1e300", std::nullopt},
      {"412.5", std::nullopt},
      {"\"412\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[412]", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string focus =
        std::string(R"({"id":"p","command":"focus-input-element","pid":)") + c.value + "}";
    commands_.lastFocus = FocusRequest{};
    commands_.lastFocus.pid = 99;
    ASSERT_EQ(send(focus).size(), 1u) << c.value;
    EXPECT_EQ(commands_.lastFocus.pid, c.expected) << c.value;

    std::string window =
        std::string(R"({"id":"w","command":"window-at-point","excludePid":)") + c.value + "}";
    commands_.lastWindow = WindowRequest{};
    commands_.lastWindow.excludePid = 99;
    ASSERT_EQ(send(window).size(), 1u) << c.value;
    EXPECT_EQ(commands_.lastWindow.excludePid, c.expected) << c.value;
  }
}

TEST_F(ProtocolTest, CoordinatesOfAnotherTypeCountAsAbsent) {
  send(R"({"id":"w","command":"window-at-point","x":"10","y":true})");
  EXPECT_EQ(commands_.lastWindow.x, 0.0);
  EXPECT_EQ(commands_.lastWindow.y, 0.0);
  send(R"({"id":"w","command":"window-at-point","x":10.5,"y":-3})");
  EXPECT_EQ(commands_.lastWindow.x, 10.5);
  EXPECT_EQ(commands_.lastWindow.y, -3.0);

  send(R"({"id":"f","command":"focus-input-element","pid":1,"x":5,"y":null})");
  EXPECT_EQ(commands_.lastFocus.x, 5.0);
  EXPECT_FALSE(commands_.lastFocus.y.has_value());
}

TEST_F(ProtocolTest, OverlongLineIsRefusedAsMalformed) {
  protocol_.handleOverlongLine();
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(*parseJsonObject(lines_[0]).value, kInvalid);
}

TEST(DaemonInputTest, SplitsAtLineFeedsAndDropsEmptyLines) {
  std::vector<std::string> got;
  int overlong = 0;
  LineOptions options = daemonLineOptions();
  options.maxLineBytes = 64;
  LineSplitter input(
      options, [&](std::string line) { got.push_back(line); }, [&] { ++overlong; });
  input.feed("a\nb\n\n\nc");
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  input.feed("d\r\n");
  EXPECT_EQ(got.back(), "cd\r");
  input.feed("tail without line feed");
  input.finish();
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(overlong, 0);
}

TEST(DaemonInputTest, HundredMegabyteLineIsRefusedOnceAndTheNextLineServed) {
  std::vector<std::string> got;
  int overlong = 0;
  LineSplitter input(
      daemonLineOptions(), [&](std::string line) { got.push_back(line); }, [&] { ++overlong; });
  std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 100; ++i) input.feed(chunk);
  input.feed("\nnext\n");
  EXPECT_EQ(overlong, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"next"}));
}

}  // namespace
}  // namespace kestrune::glintscope
