// songloom over the in-process music service when the service misbehaves:
// the host sees error replies and the exit status, and nothing on standard
// error, whatever the service's own library thinks of the connections.
#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

std::string line(const std::string& id, const std::string& command, Json args) {
  return Json{{"id", id}, {"command", command}, {"args", std::move(args)}}.dump() + "\n";
}

TEST(ServiceFaults, DripsEarlyClosesAndHangsAtExitWriteNothingOnStandardError) {
  Json music = Json::parse(R"({
    "library":{"songs":[{"id":"i.1","name":"One"},{"id":"i.2","name":"Two"}],
               "playlists":[{"id":"p.1","name":"Mine","tracks":["i.1","i.2"]}]},
    "service":{"timeoutScale":0.01,"rules":[
      {"path":"/v1/me/library/songs","dripBytesPerSec":20},
      {"path":"/v1/me/library/playlists","close":true},
      {"path":"/v1/me/library/search","hang":true}]}})");
  RunOptions options;
  options.world = Json{{"music", music}};
  // The last request is still hung in the service when input ends.
  options.stdinData = line("drip", "library", {{"kind", "song"}}) +
                      line("close", "library", {{"kind", "playlist"}}) +
                      line("hang", "search", {{"query", "one"}, {"source", "library"}});
  RunResult result = runProgram(programPath("songloom"), options);
  EXPECT_EQ(result.exitStatus, 0);
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 3u) << result.out;
  for (const auto& text : lines) {
    Json reply = parseJson(text).value.value_or(Json());
    EXPECT_EQ(reply["success"], false) << text;
  }
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace kestrune::testing
