// playpulse as the host runs it: the real binary, a world, its output, exit
// status and what it did to the platform.
#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace kestrune {
namespace {

using testing::programPath;
using testing::RunOptions;
using testing::RunResult;

Json worldWith(bool framework, bool symbol, Json hidEvents = Json::object()) {
  return Json{{"mediaRemote", {{"framework", framework}, {"sendCommand", symbol}}},
              {"hidEvents", hidEvents}};
}

RunResult run(std::vector<std::string> args, Json world) {
  RunOptions options;
  options.args = std::move(args);
  options.world = std::move(world);
  return testing::runProgram(programPath("playpulse"), options);
}

std::vector<Json> actionsNamed(const RunResult& result, const std::string& op) {
  std::vector<Json> found;
  for (const auto& a : result.actions) {
    if (a.value("op", "") == op) found.push_back(a);
  }
  return found;
}

TEST(PlaypulseUsage, RejectsAnythingButOneKnownWord) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"play", "pause"}, {"Play"}, {"PAUSE"}, {"stop"}, {""}, {"play "}, {"next", "next"}};
  for (const auto& args : cases) {
    RunResult result = run(args, worldWith(true, true));
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Usage: playpulse <play|pause|play-pause|next|previous>\n");
    EXPECT_TRUE(actionsNamed(result, "media-remote-command").empty());
    EXPECT_TRUE(actionsNamed(result, "post-event").empty());
  }
}

TEST(PlaypulseMediaRemote, SendsTheCommandNumberOfEachWord) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"play", 0}, {"pause", 1}, {"play-pause", 2}, {"next", 4}, {"previous", 5}};
  for (const auto& [word, number] : cases) {
    SCOPED_TRACE(word);
    RunResult result = run({word}, worldWith(true, true));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "OK\n");
    EXPECT_EQ(result.err, "");
    auto commands = actionsNamed(result, "media-remote-command");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["command"], number);
    EXPECT_TRUE(commands[0]["options"].is_null());
    EXPECT_TRUE(actionsNamed(result, "post-event").empty());
    auto opens = actionsNamed(result, "dlopen");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["path"],
              "/System/Library/PrivateFrameworks/MediaRemote.framework/MediaRemote");
    EXPECT_EQ(opens[0]["mode"], 2);
    EXPECT_EQ(actionsNamed(result, "dlsym")[0]["symbol"], "MRMediaRemoteSendCommand");
    EXPECT_EQ(actionsNamed(result, "dlclose").size(), 1u);
  }
}

struct FallbackCase {
  std::string word;
  std::int64_t keyField;
};

void expectKeyPair(const RunResult& result, std::int64_t keyField) {
  auto posts = actionsNamed(result, "post-event");
  ASSERT_EQ(posts.size(), 2u);
  const int states[2] = {0x0A, 0x0B};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(posts[i]["tap"], 0);
    EXPECT_EQ(posts[i]["type"], 14);
    EXPECT_EQ(posts[i]["subtype"], 8);
    EXPECT_EQ(posts[i]["flags"], states[i] << 8);
    EXPECT_EQ(posts[i]["data1"], keyField | (states[i] << 8));
    EXPECT_EQ(posts[i]["data2"], -1);
    EXPECT_EQ(posts[i]["x"], 0.0);
    EXPECT_EQ(posts[i]["windowNumber"], 0);
  }
  double gap = posts[1]["t"].get<double>() - posts[0]["t"].get<double>();
  EXPECT_GE(gap, 0.019);
  EXPECT_LT(gap, 0.5);
}

TEST(PlaypulseFallback, PostsKeyDownThenKeyUpWhenTheServiceIsMissing) {
  const std::vector<FallbackCase> cases = {{"play", 0x100000},
                                           {"pause", 0x100000},
                                           {"play-pause", 0x100000},
                                           {"next", 0x110000},
                                           {"previous", 0x120000}};
  for (const auto& world : {worldWith(false, true), worldWith(true, false)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.word + " in " + world.dump());
      RunResult result = run({c.word}, world);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, "OK\n");
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(actionsNamed(result, "media-remote-command").empty());
      expectKeyPair(result, c.keyField);
    }
  }
}

TEST(PlaypulseFallback, ClosesTheLibraryWhenOnlyTheSymbolIsMissing) {
  RunResult result = run({"next"}, worldWith(true, false));
  EXPECT_EQ(actionsNamed(result, "dlclose").size(), 1u);
  RunResult unloaded = run({"next"}, worldWith(false, false));
  EXPECT_TRUE(actionsNamed(unloaded, "dlclose").empty());
  EXPECT_TRUE(actionsNamed(unloaded, "dlsym").empty());
}

TEST(PlaypulseFallback, FailedEventEndsWithStatusOne) {
  struct Case {
    Json hid;
    size_t posted;
  };
  const std::vector<Case> cases = {
      {{{"failMakeEvent", true}}, 0},
      {{{"failCgEvent", true}}, 0},
      {{{"failMakeEvent", Json::array({2})}}, 1},  // key down posted, key up fails
      {{{"failCgEvent", Json::array({2})}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hid.dump());
    RunResult result = run({"play"}, worldWith(false, false, c.hid));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Failed to create media key event\n");
    EXPECT_EQ(actionsNamed(result, "post-event").size(), c.posted);
  }
}

TEST(PlaypulseSampleWorld, RunsWithoutAWorldFile) {
  RunOptions options;
  options.args = {"play-pause"};
  RunResult result = testing::runProgram(programPath("playpulse"), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "OK\n");
}

}  // namespace
}  // namespace kestrune
