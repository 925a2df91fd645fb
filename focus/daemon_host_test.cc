// The daemon as the host uses it: the real program with a simulated desktop,
// requests on its standard input, replies and events read from its output.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"
#include "testing/synthetic_world.h"

namespace kestrune::glintscope {
namespace {

using namespace std::chrono_literals;
using testing::DesktopWorld;
using testing::frame;
using testing::ProgramSession;
using testing::RunOptions;
using testing::textArea;
using testing::textField;

// One daemon: keeps events and replies apart, as the host does.
class Daemon {
 public:
  explicit Daemon(const Json& world, bool control = false)
      : session_(testing::programPath("glintscope"), options(world, control)) {}
  explicit Daemon(RunOptions options)
      : session_(testing::programPath("glintscope"), std::move(options)) {}

  static RunOptions options(const Json& world, bool control) {
    RunOptions o;
    o.args = {"--daemon"};
    o.world = world;
    o.control = control;
    o.closeStdin = false;
    return o;
  }

  // Every daemon ends at end of input with status 0, having written nothing
  // on standard error (where sanitizer reports would appear too).
  ~Daemon() {
    session_.closeStdin();
    auto result = session_.wait(5000ms);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  }

  ProgramSession& session() { return session_; }

  // The next line of any kind.
  std::optional<Json> next(std::chrono::milliseconds timeout = 10000ms) {
    if (!pending_.empty()) {
      Json line = pending_.front();
      pending_.pop_front();
      return line;
    }
    return session_.readJsonLine(timeout);
  }

  // The next event, leaving replies for later.
  std::optional<Json> event() { return take(true); }
  // The next event with that reason; the events before it are dropped.
  std::optional<Json> eventFor(const std::string& reason) {
    while (auto e = event()) {
      if ((*e)["reason"] == reason) return e;
    }
    return std::nullopt;
  }

  // The next line that is not an event.
  std::optional<Json> reply() { return take(false); }

  // The next line that is (or is not) an event; the others wait for later.
  std::optional<Json> take(bool wantEvent) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->contains("event") == wantEvent) {
        Json line = *it;
        pending_.erase(it);
        return line;
      }
    }
    for (;;) {
      auto line = session_.readJsonLine(10000ms);
      if (!line) return std::nullopt;
      if (line->contains("event") == wantEvent) return line;
      pending_.push_back(*line);
    }
  }

  Json request(const Json& body) {
    session_.writeLine(body.dump());
    auto r = reply();
    return r ? *r : Json();
  }

  Json control(const Json& change) {
    auto ack = session_.sendControl(change);
    return ack ? *ack : Json();
  }

  std::vector<Json> actions(const std::string& op) {
    std::vector<Json> found;
    for (const auto& a : session_.actions()) {
      if (a.value("op", "") == op) found.push_back(a);
    }
    return found;
  }

 private:
  ProgramSession session_;
  std::deque<Json> pending_;
};

Json without(Json reply, std::initializer_list<const char*> keys) {
  for (const char* k : keys) reply.erase(k);
  return reply;
}

// Notes (412) with a title field, a body and a password field; Mail (500)
// behind it.
DesktopWorld notesWorld() {
  DesktopWorld w;
  w.app(412, "Notes", "com.apple.Notes");
  w.window(412, "notes.main", "Groceries", frame(100, 80, 900, 600),
           {textField("notes.title", frame(120, 100, 400, 24), "Shopping"),
            textArea("notes.body", frame(120, 140, 860, 500), "milk"),
            testing::element("AXSecureTextField",
                             {{"id", "notes.pin"}, {"frame", frame(600, 100, 200, 24)}})});
  w.focus(412, "notes.title");
  w.app(500, "Mail", "com.apple.mail");
  w.window(500, "mail.main", "Inbox", frame(50, 50, 1200, 800),
           {textField("mail.search", frame(900, 60, 200, 22))});
  w.activate(412);
  return w;
}

// --- protocol ---

TEST(DaemonProtocol, FirstLineIsTheInitEventAndPingIsAnswered) {
  Daemon d(notesWorld().build());
  auto first = d.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event"], "focus-changed");
  EXPECT_EQ((*first)["reason"], "init");
  EXPECT_FALSE(first->contains("deduped"));
  EXPECT_EQ(d.request({{"id", "7"}, {"command", "ping"}}), (Json{{"id", "7"}, {"result", "pong"}}));
  EXPECT_EQ(d.request({{"id", 7}, {"command", "ping"}}), (Json{{"error", "invalid-command"}}));
  EXPECT_EQ(d.request({{"id", "8"}, {"command", "PING"}}),
            (Json{{"id", "8"}, {"error", "unknown-command"}}));
}

TEST(DaemonProtocol, ReaderSplitsLinesWhateverTheReads) {
  Daemon d(notesWorld().build());
  ASSERT_TRUE(d.event());
  // Two requests in one write, in order.
  d.session().write("{\"id\":\"a\",\"command\":\"ping\"}\n{\"id\":\"b\",\"command\":\"ping\"}\n");
  EXPECT_EQ((*d.reply())["id"], "a");
  EXPECT_EQ((*d.reply())["id"], "b");
  // One request over two writes; empty lines; a line of spaces; CR LF.
  d.session().write("{\"id\":\"c\",\"comm");
  d.session().write("and\":\"ping\"}\n\n\n");
  EXPECT_EQ(*d.reply(), (Json{{"id", "c"}, {"result", "pong"}}));
  d.session().write("   \n");
  EXPECT_EQ(*d.reply(), (Json{{"error", "invalid-command"}}));
  d.session().write("{\"id\":\"d\",\"command\":\"ping\"}\r\n");
  EXPECT_EQ(*d.reply(), (Json{{"id", "d"}, {"result", "pong"}}));
  // Malformed lines of several kinds, each answered once, without an id.
  // A NUL byte ends nothing: the line with one after its object is no request.
  const std::string nul = std::string("{\"id\":\"n\",\"command\":\"ping\"}") + '\0' + "junk";
  for (const std::string& bad :
       std::vector<std::string>{"not json", "[1,2]", "{\"id\":\"e\"}", "{\"command\":\"ping\"}",
                                "{\"id\":null,\"command\":\"ping\"}",
                                "{\"id\":\"e\",\"command\":\"ping\"", "\xff\xfe", nul}) {
    d.session().writeLine(bad);
    EXPECT_EQ(*d.reply(), (Json{{"error", "invalid-command"}})) << bad;
  }
}

TEST(DaemonProtocol, NonBlockingStandardInputAndOutputAreServed) {
  RunOptions o = Daemon::options(notesWorld().build(), false);
  o.nonBlockingStdin = true;
  o.nonBlockingStdout = true;
  Daemon d(o);
  ASSERT_TRUE(d.event());
  // Each request follows the reply before it, so the daemon finds its input
  // empty in between: that is no end of input.
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_EQ(d.request({{"id", id}, {"command", "ping"}}), (Json{{"id", id}, {"result", "pong"}}));
  }
  // Replies larger than the pipe, left unread for a while, arrive whole.
  std::string pad(300000, 'x');
  for (int i = 0; i < 3; ++i) {
    d.session().writeLine(Json{{"id", pad + std::to_string(i)}, {"command", "nope"}}.dump());
  }
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 3; ++i) {
    auto reply = d.reply();
    ASSERT_TRUE(reply) << "reply " << i << " is missing or cut";
    EXPECT_EQ(*reply, (Json{{"id", pad + std::to_string(i)}, {"error", "unknown-command"}}));
  }
}

TEST(DaemonProtocol, EndOfInputExitsAtOnceAndDropsAnUnterminatedLine) {
  Daemon d(notesWorld().build());
  ASSERT_TRUE(d.event());
  d.session().write("{\"id\":\"late\",\"command\":\"ping\"}");
  d.session().closeStdin();
  auto result = d.session().wait(5000ms);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.find("late"), std::string::npos);
  EXPECT_EQ(result.err, "");
}

std::string pings(std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i)
    all += Json{{"id", std::to_string(i)}, {"command", "ping"}}.dump() + "\n";
  return all;
}

TEST(DaemonProtocol, AHostThatWritesFarAheadBeforeReadingFinishesWriting) {
  Daemon d(notesWorld().build());
  // About 1.3 MB of requests, whose replies fill the output pipe many times.
  constexpr std::size_t kPings = 36000;
  ASSERT_TRUE(d.session().writeUnlessStalled(pings(kPings), 20s))
      << "the daemon stopped reading while its replies waited";
  ASSERT_TRUE(d.event());
  for (std::size_t i = 0; i < kPings; ++i) {
    auto reply = d.reply();
    ASSERT_TRUE(reply) << i;
    ASSERT_EQ(*reply, (Json{{"id", std::to_string(i)}, {"result", "pong"}}));
  }
}

TEST(DaemonProtocol, EndOfInputEndsTheDaemonWhileItsOutputGoesUnread) {
  RunOptions o = Daemon::options(notesWorld().build(), false);
  ProgramSession session(testing::programPath("glintscope"), o);
  ASSERT_TRUE(session.writeUnlessStalled(pings(18000), 20s));
  session.closeStdin();
  EXPECT_TRUE(session.exitsWithin(10s)) << "end of input went unseen while stdout was full";
  auto result = session.wait(5s);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

TEST(DaemonProtocol, ClosingInputDuringAnInputMapExitsWithoutItsReply) {
  // Every request to Notes takes 0.2 s and its window holds a thousand more
  // elements: the map runs for minutes, far past the wait below, which only
  // stops a daemon that waits for it.
  DesktopWorld w = notesWorld();
  w.appAt(412)["latency"] = 0.2;
  Json& notes = w.appAt(412)["children"][0]["children"];
  for (int i = 0; i < 1000; ++i) notes.push_back(testing::element("AXGroup"));
  w.set("messagingTimeout", 1.0);
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  d.session().writeLine(Json{{"id", "map"}, {"command", "input-map"}}.dump());
  EXPECT_EQ(d.request({{"id", "p"}, {"command", "ping"}})["result"], "pong");
  d.session().closeStdin();
  auto result = d.session().wait(20000ms);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.find("\"map\""), std::string::npos);
}

TEST(DaemonProtocol, PingAfterASlowFocusIsAnsweredFirst) {
  DesktopWorld w = notesWorld();
  w.appAt(412)["latency"] = 0.1;  // every request to Notes takes 100 ms
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  d.session().writeLine(
      Json{{"id", "slow"}, {"command", "focus-input-element"}, {"pid", 412}, {"x", 200}, {"y", 300}}
          .dump());
  d.session().writeLine(Json{{"id", "fast"}, {"command", "ping"}}.dump());
  EXPECT_EQ((*d.reply())["id"], "fast");
  auto focus = d.reply();
  ASSERT_TRUE(focus);
  EXPECT_EQ((*focus)["id"], "slow");
  EXPECT_EQ((*focus)["focused"], true);
}

TEST(DaemonProtocol, HundredMegabyteLineIsRefusedAndServingGoesOn) {
  Daemon d(notesWorld().build());
  ASSERT_TRUE(d.event());
  std::string chunk(1 << 20, ' ');
  d.session().write("{\"id\":\"big\",\"command\":\"ping\",\"pad\":\"");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(d.session().write(chunk));
  d.session().write("\"}\n");
  EXPECT_EQ(*d.reply(), (Json{{"error", "invalid-command"}}));
  EXPECT_EQ(d.request({{"id", "after"}, {"command", "ping"}}),
            (Json{{"id", "after"}, {"result", "pong"}}));
}

TEST(DaemonProtocol, CommandsStalledOnASlowApplicationDoNotHoldBackOthers) {
  // Every request to Slow takes just under the 0.25 s time-out, and its
  // window has 1,000 elements: one focus command there runs for minutes.
  DesktopWorld w = notesWorld();
  w.app(600, "Slow", "com.example.slow", {{"latency", 0.24}});
  Json many = Json::array();
  for (int i = 0; i < 1000; ++i) many.push_back(testing::element("AXGroup"));
  w.window(600, "slow.main", "Busy", frame(0, 0, 50, 50), many);
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  for (int i = 0; i < 20; ++i) {
    d.session().writeLine(Json{
        {"id", "stalled" + std::to_string(i)},
        {"command", "focus-input-element"},
        {"pid", 600}}.dump());
  }
  Json healthy = d.request({{"id", "healthy"},
                            {"command", "focus-input-element"},
                            {"pid", 412},
                            {"x", 200},
                            {"y", 110}});
  EXPECT_EQ(healthy["id"], "healthy");
  EXPECT_EQ(healthy["focused"], true);
}

TEST(DaemonProtocol, ProcessIdsOutsideTheInt32RangeCountAsAbsent) {
  Daemon d(notesWorld().build());
  ASSERT_TRUE(d.event());
  for (Json pid : {Json(4294967708LL), Json(-4294967296LL), Json(1e300), Json(412.5), Json("412"),
                   Json(true), Json(nullptr), Json(0), Json(-3)}) {
    auto r = d.request({{"id", "f"}, {"command", "focus-input-element"}, {"pid", pid}});
    EXPECT_EQ(r,
              (Json{{"id", "f"}, {"result", "ok"}, {"focused", false}, {"reason", "missing-pid"}}))
        << pid.dump();
  }
  EXPECT_EQ(d.request({{"id", "f"}, {"command", "focus-input-element"}})["reason"], "missing-pid");
  // An excludePid no process can have excludes nothing.
  auto w = d.request({{"id", "w"},
                      {"command", "window-at-point"},
                      {"x", 200},
                      {"y", 200},
                      {"excludePid", 4294967708LL}});
  EXPECT_EQ(w["found"], true);
  EXPECT_EQ(w["pid"], 412);
  EXPECT_EQ(d.request({{"id", "p"}, {"command", "ping"}})["result"], "pong");
}

TEST(DaemonProtocol, RoutedCommandsCarryIdAndResultOk) {
  Daemon d(notesWorld().build());
  ASSERT_TRUE(d.event());
  auto full = d.request({{"id", "m1"}, {"command", "input-map"}});
  auto alias = d.request({{"id", "m1"}, {"command", "input-map-full"}});
  EXPECT_EQ(full["result"], "ok");
  EXPECT_EQ(full["success"], true);
  EXPECT_FALSE(full["inputs"].empty());
  EXPECT_EQ(full, alias);

  auto focusedMap = d.request({{"id", "m2"}, {"command", "input-map-focused"}});
  EXPECT_EQ(focusedMap["result"], "ok");
  ASSERT_EQ(focusedMap["inputs"].size(), 1u);
  EXPECT_EQ(focusedMap["inputs"][0]["role"], "AXTextField");

  auto info = d.request({{"id", "i"}, {"command", "focused-element-info"}});
  EXPECT_EQ(info["id"], "i");
  EXPECT_EQ(info["result"], "ok");
  EXPECT_EQ(info["queryStatus"], "ok");
  EXPECT_EQ(info["text"], "Shopping");
  EXPECT_EQ(info["appPid"], 412);
}

TEST(DaemonProtocol, ConcurrentWorkGetsOneReplyPerId) {
  DesktopWorld w = notesWorld();
  w.focus(412, "notes.body");
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  std::string batch;
  for (int i = 0; i < 4; ++i) {
    batch += Json{{"id", "map" + std::to_string(i)}, {"command", "input-map"}}.dump() + "\n";
    batch += Json{{"id", "focus" + std::to_string(i)},
                  {"command", "focus-input-element"},
                  {"pid", 412},
                  {"x", 200},
                  {"y", 110}}
                 .dump() +
             "\n";
    batch += Json{{"id", "ping" + std::to_string(i)}, {"command", "ping"}}.dump() + "\n";
  }
  d.session().write(batch);
  std::map<std::string, Json> replies;
  for (int i = 0; i < 12; ++i) {
    auto r = d.reply();
    ASSERT_TRUE(r);
    EXPECT_TRUE(replies.emplace((*r)["id"].get<std::string>(), *r).second) << r->dump();
  }
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(replies["map" + n]["success"], true);
    // The same target each time: focused by the first, already so for later ones.
    EXPECT_EQ(replies["focus" + n]["focused"], true) << replies["focus" + n].dump();
    EXPECT_EQ(replies["ping" + n]["result"], "pong");
  }
}

// However many maps the host asks for at once, one bounded set of threads
// serves the maps and their window jobs, and every map is answered whole.
TEST(DaemonProtocol, AFloodOfInputMapsIsServedByABoundedSetOfThreads) {
  // Twelve windows side by side, one field each, and every accessibility
  // request takes a while: a full map has twelve jobs.
  Daemon d(testing::fieldGridDesktop(12, 1, 1, 0.01));
  ASSERT_TRUE(d.event());
  constexpr int kMaps = 400;
  std::string batch;
  for (int i = 0; i < kMaps; ++i) {
    batch += Json{{"id", "map" + std::to_string(i)}, {"command", "input-map"}}.dump() + "\n";
  }
  d.session().write(batch);
  std::set<std::string> answered;
  std::size_t peak = 0;
  for (int i = 0; i < kMaps; ++i) {
    peak = std::max(peak, d.session().threadCount());
    auto r = d.reply();
    ASSERT_TRUE(r) << "after " << i << " replies";
    EXPECT_EQ((*r)["inputs"].size(), 12u) << r->dump();
    answered.insert((*r)["id"].get<std::string>());
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kMaps));
  // The work queue's 256 threads and the program's own few.
  EXPECT_LE(peak, 300u);
}

// --- focus-input-element ---

Json focusRequest(Json pid, std::optional<double> x = std::nullopt,
                  std::optional<double> y = std::nullopt) {
  Json r{{"id", "f"}, {"command", "focus-input-element"}, {"pid", pid}};
  if (x) r["x"] = *x;
  if (y) r["y"] = *y;
  return r;
}

TEST(FocusInputElement, TiersPickTheTargetAndPlaceTheCaret) {
  struct Case {
    std::optional<double> x, y;
    const char* tier;
    const char* role;
    const char* element;
  };
  const Case cases[] = {
      {200, 110, "point", "AXTextField", "notes.title"},
      {116, 96, "point", "AXTextField", "notes.title"},  // 4 left and 4 above
      {200, 124 + 60, "point", "AXTextArea", "notes.body"},
      {1100, 400, "near", "AXTextArea", "notes.body"},  // 120 right of the body
      {1100.5, 400, "sole", "AXTextArea", "notes.body"},
      {200, std::nullopt, "sole", "AXTextArea", "notes.body"},
  };
  for (const Case& c : cases) {
    DesktopWorld w = notesWorld();
    w.focus(412, "notes.pin");
    Daemon d(w.build());
    ASSERT_TRUE(d.event());
    auto r = d.request(focusRequest(412, c.x, c.y));
    EXPECT_EQ(without(r, {"id", "result"}),
              (Json{{"focused", true}, {"method", "ax-focus"}, {"tier", c.tier}, {"role", c.role}}))
        << c.tier << " " << c.x.value_or(-1) << "," << c.y.value_or(-1);
    bool focusedTarget = false;
    for (const auto& a : d.actions("ax-set")) {
      if (a["attribute"] == "AXFocused" && a["element"] == c.element) focusedTarget = true;
    }
    EXPECT_TRUE(focusedTarget) << c.element;
  }
}

TEST(FocusInputElement, CaretGoesAfterTheLastUtf16Unit) {
  struct Case {
    const char* value;
    int expected;
  };
  for (const Case& c : {Case{"h\xc3\xa9llo", 5}, Case{"a\xf0\x9f\x98\x80", 3}}) {
    DesktopWorld w = notesWorld();
    w.appAt(412)["children"][0]["children"][0]["value"] = c.value;
    w.focus(412, "notes.body");
    Daemon d(w.build());
    ASSERT_TRUE(d.event());
    EXPECT_EQ(d.request(focusRequest(412, 200, 110))["method"], "ax-focus");
    std::optional<Json> range;
    for (const auto& a : d.actions("ax-set")) {
      if (a["attribute"] == "AXSelectedTextRange") range = a["value"];
    }
    ASSERT_TRUE(range) << c.value;
    EXPECT_NE(range->dump().find("[" + std::to_string(c.expected) + ",0]"), std::string::npos)
        << range->dump();
  }
}

TEST(FocusInputElement, AlreadyFocusedLeavesTheCaret) {
  Daemon d(notesWorld().build());
  ASSERT_TRUE(d.event());
  auto r = d.request(focusRequest(412, 200, 110));
  EXPECT_EQ(without(r, {"id", "result"}), (Json{{"focused", true},
                                                {"method", "already-focused"},
                                                {"tier", "point"},
                                                {"role", "AXTextField"}}));
  EXPECT_TRUE(d.actions("ax-set").empty());
}

TEST(FocusInputElement, FailureReasons) {
  struct Case {
    const char* name;
    std::function<void(DesktopWorld&)> change;
    Json request;
    Json expected;
  };
  auto field = [](DesktopWorld& w, int index) -> Json& {
    return w.appAt(412)["children"][0]["children"][index];
  };
  const Case cases[] = {
      {"not running",
       [](DesktopWorld&) {},
       focusRequest(999, 200, 110),
       {{"focused", false}, {"reason", "process-not-running"}}},
      {"only a password field",
       [&](DesktopWorld& w) {
         auto& kids = w.appAt(412)["children"][0]["children"];
         kids.erase(0);
         kids.erase(0);
         w.focus(412, "notes.pin");
       },
       focusRequest(412, 200, 110),
       {{"focused", false}, {"reason", "no-editable-elements"}}},
      {"nothing near",
       [](DesktopWorld& w) {
         w.appAt(412)["children"][0]["children"].push_back(
             textArea("notes.side", frame(120, 660, 400, 300)));
       },
       focusRequest(412, 1400, 50),
       {{"focused", false}, {"reason", "no-target-near-point"}, {"candidates", 3}}},
      {"set fails",
       [&](DesktopWorld& w) {
         field(w, 0)["setErrors"] = {{"AXFocused", -25200}};
         w.focus(412, "notes.body");
       },
       focusRequest(412, 200, 110),
       {{"focused", false}, {"reason", "focus-set--25200"}, {"tier", "point"}}},
      {"unverified",
       [&](DesktopWorld& w) {
         w.appAt(412).erase("focused");
         field(w, 0)["focusIgnored"] = true;
       },
       focusRequest(412, 200, 110),
       {{"focused", false}, {"reason", "focus-set-unverified"}, {"tier", "point"}}},
      {"mismatch",
       [&](DesktopWorld& w) {
         w.appAt(412)["children"][0]["children"].push_back(testing::element(
             "AXButton", {{"id", "notes.share"}, {"frame", frame(900, 600, 60, 24)}}));
         field(w, 0)["focusLandsOn"] = "notes.share";
         w.focus(412, "notes.body");
       },
       focusRequest(412, 200, 110),
       {{"focused", false}, {"reason", "focus-verify-mismatch"}, {"tier", "point"}}},
  };
  for (const Case& c : cases) {
    DesktopWorld w = notesWorld();
    c.change(w);
    Daemon d(w.build());
    ASSERT_TRUE(d.event()) << c.name << ": " << d.session().wait().err;
    EXPECT_EQ(without(d.request(c.request), {"id", "result"}), c.expected) << c.name;
  }
}

TEST(FocusInputElement, FocusOnAChildFieldInsideTheTargetCounts) {
  DesktopWorld w = notesWorld();
  auto& kids = w.appAt(412)["children"][0]["children"];
  kids[1]["children"] = {textField("notes.inner", frame(130, 150, 300, 30))};
  kids[1]["role"] = "AXComboBox";  // a composite control whose field takes the focus
  kids[1]["focusLandsOn"] = "notes.inner";
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  auto r = d.request(focusRequest(412, 800, 600));
  EXPECT_EQ(r["method"], "ax-focus");
  EXPECT_EQ(r["role"], "AXComboBox");
}

TEST(FocusInputElement, RaisesTheTargetWindowWhenAnotherHasFocus) {
  DesktopWorld w = notesWorld();
  w.window(412, "notes.second", "Recipes", frame(300, 300, 600, 400),
           {textArea("notes.recipe", frame(320, 340, 560, 300))});
  w.appAt(412)["children"][1]["minimized"] = false;
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  auto r = d.request(focusRequest(412, 500, 500));
  EXPECT_EQ(r["focused"], true);
  auto raised = d.actions("ax-action");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0]["element"], "notes.second");
  EXPECT_EQ(raised[0]["action"], "AXRaise");
}

TEST(FocusInputElement, MinimizedWindowsAreSkippedAndHiddenTreesAskedFor) {
  DesktopWorld w = notesWorld();
  w.appAt(412)["children"][0]["minimized"] = true;
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  EXPECT_EQ(d.request(focusRequest(412, 200, 110))["reason"], "no-editable-elements");

  DesktopWorld hidden = notesWorld();
  hidden.appAt(412)["needsManualAccessibility"] = true;
  hidden.focus(412, "notes.body");
  Daemon h(hidden.build());
  ASSERT_TRUE(h.event());
  EXPECT_EQ(h.request(focusRequest(412, 200, 110))["method"], "ax-focus");
  bool asked = false;
  for (const auto& a : h.actions("ax-set")) {
    if (a["attribute"] == "AXManualAccessibility") asked = true;
  }
  EXPECT_TRUE(asked);
}

TEST(FocusInputElement, AnApplicationThatHangsMidWalkIsAnsweredAtItsFirstTimeOut) {
  // Slow answers the focus command's first five requests (windows,
  // minimized, the window, the first field and its box), then hangs with a
  // thousand elements still to walk. Its references default to an hour.
  DesktopWorld w = notesWorld();
  w.set("messagingTimeout", 3600);
  w.app(600, "Slow", "com.example.slow", {{"hangAfter", 5}});
  Json children = Json::array({textField("slow.first", frame(10, 10, 200, 24)),
                               testing::group({textField("slow.second", frame(10, 40, 200, 24))})});
  for (int i = 0; i < 1000; ++i) children.push_back(testing::element("AXGroup"));
  w.window(600, "slow.main", "Busy", frame(0, 0, 400, 400), children);
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  Json reply = d.request(
      {{"id", "f"}, {"command", "focus-input-element"}, {"pid", 600}, {"x", 20}, {"y", 20}});
  // The walk kept the first field; every later request gave up at 0.25 s.
  EXPECT_EQ(without(reply, {"id", "result"}),
            (Json{{"focused", false}, {"reason", "focus-set--25204"}, {"tier", "point"}}));
}

TEST(FocusInputElement, AnAtOnceCannotCompleteIsOneFailedReadNotAHungApplication) {
  // Each read fails with -25204 without waiting; the application answers
  // everything else, so the command goes on to focus the body.
  struct Case {
    const char* name;
    std::function<void(DesktopWorld&)> change;
  };
  const Case cases[] = {
      {"minimized",
       [](DesktopWorld& w) {
         w.appAt(412)["children"][0]["errors"] = {{"AXMinimized", -25204}};
       }},
      {"the target's window",
       [](DesktopWorld& w) {
         w.appAt(412)["children"][0]["children"][1]["errors"] = {{"AXWindow", -25204}};
       }},
      {"focused window",
       [](DesktopWorld& w) {
         w.appAt(412)["errors"] = {{"AXFocusedWindow", -25204}};
       }},
      {"another field's role",
       [](DesktopWorld& w) {
         w.appAt(412)["children"][0]["children"][0]["errors"] = {{"AXRole", -25204}};
       }},
  };
  for (const Case& c : cases) {
    DesktopWorld w = notesWorld();
    c.change(w);
    w.set("messagingTimeout", 3600);
    Daemon d(w.build());
    ASSERT_TRUE(d.event()) << c.name;
    EXPECT_EQ(
        without(d.request(focusRequest(412, 500, 400)), {"id", "result"}),
        (Json{
            {"focused", true}, {"method", "ax-focus"}, {"tier", "point"}, {"role", "AXTextArea"}}))
        << c.name;
  }
}

// --- window-at-point ---

TEST(WindowAtPoint, AnswersTheTopmostQualifyingWindow) {
  DesktopWorld w = notesWorld();
  // A strip 39 points high in front of Notes, and a floating panel.
  w.entry({{"number", 300},
           {"pid", 600},
           {"ownerName", "Strip"},
           {"layer", 0},
           {"bounds", {{"X", 100}, {"Y", 80}, {"Width", 500}, {"Height", 39}}}});
  w.entry({{"number", 301},
           {"pid", 601},
           {"layer", 3},
           {"bounds", {{"X", 0}, {"Y", 0}, {"Width", 1500}, {"Height", 900}}}});
  w.entry({{"number", 302},
           {"pid", 602},
           {"layer", 0},
           {"ownerName", "Finder"},
           {"bounds", {{"X", 0}, {"Y", 0}, {"Width", 60}, {"Height", 60}}}});
  auto json = w.build();
  // The strip and the panel go in front of everything.
  auto& windows = json["desktop"]["windows"];
  Json strip = windows[2], panel = windows[3];
  windows.erase(2);
  windows.erase(2);
  windows.insert(windows.begin(), panel);
  windows.insert(windows.begin(), strip);
  Daemon d(json);
  ASSERT_TRUE(d.event());
  auto at = [&](Json x, Json y, Json exclude = nullptr) {
    Json r{{"id", "w"}, {"command", "window-at-point"}};
    if (!x.is_null()) r["x"] = x;
    if (!y.is_null()) r["y"] = y;
    if (!exclude.is_null()) r["excludePid"] = exclude;
    return without(d.request(r), {"id", "result"});
  };
  EXPECT_EQ(at(100, 80), (Json{{"found", true},
                               {"pid", 412},
                               {"windowId", 100},
                               {"appName", "Notes"},
                               {"title", "Groceries"},
                               {"x", 100.0},
                               {"y", 80.0},
                               {"width", 900.0},
                               {"height", 600.0}}));
  EXPECT_EQ(at(1000, 300)["pid"], 500);  // right edge of Notes is outside it
  EXPECT_EQ(at(500, 680)["pid"], 500);   // and so is its bottom edge
  EXPECT_EQ(at(200, 200, 412)["pid"], 500);
  EXPECT_EQ(at(1400, 950), (Json{{"found", false}, {"reason", "no-window-at-point"}}));
  auto corner = at(nullptr, nullptr);  // (0, 0)
  EXPECT_EQ(corner["pid"], 602);
  EXPECT_EQ(corner["title"], "");
  EXPECT_EQ(at("10", true)["pid"], 602);
}

TEST(WindowAtPoint, UnavailableWindowList) {
  DesktopWorld w = notesWorld();
  w.set("windowListUnavailable", true);
  Daemon d(w.build());
  ASSERT_TRUE(d.event());
  EXPECT_EQ(
      d.request({{"id", "w"}, {"command", "window-at-point"}, {"x", 200}, {"y", 200}}),
      (Json{
          {"id", "w"}, {"result", "ok"}, {"found", false}, {"reason", "window-list-unavailable"}}));
}

// --- focus-change events ---

TEST(FocusEvents, EachTriggerWritesOneEventWithDedupe) {
  DesktopWorld w = notesWorld();
  w.window(412, "notes.second", "Recipes", frame(300, 300, 600, 400));
  Daemon d(w.build(), /*control=*/true);
  auto init = d.event();
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)["fingerprint"],
            "412|Groceries|100,80,900,600|role:AXTextField|x:120|y:100|w:400|h:24");

  // The same application again: deduplicated, observer kept.
  ASSERT_EQ(d.control({{"op", "deactivate"}})["ok"], true);
  ASSERT_EQ(d.control({{"op", "activate"}, {"pid", 412}})["ok"], true);
  auto again = d.eventFor("app-activated");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["deduped"], true);
  EXPECT_EQ((*again)["fingerprint"], (*init)["fingerprint"]);
  auto axActivated = d.eventFor("AXApplicationActivated");
  ASSERT_TRUE(axActivated);
  EXPECT_EQ((*axActivated)["deduped"], true);

  ASSERT_EQ(d.control({{"op", "space"}})["ok"], true);
  auto space = d.eventFor("space-changed");
  ASSERT_TRUE(space);
  EXPECT_EQ((*space)["deduped"], true);

  ASSERT_EQ(
      d.control({{"op", "move-window"}, {"element", "notes.main"}, {"x", 10}, {"y", 20}})["ok"],
      true);
  auto moved = d.eventFor("AXWindowMoved");
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->contains("deduped"));
  EXPECT_EQ((*moved)["fingerprint"],
            "412|Groceries|10,20,900,600|role:AXTextField|x:120|y:100|w:400|h:24");

  ASSERT_EQ(d.control({{"op", "focus"}, {"element", "notes.body"}})["ok"], true);
  auto focused = d.eventFor("AXFocusedUIElementChanged");
  ASSERT_TRUE(focused);
  EXPECT_FALSE(focused->contains("deduped"));
  EXPECT_NE((*focused)["fingerprint"].get<std::string>().find("role:AXTextArea"),
            std::string::npos);

  // Another window of the application takes the focus.
  ASSERT_EQ(d.control({{"op", "raise"}, {"element", "notes.second"}})["ok"], true);
  auto mainChanged = d.eventFor("AXMainWindowChanged");
  ASSERT_TRUE(mainChanged);
  auto windowChanged = d.eventFor("AXFocusedWindowChanged");
  ASSERT_TRUE(windowChanged);
  EXPECT_EQ(
      (*windowChanged)["fingerprint"].get<std::string>().rfind("412|Recipes|300,300,600,400|", 0),
      0u)
      << (*windowChanged)["fingerprint"];

  // Another application: a new observer, then its notifications.
  ASSERT_EQ(d.control({{"op", "activate"}, {"pid", 500}})["ok"], true);
  auto activated = d.eventFor("app-activated");
  ASSERT_TRUE(activated);
  EXPECT_EQ((*activated)["fingerprint"], "500|Inbox|50,50,1200,800|");
  EXPECT_FALSE(activated->contains("deduped"));
  ASSERT_EQ(d.control({{"op", "resize-window"},
                       {"element", "mail.main"},
                       {"width", 1000},
                       {"height", 700}})["ok"],
            true);
  auto resized = d.eventFor("AXWindowResized");
  ASSERT_TRUE(resized);
  EXPECT_EQ((*resized)["fingerprint"], "500|Inbox|50,50,1000,700|");
  // The old application's observer is gone: its window moves unreported.
  d.control({{"op", "move-window"}, {"element", "notes.main"}, {"x", 30}, {"y", 40}});
  d.control({{"op", "space"}});
  auto next = d.event();
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["reason"], "space-changed");

  auto creations = d.actions("ax-observer-create");
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_EQ(creations[0]["pid"], 412);
  EXPECT_EQ(creations[1]["pid"], 500);
  EXPECT_EQ(d.actions("ax-observe").size(), 12u);
}

TEST(FocusEvents, TheFingerprintReadsIdentifierDescriptionAndTitleInThatOrder) {
  // Notes answers the fingerprint's first nine reads (the focused window, its
  // title, position and size, the focused element, its role, position, size
  // and identifier) and hangs for the rest: what was read before shows.
  DesktopWorld w;
  w.app(412, "Notes", "com.apple.Notes", {{"hangAfter", 9}});
  w.window(412, "notes.main", "Groceries", frame(100, 80, 900, 600),
           {textField("notes.title", frame(120, 100, 400, 24), "Shopping",
                      {{"identifier", "ident"}, {"description", "desc"}, {"title", "ttl"}})});
  w.focus(412, "notes.title");
  w.activate(412);
  w.set("messagingTimeout", 0.05);
  Daemon d(w.build());
  auto init = d.event();
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)["fingerprint"],
            "412|Groceries|100,80,900,600|role:AXTextField|x:120|y:100|w:400|h:24|id:ident");
}

TEST(FocusEvents, NoFrontmostApplicationAndARolelessElement) {
  DesktopWorld w = notesWorld();
  w.set("frontmost", nullptr);
  for (auto& a : {412, 500}) w.appAt(a).erase("active");
  Daemon d(w.build(), true);
  auto init = d.event();
  EXPECT_EQ((*init)["fingerprint"], "no-app");
  d.control({{"op", "space"}});
  auto second = d.event();
  EXPECT_EQ((*second)["fingerprint"], "no-app");
  EXPECT_EQ((*second)["deduped"], true);

  DesktopWorld roleless = notesWorld();
  roleless.appAt(412)["children"][0]["children"].push_back(
      {{"id", "notes.blob"}, {"frame", frame(10, 10, 20, 20)}});
  roleless.focus(412, "notes.blob");
  Daemon r(roleless.build());
  auto e = r.event();
  EXPECT_EQ((*e)["fingerprint"], "412|Groceries|100,80,900,600|role:|x:10|y:10|w:20|h:20");
}

TEST(FocusEvents, FailedObserverIsRetriedOnTheNextActivation) {
  DesktopWorld w = notesWorld();
  w.appAt(412)["observerFails"] = true;
  Daemon d(w.build(), true);
  ASSERT_TRUE(d.event());
  // No accessibility notifications arrive, the workspace's still do.
  d.control({{"op", "move-window"}, {"element", "notes.main"}, {"x", 10}, {"y", 20}});
  d.control({{"op", "deactivate"}});
  d.control({{"op", "activate"}, {"pid", 412}});
  auto e = d.event();
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["reason"], "app-activated");  // nothing came before it
  EXPECT_FALSE(e->contains("deduped"));        // the move changed the fingerprint
  EXPECT_EQ(d.actions("ax-observer-create").size(), 2u);
}

}  // namespace
}  // namespace kestrune::glintscope
