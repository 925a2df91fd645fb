// panescribe as the host runs it: the real binary on a small world, requests
// on its standard input, one reply line per request on its standard output.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace kestrune {
namespace {

using testing::DesktopWorld;
using testing::element;
using testing::frame;
using testing::group;
using testing::programPath;
using testing::RunOptions;
using testing::RunResult;
using testing::staticText;
using testing::textField;

constexpr std::int32_t kPid = 412;
constexpr std::int32_t kHungPid = 777;
const std::string kMarker = "<USER_TEXT_INPUT>";
const std::string kCut = "[... earlier content truncated ...]\n";

RunResult runRaw(const std::string& input, const Json& world) {
  RunOptions options;
  options.world = world;
  options.stdinData = input;
  // Generous: a deep walk under ThreadSanitizer on a busy machine takes
  // many seconds, and this deadline is only for a program that never ends.
  return testing::runProgram(programPath("panescribe"), options, std::chrono::seconds(60));
}

// Every reply line of a run that must end cleanly.
std::vector<Json> replies(const std::string& input, const Json& world) {
  RunResult result = runRaw(input, world);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  std::vector<Json> out;
  for (const auto& line : result.outLines()) {
    auto parsed = parseJsonObject(line);
    EXPECT_TRUE(parsed.value) << line;
    if (parsed.value) out.push_back(*parsed.value);
  }
  return out;
}

Json request(Json extra = Json::object()) {
  Json r = {{"command", "get-window-text"}, {"requestId", "r1"}};
  for (auto& [key, value] : extra.items()) r[key] = value;
  return r;
}

// The one reply to one request.
Json ask(const Json& world, Json extra = Json::object()) {
  auto out = replies(request(std::move(extra)).dump() + "\n", world);
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? Json::object() : out[0];
}

// A frontmost application "Notes" whose one window holds `children`.
DesktopWorld notesWith(Json children, const std::string& title = "Groceries") {
  DesktopWorld w;
  w.app(kPid, "Notes", "com.apple.Notes");
  w.window(kPid, "win", title, frame(0, 0, 800, 600), std::move(children));
  w.activate(kPid);
  return w;
}

std::vector<std::string> keysOf(const Json& reply) {
  std::vector<std::string> keys;
  for (auto& [key, value] : reply.items()) keys.push_back(key);
  return keys;
}

std::string repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

std::string trimmedCopy(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- request loop ----

TEST(PanescribeLoop, BlankLinesGetNoReplyAndTheLastUnterminatedLineIsAnswered) {
  Json world = notesWith({staticText("hello")}).build();
  std::string input = "\n   \n\t\t\n\r\n \xE2\x80\xA8 \xC2\xA0\xE3\x80\x80\n" +
                      request({{"requestId", "last"}}).dump();
  auto out = replies(input, world);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["requestId"], "last");
  EXPECT_EQ(out[0]["success"], true);
}

TEST(PanescribeLoop, TrimsUnicodeSpaceAndCarriageReturnsAroundARequest) {
  Json world = notesWith({staticText("hello")}).build();
  std::string input = "\xE2\x80\x83\t" + request().dump() + " \xE2\x80\xA9\r\n";
  auto out = replies(input, world);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["success"], true);
}

TEST(PanescribeLoop, AnswersBackToBackRequestsInOrderEachOnItsOwnLine) {
  Json world = notesWith({staticText("hello\nworld")}).build();
  std::string input;
  for (int i = 0; i < 5; ++i)
    input += request({{"requestId", "q" + std::to_string(i)}}).dump() + "\n";
  RunResult result = runRaw(input, world);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    auto reply = parseJsonObject(lines[i]).value.value();
    EXPECT_EQ(reply["requestId"], "q" + std::to_string(i));
    EXPECT_EQ(reply["text"], "hello\nworld");
  }
}

TEST(PanescribeLoop, EmptyInputEndsAtOnceWithStatusZero) {
  RunResult result = runRaw("", DesktopWorld().build());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(PanescribeLoop, ServesRequestsWrittenOneByOneAndExitsAtEndOfInput) {
  RunOptions options;
  options.world = notesWith({staticText("hello")}).build();
  options.closeStdin = false;
  testing::ProgramSession session(programPath("panescribe"), options);
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(session.writeLine(request({{"requestId", id}}).dump()));
    auto reply = session.readJsonLine();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["requestId"], id);
  }
  session.closeStdin();
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

// A session on non-blocking descriptors, as some hosts hand them over.
RunOptions nonBlocking(Json world, bool input, bool output) {
  RunOptions options;
  options.world = std::move(world);
  options.closeStdin = false;
  options.nonBlockingStdin = input;
  options.nonBlockingStdout = output;
  return options;
}

TEST(PanescribeLoop, ANonBlockingInputIsWaitedForAndNotTakenAsItsEnd) {
  testing::ProgramSession session(
      programPath("panescribe"),
      nonBlocking(notesWith({staticText("hello")}).build(), true, false));
  // Each request is written after the reply before it, so the program finds
  // its input empty in between.
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(session.writeLine(request({{"requestId", id}}).dump()));
    auto reply = session.readJsonLine();
    ASSERT_TRUE(reply) << id;
    EXPECT_EQ((*reply)["requestId"], id);
  }
  session.closeStdin();
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

TEST(PanescribeLoop, AFullNonBlockingOutputPipeIsWaitedForAndEachReplyStaysWhole) {
  // Replies of about 300 kB each: far more than the pipe holds.
  const std::string big = repeat("lorem ipsum ", 25000);
  testing::ProgramSession session(programPath("panescribe"),
                                  nonBlocking(notesWith({staticText(big)}).build(), false, true));
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(session.writeLine(request({{"requestId", id}, {"maxTextLength", 1000000}}).dump()));
  }
  session.closeStdin();
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto reply = parseJsonObject(lines[i]);
    ASSERT_TRUE(reply.value) << "reply " << i << " is cut: " << lines[i].size() << " bytes";
    EXPECT_EQ((*reply.value)["text"], trimmedCopy(big));
  }
}

// An application that does not answer: a request about it is stuck for
// three of its time-outs (focused element, focused window, main window).
DesktopWorld withHungApp(double timeout) {
  DesktopWorld w = notesWith({staticText("hello")});
  w.app(kHungPid, "Stuck", "com.example.stuck", {{"hang", true}});
  w.set("messagingTimeout", timeout);
  return w;
}

// Requests padded to 64 kB each.
std::string paddedRequest(const std::string& id) {
  return request({{"requestId", id}, {"pad", std::string(64 * 1024, 'p')}}).dump() + "\n";
}

TEST(PanescribeLoop, RequestsWaitInThePipeWhileOneIsStuck) {
  RunOptions options;
  options.world = withHungApp(60).build();
  options.closeStdin = false;
  testing::ProgramSession session(programPath("panescribe"), options);
  ASSERT_TRUE(session.writeLine(request({{"requestId", "stuck"}, {"targetPid", kHungPid}}).dump()));
  // Offer 64 MB behind it and see how much the program takes while stuck.
  int fd = session.stdinFd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string padded = paddedRequest("queued");
  std::size_t accepted = 0, offset = 0;
  while (accepted < (64u << 20)) {
    ssize_t n = ::write(fd, padded.data() + offset, padded.size() - offset);
    if (n > 0) {
      accepted += static_cast<std::size_t>(n);
      offset = (offset + static_cast<std::size_t>(n)) % padded.size();
      continue;
    }
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, 300) == 0) break;  // the pipe stays full
  }
  // The pipe, a read buffer, a line and a few megabytes of read-ahead.
  EXPECT_LT(accepted, std::size_t{16} << 20);
}

TEST(PanescribeLoop, RequestsQueuedBehindAStuckOneAreAllAnsweredInOrder) {
  RunOptions options;
  options.world = withHungApp(0.3).build();
  options.closeStdin = false;
  testing::ProgramSession session(programPath("panescribe"), options);
  constexpr int kQueued = 160;  // 10 MB, more than the program reads ahead
  std::string input = request({{"requestId", "stuck"}, {"targetPid", kHungPid}}).dump() + "\n";
  for (int i = 0; i < kQueued; ++i) input += paddedRequest("q" + std::to_string(i));
  // The replies are small: the program never waits on its output here.
  std::thread writer([&session, input] {
    session.write(input);
    session.closeStdin();
  });
  RunResult result = session.wait(std::chrono::milliseconds(60000));
  writer.join();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 1u + kQueued);
  EXPECT_EQ(parseJsonObject(lines[0]).value.value()["requestId"], "stuck");
  for (int i = 0; i < kQueued; ++i) {
    EXPECT_EQ(parseJsonObject(lines[1 + i]).value.value()["requestId"], "q" + std::to_string(i));
  }
}

// ---- malformed requests and unknown commands ----

TEST(PanescribeRequest, EveryMalformedShapeIsAParseFailure) {
  const std::vector<std::string> lines = {
      "not json",
      "[1,2]",
      "\"get-window-text\"",
      "42",
      "null",
      "{",
      R"({"command":"get-window-text"})",
      R"({"command":"get-window-text","requestId":7})",
      R"({"command":"get-window-text","requestId":null})",
      R"({"requestId":"r"})",
      R"({"command":5,"requestId":"r"})",
      R"({"command":null,"requestId":"r"})",
      R"({"command":"get-window-text","requestId":"r","maxDepth":"10"})",
      R"({"command":"get-window-text","requestId":"r","maxDepth":1.5})",
      R"({"command":"get-window-text","requestId":"r","maxDepth":true})",
      R"({"command":"get-window-text","requestId":"r","maxDepth":9223372036854775808})",
      R"({"command":"get-window-text","requestId":"r","maxTextLength":[]})",
      R"({"command":"get-window-text","requestId":"r","maxTextLength":-9223372036854775809})",
      R"({"command":"get-window-text","requestId":"r","targetPid":2147483648})",
      R"({"command":"get-window-text","requestId":"r","targetPid":-2147483649})",
      R"({"command":"get-window-text","requestId":"r","targetPid":"412"})",
      R"({"command":"get-window-text","requestId":"r","targetPid":412.5})",
      R"({"command":"get-window-text","requestId":"r","includeTree":"true"})",
      R"({"command":"get-window-text","requestId":"r","includeTree":1})",
      R"({"command":"get-window-text","requestId":"r","includeTree":{}})",
      R"({"command":"get-window-text","requestId":"r"} trailing)",
      // The parser would take the NUL for the end of its input.
      std::string(R"({"command":"get-window-text","requestId":"r"})") + '\0' + "trailing",
      "{\"command\":\"get-window-text\",\"requestId\":\"\xFF\"}",
      repeat("[", 5000),
  };
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  auto out = replies(input, notesWith({staticText("hello")}).build());
  ASSERT_EQ(out.size(), lines.size());
  const Json expected = {{"requestId", "unknown"},
                         {"success", false},
                         {"elementCount", 0},
                         {"error", "Failed to parse command"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].substr(0, 80));
    EXPECT_EQ(out[i], expected);
    EXPECT_EQ(keysOf(out[i]),
              (std::vector<std::string>{"requestId", "success", "elementCount", "error"}));
  }
}

TEST(PanescribeRequest, AnOverlongLineIsAParseFailureAndServingGoesOn) {
  std::string huge =
      R"({"command":"get-window-text","requestId":")" + std::string(3 << 20, 'x') + "\"}";
  auto out = replies(huge + "\n" + request({{"requestId", "after"}}).dump() + "\n",
                     notesWith({staticText("hello")}).build());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["error"], "Failed to parse command");
  EXPECT_EQ(out[1]["requestId"], "after");
  EXPECT_EQ(out[1]["success"], true);
}

TEST(PanescribeRequest, AnOverlongLineOfWhiteSpaceAloneGetsNoReply) {
  // Tabs and spaces, then ideographic spaces (three bytes each), every one
  // of them past the line limit, and a line of spaces that ends the input.
  std::string spaces = std::string(2 << 20, ' ') + "\t\n";
  std::string ideographic;
  for (int i = 0; i < (1 << 20); ++i) ideographic += "\xE3\x80\x80";
  auto out = replies(spaces + ideographic + "\n" + request({{"requestId", "after"}}).dump() + "\n" +
                         std::string(3 << 20, ' '),
                     notesWith({staticText("hello")}).build());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["requestId"], "after");
}

TEST(PanescribeRequest, NullOptionalKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
  Json world = notesWith({staticText("hello")}).build();
  Json reply = ask(world, {{"maxDepth", nullptr},
                           {"maxTextLength", nullptr},
                           {"targetPid", nullptr},
                           {"includeTree", nullptr},
                           {"extra", {1, 2}}});
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(reply["text"], "hello");
  EXPECT_EQ(reply["tree"],
            "AXWindow  [title: \"Groceries\"]\n│   ├─ AXStaticText  [value: \"hello\"]");
  EXPECT_EQ(reply["elementCount"], 2);
}

TEST(PanescribeRequest, OtherCommandsAreUnknownAsSentWithTheirRequestId) {
  std::string input;
  for (const char* command : {"GET-WINDOW-TEXT", "get-window-text ", "", "ping"}) {
    input += Json{{"command", command}, {"requestId", std::string("id-") + command}}.dump() + "\n";
  }
  auto out = replies(input, notesWith({staticText("hello")}).build());
  ASSERT_EQ(out.size(), 4u);
  int i = 0;
  for (const char* command : {"GET-WINDOW-TEXT", "get-window-text ", "", "ping"}) {
    Json expected = {{"requestId", std::string("id-") + command},
                     {"success", false},
                     {"elementCount", 0},
                     {"error", std::string("Unknown command: ") + command}};
    EXPECT_EQ(out[i++], expected);
  }
}

// ---- target application and window ----

TEST(PanescribeTarget, NoFrontmostApplication) {
  DesktopWorld w;
  w.app(kPid, "Notes");
  w.window(kPid, "win", "Groceries", frame(0, 0, 10, 10), {staticText("hello")});
  Json expected = {{"requestId", "r1"},
                   {"success", false},
                   {"elementCount", 0},
                   {"error", "No frontmost application found"}};
  EXPECT_EQ(ask(w.build()), expected);
}

TEST(PanescribeTarget, APidThatIsNotRunningIsNamedByItsNumberAndHasNoWindow) {
  Json expected = {{"requestId", "r1"},
                   {"success", false},
                   {"elementCount", 0},
                   {"appName", "Unknown (PID: 999)"},
                   {"error", "Could not get focused or main window"}};
  EXPECT_EQ(ask(notesWith({staticText("hello")}).build(), {{"targetPid", 999}}), expected);
  expected["appName"] = "Unknown (PID: -7)";
  EXPECT_EQ(ask(notesWith({staticText("hello")}).build(), {{"targetPid", -7}}), expected);
}

TEST(PanescribeTarget, AGivenPidIsReadEvenWhenAnotherApplicationIsInFront) {
  DesktopWorld w = notesWith({staticText("front text")});
  w.app(500, "Mail");
  w.window(500, "mail.win", "Inbox", frame(0, 0, 10, 10), {staticText("mail text")});
  Json reply = ask(w.build(), {{"targetPid", 500}});
  EXPECT_EQ(reply["appName"], "Mail");
  EXPECT_EQ(reply["windowTitle"], "Inbox");
  EXPECT_EQ(reply["text"], "mail text");
}

TEST(PanescribeTarget, ApplicationsWithoutANameAreUnknown) {
  DesktopWorld w = notesWith({staticText("hello")});
  w.appAt(kPid).erase("name");
  EXPECT_EQ(ask(w.build())["appName"], "Unknown");
  EXPECT_EQ(ask(w.build(), {{"targetPid", kPid}})["appName"], "Unknown (PID: 412)");
}

TEST(PanescribeWindow, FallsBackToTheMainWindowThenReportsWhichReadFailed) {
  struct Case {
    const char* name;
    Json focusedWindow;  // null: key removed
    Json mainWindow;
    std::string error;  // empty: success through the other window
  };
  const std::vector<Case> cases = {
      {"no focused window, main window", Json(), "other", ""},
      {"focused window null, main window", "null", "other", ""},
      {"focused window null, main null", "null", "null", "Main window is nil"},
      {"focused window is not an element", "text", "null", "Main window is nil"},
      {"neither", Json(), Json(), "Could not get focused or main window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopWorld w = notesWith({staticText("first window")});
    w.window(kPid, "other", "Second", frame(0, 0, 10, 10), {staticText("second window")});
    Json& app = w.appAt(kPid);
    app.erase("focusedWindow");
    app.erase("mainWindow");
    auto put = [&](const char* key, const Json& how) {
      if (how.is_null()) return;
      if (how == "null")
        app[key] = nullptr;
      else if (how == "text")
        app.erase(key), app["attributes"][key] = "a string";
      else
        app[key] = how;
    };
    put("focusedWindow", c.focusedWindow);
    put("mainWindow", c.mainWindow);
    Json reply = ask(w.build());
    if (c.error.empty()) {
      EXPECT_EQ(reply["success"], true);
      EXPECT_EQ(reply["windowTitle"], "Second");
      EXPECT_EQ(reply["text"], "second window");
    } else {
      Json expected = {{"requestId", "r1"},
                       {"success", false},
                       {"elementCount", 0},
                       {"appName", "Notes"},
                       {"error", c.error}};
      EXPECT_EQ(reply, expected);
    }
  }
}

TEST(PanescribeWindow, WithoutAccessibilityTrustNoWindowIsFound) {
  DesktopWorld w = notesWith({staticText("hello")});
  w.set("trusted", false);
  Json reply = ask(w.build());
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["appName"], "Notes");
  EXPECT_EQ(reply["error"], "Could not get focused or main window");
}

TEST(PanescribeWindow, AnEmptyTitleStaysAnEmptyStringAndAMissingOneIsLeftOut) {
  EXPECT_EQ(ask(notesWith({staticText("hello")}, "").build())["windowTitle"], "");
  DesktopWorld w = notesWith({staticText("hello")});
  w.appAt(kPid)["children"][0].erase("title");
  Json reply = ask(w.build());
  EXPECT_FALSE(reply.contains("windowTitle"));
  EXPECT_EQ(reply["tree"], "AXWindow\n│   ├─ AXStaticText  [value: \"hello\"]");
}

// ---- outline ----

TEST(PanescribeOutline, IndentsByDepthAndJoinsThePartsWithTwoSpaces) {
  Json tree = group({element("AXButton", {{"title", "OK"}, {"description", "Confirm"}}),
                     group({staticText("deep")}, {{"title", ""}})},
                    {{"description", "Pane"}});
  Json reply = ask(notesWith({tree, element("", {{"title", "No role"}}), element("")}).build());
  EXPECT_EQ(reply["tree"], std::string("AXWindow  [title: \"Groceries\"]\n"
                                       "│   ├─ AXGroup  [desc: \"Pane\"]\n"
                                       "│   │   ├─ AXButton  [title: \"OK\"]  [desc: \"Confirm\"]\n"
                                       "│   │   ├─ AXGroup\n"
                                       "│   │   │   ├─ AXStaticText  [value: \"deep\"]\n"
                                       "│   ├─   [title: \"No role\"]\n"
                                       "│   ├─ "));
}

TEST(PanescribeOutline, ALineWithoutRoleOrPartsAtTheTopIsEmpty) {
  DesktopWorld w = notesWith(Json::array());
  Json& win = w.appAt(kPid)["children"][0];
  win.erase("title");
  win.erase("role");
  Json reply = ask(w.build());
  EXPECT_EQ(reply["success"], true);
  EXPECT_FALSE(reply.contains("tree"));  // one empty line is an empty outline
  EXPECT_EQ(reply["elementCount"], 1);
}

TEST(PanescribeOutline, CutsLongTitlesAndDescriptionsByCharactersButNeverTheValue) {
  // 250 characters, each a multi-code-point cluster: a family emoji, a
  // combining sequence, a flag.
  const std::vector<std::string> units = {
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
      "e\xCC\x81\xCC\xA3", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "a"};
  for (const auto& unit : units) {
    SCOPED_TRACE(unit);
    std::string longText = repeat(unit, 250);
    std::string exact = repeat(unit, 200);
    std::string value = repeat(unit, 300) + "\nline two";
    Json reply =
        ask(notesWith({element("AXStaticText", {{"title", longText}, {"description", exact}}),
                       element("AXTextArea", {{"value", value}})})
                .build());
    std::string shown = repeat(unit, 197) + "...";
    EXPECT_EQ(reply["tree"],
              "AXWindow  [title: \"Groceries\"]\n"
              "│   ├─ AXStaticText  [title: \"" +
                  shown + "\"]  [desc: \"" + exact +
                  "\"]\n"
                  "│   ├─ AXTextArea  [value: \"" +
                  value + "\"]");
    // The text keeps the whole title.
    EXPECT_EQ(reply["text"], longText + "\n" + value);
  }
}

TEST(PanescribeOutline, IncludeTreeFalseLeavesTheOutlineOut) {
  Json reply = ask(notesWith({staticText("hello")}).build(), {{"includeTree", false}});
  EXPECT_FALSE(reply.contains("tree"));
  EXPECT_EQ(reply["text"], "hello");
  EXPECT_EQ(reply["elementCount"], 2);
}

// ---- walk ----

TEST(PanescribeWalk, EachSkippedRoleHidesItsSubtreeButIsCounted) {
  for (const char* role : {"AXScrollBar", "AXSplitter", "AXGrowArea", "AXRuler", "AXMatte",
                           "AXValueIndicator", "AXMenuBar", "AXMenu", "AXMenuItem", "AXToolbar"}) {
    SCOPED_TRACE(role);
    Json hidden = element(role, {{"title", "hidden title"},
                                 {"value", "hidden value"},
                                 {"children", {staticText("hidden child")}}});
    Json reply = ask(notesWith({hidden, staticText("shown")}).build());
    EXPECT_EQ(reply["text"], "shown");
    EXPECT_EQ(reply["tree"],
              "AXWindow  [title: \"Groceries\"]\n│   ├─ AXStaticText  [value: \"shown\"]");
    EXPECT_EQ(reply["elementCount"], 3);
  }
}

TEST(PanescribeWalk, MaxDepthBoundsTheLevelsVisited) {
  Json world = notesWith({group({group({staticText("level three")}), staticText("level two")}),
                          staticText("level one")})
                   .build();
  struct Case {
    std::int64_t maxDepth;
    std::int64_t count;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{-1, 0, ""},
                                         {0, 1, ""},
                                         {1, 3, "level one"},
                                         {2, 5, "level two\nlevel one"},
                                         {3, 6, "level three\nlevel two\nlevel one"},
                                         {INT64_MAX, 6, "level three\nlevel two\nlevel one"}}) {
    SCOPED_TRACE(c.maxDepth);
    Json reply = ask(world, {{"maxDepth", c.maxDepth}});
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["elementCount"], c.count);
    EXPECT_EQ(reply.value("text", ""), c.text);
  }
}

TEST(PanescribeWalk, ChildrenThatLeadBackToAnAncestorAreWalkedOnce) {
  Json loop =
      group({staticText("inner", {{"id", "inner"}})},
            {{"id", "loop"},
             {"attributes", {{"AXChildren", {{"elements", {"inner", "win", "loop", "inner"}}}}}}});
  Json reply = ask(notesWith({loop}).build(), {{"maxDepth", 1000000}});
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(reply["elementCount"], 3);
  EXPECT_EQ(reply["text"], "inner");
}

// A chain `links` levels deep below a group of the window: each link names
// the next as its only child, the last has the value "bottom". The links are
// kept under a menu, whose subtree the walk never enters.
Json deepChainWorld(int links) {
  Json chain = Json::array();
  for (int i = 0; i < links; ++i) {
    Json next = i + 1 < links ? Json::array({"n" + std::to_string(i + 1)}) : Json::array();
    chain.push_back(element("AXGroup", {{"id", "n" + std::to_string(i)},
                                        {"attributes", {{"AXChildren", {{"elements", next}}}}}}));
  }
  chain.back()["value"] = "bottom";
  return notesWith({element("AXGroup", {{"attributes", {{"AXChildren", {{"elements", {"n0"}}}}}}}),
                    element("AXMenu", {{"children", chain}})})
      .build();
}

TEST(PanescribeWalk, AVeryDeepTreeIsWalkedWithoutExhaustingTheStack) {
  constexpr int kLinks = 5000;
  Json world = deepChainWorld(kLinks);
  Json reply = ask(world, {{"maxDepth", 1000000}, {"includeTree", false}});
  EXPECT_EQ(reply["elementCount"], 1 + 1 + kLinks + 1);
  EXPECT_EQ(reply["text"], "bottom");
}

// Characters of a text without combining marks: its UTF-8 lead bytes.
std::size_t codePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(PanescribeOutline, ADeepChainGivesTheEndOfItsOutlineWithinTheBudget) {
  // 20,000 levels: in full, the indentation alone would be 800 million
  // characters. The reply holds the last 50,000, as for any long outline.
  constexpr int kLinks = 20000;
  Json reply = ask(deepChainWorld(kLinks), {{"maxDepth", 1000000}});
  EXPECT_EQ(reply["elementCount"], 1 + 1 + kLinks + 1);
  std::string tree = reply.value("tree", "");
  ASSERT_EQ(tree.rfind(kCut, 0), 0u);
  EXPECT_EQ(codePoints(tree), codePoints(kCut) + 50000);
  const std::string last = "│   ├─ AXGroup  [value: \"bottom\"]";
  EXPECT_EQ(tree.substr(tree.size() - last.size()), last);
  EXPECT_EQ(tree.find('\n', kCut.size()), std::string::npos);  // within the deepest line
}

TEST(PanescribeWalk, NonStringAttributesCountAsAbsent) {
  Json reply =
      ask(notesWith({element("AXSlider", {{"value", 42}, {"title", true}}),
                     element("AXLink", {{"attributes", {{"AXDescription", {{"real", 1.5}}}}}})})
              .build());
  EXPECT_FALSE(reply.contains("text"));
  EXPECT_EQ(reply["tree"], "AXWindow  [title: \"Groceries\"]\n│   ├─ AXSlider\n│   ├─ AXLink");
}

// ---- texts ----

TEST(PanescribeText, KeepsTitlesAndDescriptionsOnlyForTheirRoles) {
  Json reply =
      ask(notesWith(
              {element("AXStaticText", {{"title", "static title"}, {"description", "static desc"}}),
               element("AXLink", {{"title", "link title"}, {"description", "link desc"}}),
               element("AXHeading", {{"title", "heading title"}, {"description", "heading desc"}}),
               element("AXButton", {{"title", "button title"}, {"description", "button desc"}}),
               element("AXGroup", {{"title", "group title"}, {"description", "group desc"}}),
               element("AXImage", {{"value", "image value"}, {"description", "image desc"}})})
              .build());
  EXPECT_EQ(reply["text"],
            "static title\nlink title\nlink desc\nheading title\nbutton desc\nimage value");
}

TEST(PanescribeText, TrimsDropsOneCharacterTextsAndKeepsEachTextOnce) {
  Json reply = ask(notesWith({staticText("  Total \n"), staticText("Total"),
                              staticText("\xE2\x80\xA8Total\xE3\x80\x80"), staticText("x"),
                              staticText("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),  // one cluster
                              staticText("e\xCC\x81"),                         // one cluster
                              staticText(" \t\n "), staticText(""),
                              staticText("\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D"),  // two clusters
                              element("AXButton", {{"description", "Total"}})})
                       .build());
  EXPECT_EQ(reply["text"], "Total\n\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D");
}

// ---- focused input and caret ----

struct CaretCase {
  const char* name;
  std::string value;
  bool hasValue;
  Json range;  // null: no selected range
  std::string text;
  std::string cursorPart;
};

TEST(PanescribeCaret, MarksTheCaretAtItsCharacterOffset) {
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 4 UTF-16 units, 1 character
  const std::string accented = "e\xCC\x81";                       // 2 units, 1 character
  const std::vector<CaretCase> cases = {
      {"ascii middle", "hello world", true, {5, 0}, "hello" + kMarker + " world", "cursor: 5"},
      {"after an emoji", thumbs + "ok", true, {4, 0}, thumbs + kMarker + "ok", "cursor: 1"},
      {"after a combining sequence",
       accented + accented + "z",
       true,
       {4, 2},
       accented + accented + kMarker + "z",
       "cursor: 2"},
      {"inside a cluster falls back to its start",
       thumbs + "ok",
       true,
       {2, 0},
       kMarker + thumbs + "ok",
       "cursor: 0"},
      {"at the end", "ab" + thumbs, true, {6, 0}, "ab" + thumbs + kMarker, "cursor: 3"},
      {"beyond the end", "ab", true, {10, 0}, "ab" + kMarker, "cursor: 10"},
      {"negative", "ab", true, {-1, 0}, kMarker + "ab", "cursor: -1"},
      {"no range", "hello", true, nullptr, kMarker + "hello", ""},
      {"no value", "", false, {3, 0}, kMarker, "cursor: 3"},
      {"empty value", "", true, {0, 0}, kMarker, "cursor: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json field = element("AXTextField", {{"id", "field"}});
    if (c.hasValue) field["value"] = c.value;
    if (!c.range.is_null()) field["selectedRange"] = c.range;
    DesktopWorld w = notesWith({staticText("label"), field});
    w.focus(kPid, "field");
    Json reply = ask(w.build());
    EXPECT_EQ(reply["text"], "label\n" + c.text);
    std::string focus = c.cursorPart.empty() ? "🎯 [FOCUSED]" : "🎯 [FOCUSED, " + c.cursorPart + "]";
    std::string valuePart = c.value.empty() ? "" : "  [value: \"" + c.value + "\"]";
    std::string tree = reply["tree"];
    EXPECT_EQ(tree.substr(tree.rfind('\n') + 1), "│   ├─ AXTextField" + valuePart + "  " + focus);
  }
}

TEST(PanescribeCaret, MarkedTextsAreKeptEvenWhenEqual) {
  Json field = element("AXTextField", {{"id", "field"}, {"value", ""}});
  DesktopWorld w = notesWith({staticText(kMarker), field, staticText(" " + kMarker + " ")});
  w.focus(kPid, "field");
  EXPECT_EQ(ask(w.build())["text"], kMarker + "\n" + kMarker + "\n" + kMarker);
}

TEST(PanescribeCaret, AFocusedElementOutsideTheWindowMarksNothing) {
  DesktopWorld w = notesWith({staticText("hello")});
  w.window(kPid, "other", "Other", frame(0, 0, 1, 1),
           {textField("elsewhere", frame(0, 0, 1, 1), "typed")});
  w.focus(kPid, "elsewhere");
  Json reply = ask(w.build());
  EXPECT_EQ(reply["text"], "hello");
  EXPECT_EQ(std::string(reply["tree"]).find("FOCUSED"), std::string::npos);
}

// ---- budget and truncation ----

TEST(PanescribeBudget, ZeroStopsAfterTheFirstElementThatAddsText) {
  Json reply =
      ask(notesWith({group(Json::array()), staticText("first"), staticText("second")}).build(),
          {{"maxTextLength", 0}});
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(reply["elementCount"], 3);
  EXPECT_EQ(reply["text"], kCut);
  EXPECT_EQ(reply["tree"], kCut);
}

TEST(PanescribeBudget, ANegativeLengthCollectsNothingAndStillSucceeds) {
  Json reply = ask(notesWith({staticText("first")}).build(), {{"maxTextLength", -5}});
  Json expected = {{"requestId", "r1"},
                   {"success", true},
                   {"elementCount", 0},
                   {"appName", "Notes"},
                   {"windowTitle", "Groceries"}};
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(ask(notesWith({staticText("first")}).build(), {{"maxTextLength", INT64_MIN}}),
            expected);
}

TEST(PanescribeBudget, CountsCharactersNotBytesAndTestsOnEntryToEachElement) {
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // 8 bytes, 1 character
  // Texts of 3, 3 and 3 characters; the budget of 6 admits the third element
  // (6 is not more than 6) but not the fourth.
  Json world = notesWith({staticText(repeat(flag, 3)), staticText("abc"),
                          staticText("e\xCC\x81"
                                     "bc"),
                          staticText("xyz")})
                   .build();
  Json reply = ask(world, {{"maxTextLength", 6}, {"includeTree", false}});
  EXPECT_EQ(reply["elementCount"], 4);
  // 3 + 1 + 3 + 1 + 3 = 11 characters joined: the last 6 are kept.
  EXPECT_EQ(reply["text"], kCut +
                               "bc\ne\xCC\x81"
                               "bc");
  // All four texts: 15 characters with the line breaks.
  reply = ask(world, {{"maxTextLength", 15}, {"includeTree", false}});
  EXPECT_EQ(reply["elementCount"], 5);
  EXPECT_EQ(reply["text"], repeat(flag, 3) +
                               "\nabc\ne\xCC\x81"
                               "bc\nxyz");
}

TEST(PanescribeBudget, TruncationKeepsWholeClustersAtTheFront) {
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  Json reply = ask(notesWith({staticText(repeat(family, 10))}).build(),
                   {{"maxTextLength", 4}, {"includeTree", false}});
  EXPECT_EQ(reply["text"], kCut + repeat(family, 4));
}

TEST(PanescribeBudget, TheOutlineIsCutToTheSameLength) {
  Json reply = ask(notesWith({staticText("hello")}).build(), {{"maxTextLength", 10}});
  EXPECT_EQ(reply["text"], "hello");
  EXPECT_EQ(reply["tree"], kCut + ": \"hello\"]");
}

// ---- one process, a changing desktop ----

TEST(PanescribeSession, EachRequestReadsTheDesktopAsItIsThen) {
  DesktopWorld w = notesWith({textField("a", frame(0, 0, 1, 1), "first field"),
                              textField("b", frame(0, 0, 1, 1), "second field")});
  w.focus(kPid, "a");
  RunOptions options;
  options.world = w.build();
  options.control = true;
  options.closeStdin = false;
  testing::ProgramSession session(programPath("panescribe"), options);
  auto next = [&](const char* id) {
    EXPECT_TRUE(session.writeLine(request({{"requestId", id}, {"includeTree", false}}).dump()));
    return session.readJsonLine().value_or(Json::object());
  };
  EXPECT_EQ(next("1")["text"], kMarker + "first field\nsecond field");
  ASSERT_TRUE(session.sendControl({{"op", "focus"}, {"element", "b"}}));
  ASSERT_TRUE(session.sendControl({{"op", "set-attribute"},
                                   {"element", "b"},
                                   {"attribute", "AXSelectedTextRange"},
                                   {"value", {{"range", {6, 0}}}}}));
  EXPECT_EQ(next("2")["text"], "first field\nsecond" + kMarker + " field");
  ASSERT_TRUE(session.sendControl({{"op", "set-attribute"},
                                   {"element", "a"},
                                   {"attribute", "AXValue"},
                                   {"value", "second field"}}));
  // The first field now repeats the second's text: one entry, then the marked one.
  EXPECT_EQ(next("3")["text"], "second field\nsecond" + kMarker + " field");
  session.closeStdin();
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace kestrune
