// The program as the host runs it, for the host tests: one request at a
// time, with the reply and the simulated platform's log at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace kestrune::songloom_test {

using testing::programPath;
using testing::ProgramSession;
using testing::RunOptions;

class Songloom {
 public:
  explicit Songloom(Json world) : session_(programPath("songloom"), options(std::move(world))) {}
  // Standard input stays open whatever `options` says.
  explicit Songloom(RunOptions options)
      : session_(programPath("songloom"), keepInput(std::move(options))) {}

  Json call(const std::string& command, Json args = Json::object()) {
    std::string id = std::to_string(++next_);
    EXPECT_TRUE(session_.writeLine(Json{{"id", id}, {"command", command}, {"args", args}}.dump()));
    auto reply = session_.readJsonLine(std::chrono::milliseconds(60000));
    EXPECT_TRUE(reply.has_value()) << command;
    if (!reply) return Json::object();
    EXPECT_EQ((*reply)["id"], id);
    return *reply;
  }
  Json ok(const std::string& command, Json args = Json::object()) {
    Json reply = call(command, std::move(args));
    EXPECT_EQ(reply["success"], true) << reply.dump();
    return reply.value("result", Json::object());
  }
  std::string failure(const std::string& command, Json args = Json::object()) {
    Json reply = call(command, std::move(args));
    EXPECT_EQ(reply["success"], false) << reply.dump();
    return reply.value("code", "") + ": " + reply.value("error", "");
  }
  // URLs of the web requests sent so far.
  std::vector<std::string> webUrls() const {
    std::vector<std::string> urls;
    for (const auto& action : session_.actions()) {
      if (action.value("op", "") == "web-request") urls.push_back(action.value("url", ""));
    }
    return urls;
  }
  std::vector<Json> actions(const std::string& op) const {
    std::vector<Json> found;
    for (const auto& action : session_.actions()) {
      if (action.value("op", "") == op) found.push_back(action);
    }
    return found;
  }
  ProgramSession& session() { return session_; }

 private:
  static RunOptions options(Json world) {
    RunOptions options;
    options.world = std::move(world);
    return keepInput(std::move(options));
  }
  static RunOptions keepInput(RunOptions options) {
    options.closeStdin = false;
    return options;
  }
  ProgramSession session_;
  int next_ = 0;
};

inline std::string handleOf(const Json& page, std::size_t index = 0) {
  return page["items"].at(index)["item_id"].get<std::string>();
}

}  // namespace kestrune::songloom_test
