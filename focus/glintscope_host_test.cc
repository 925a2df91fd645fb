// glintscope's one-shot modes as the host runs them: the real program, a
// small simulated desktop, one line on standard output, exit status 0.
#include <functional>

#include <gtest/gtest.h>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace kestrune::glintscope {
namespace {

using testing::axWindow;
using testing::DesktopWorld;
using testing::element;
using testing::frame;
using testing::group;
using testing::RunOptions;
using Frame = std::vector<double>;  // x, y, width, height

// The desktop of these tests: a 1000 x 800 main screen.
DesktopWorld desktop() {
  DesktopWorld w;
  w.mainScreen(frame(0, 0, 1000, 800));
  return w;
}

struct Output {
  Json json;
  std::string line;
};

Output run(const Json& world, std::vector<std::string> args = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.world = world;
  auto result = testing::runProgram(testing::programPath("glintscope"), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  EXPECT_EQ(lines.size(), 1u) << result.out;
  Output out;
  out.line = lines.empty() ? "" : lines[0];
  out.json = parseJson(out.line).value.value_or(Json());
  return out;
}

Json inputMap(const DesktopWorld& w) { return run(w.build(), {"--input-map"}).json; }

std::vector<std::string> ids(const Json& map) {
  std::vector<std::string> out;
  for (const auto& box : map["inputs"]) out.push_back(box["id"].get<std::string>());
  return out;
}

std::vector<double> rectOf(const Json& box) {
  return {box["x"].get<double>(), box["y"].get<double>(), box["width"].get<double>(),
          box["height"].get<double>()};
}

// One app, one window at `frame`, the given elements inside, listed once.
DesktopWorld oneWindow(Json children, const Frame& frame = {0, 0, 600, 400},
                       const std::string& name = "Notes", const std::string& title = "Note") {
  DesktopWorld w = desktop();
  w.appWithWindows(100, name, Json::array({axWindow("win", title, frame, std::move(children))}));
  w.listEntry(100, frame);
  w.set("frontmost", 100);
  return w;
}

std::string fieldId(const Frame& f, const std::string& role = "AXTextField") {
  auto i = [](double v) { return std::to_string(static_cast<long long>(v)); };
  return "role:" + role + "|x:" + i(f[0]) + "|y:" + i(f[1]) + "|w:" + i(f[2]) + "|h:" + i(f[3]);
}

// --- the focused-element query ---

DesktopWorld focusedWorld(Json field, Json appExtra = Json::object()) {
  DesktopWorld w = oneWindow(Json::array({std::move(field)}));
  w.appAt(100)["focused"] = "f";
  w.appAt(100)["focusedWindow"] = "win";
  for (auto& [k, v] : appExtra.items()) w.appAt(100)[k] = v;
  return w;
}

TEST(FocusedElement, ReadsTheFocusedField) {
  Json field = element("AXTextField", "f", {100.5, 200.25, 300, 24},
                       {{"value", "hello"}, {"title", "Search"}, {"identifier", ""}});
  Json out = run(focusedWorld(field).build()).json;
  EXPECT_EQ(out, Json::parse(R"({"text":"hello","isEditable":true,"role":"AXTextField",
    "queryStatus":"ok","elementHash":"role:AXTextField|x:100|y:200|w:300|h:24|title:Search",
    "frameX":100.5,"frameY":200.25,"frameWidth":300.0,"frameHeight":24.0,"appPid":100,
    "windowId":"Note"})"));
}

TEST(FocusedElement, TextSources) {
  struct Case {
    const char* name;
    Json field;
    std::string text;
  };
  const Case cases[] = {
      {"empty value",
       Json{{"id", "f"},
            {"role", "AXTextField"},
            {"value", ""},
            {"attributes", {{"AXNumberOfCharacters", 5}}}},
       ""},
      {"range",
       Json{{"id", "f"},
            {"role", "AXWebArea"},
            {"text", "from range"},
            {"attributes", {{"AXNumberOfCharacters", 10}}}},
       "from range"},
      {"no characters, no children",
       Json{{"id", "f"}, {"role", "AXGroup"}, {"attributes", {{"AXNumberOfCharacters", 0}}}}, ""},
      {"first child only",
       Json{{"id", "f"},
            {"role", "AXGroup"},
            {"children",
             Json::array({Json{{"id", "c1"}, {"role", "AXStaticText"}, {"value", 3}},
                          Json{{"id", "c2"}, {"role", "AXStaticText"}, {"value", "second"}}})}},
       ""},
      {"first child text",
       Json{{"id", "f"},
            {"role", "AXGroup"},
            {"children",
             Json::array({Json{{"id", "c1"}, {"role", "AXStaticText"}, {"value", "child"}}})}},
       "child"},
  };
  for (const auto& c : cases) {
    Json out = run(focusedWorld(c.field).build()).json;
    EXPECT_EQ(out["text"], c.text) << c.name;
    EXPECT_EQ(out["queryStatus"], "ok") << c.name;
  }
}

TEST(FocusedElement, EditabilityFrameAndSignature) {
  // A role outside the editable set with a settable value is editable.
  Json out =
      run(focusedWorld(Json{{"id", "f"}, {"role", "AXGroup"}, {"settable", {"AXValue"}}}).build())
          .json;
  EXPECT_EQ(out["isEditable"], true);
  // Position without size: no frame keys, no x/y/w/h parts.
  out = run(focusedWorld(
                Json{{"id", "f"}, {"role", "AXTextField"}, {"position", {5, 5}}, {"title", "T"}})
                .build())
            .json;
  EXPECT_FALSE(out.contains("frameX"));
  EXPECT_EQ(out["elementHash"], "role:AXTextField|title:T");
  // Nothing to sign: no elementHash. A window without a title: no windowId.
  DesktopWorld w = focusedWorld(Json{{"id", "f"}, {"unsupported", {"AXRole"}}});
  w.appAt(100)["children"][0].erase("title");
  out = run(w.build()).json;
  EXPECT_FALSE(out.contains("elementHash")) << out;
  EXPECT_FALSE(out.contains("role"));
  EXPECT_FALSE(out.contains("windowId"));
  EXPECT_EQ(out["isEditable"], false);
}

TEST(FocusedElement, QueryStatuses) {
  DesktopWorld none = focusedWorld(element("AXTextField", "f", {0, 0, 10, 10}));
  none.set("frontmost", nullptr);
  EXPECT_EQ(run(none.build()).json,
            Json::parse(R"({"text":"","isEditable":false,"queryStatus":"no-frontmost-app"})"));

  DesktopWorld nullFocus = focusedWorld(element("AXTextField", "f", {0, 0, 10, 10}));
  nullFocus.appAt(100)["focused"] = nullptr;
  EXPECT_EQ(run(nullFocus.build()).json,
            Json::parse(R"({"text":"","isEditable":false,"queryStatus":"no-focused-element",
              "appPid":100})"));

  DesktopWorld noValue = focusedWorld(element("AXTextField", "f", {0, 0, 10, 10}));
  noValue.appAt(100).erase("focused");
  EXPECT_EQ(run(noValue.build()).json["queryStatus"], "no-focused-element");

  DesktopWorld error = focusedWorld(element("AXTextField", "f", {0, 0, 10, 10}),
                                    {{"errors", {{"AXFocusedUIElement", -25204}}}});
  EXPECT_EQ(run(error.build()).json["queryStatus"], "ax-error--25204");

  DesktopWorld untrusted = focusedWorld(element("AXTextField", "f", {0, 0, 10, 10}));
  untrusted.set("trusted", false);
  Json out = run(untrusted.build()).json;
  EXPECT_EQ(out["queryStatus"], "ax-error--25211");
  EXPECT_EQ(out["appPid"], 100);
}

// --- mode choice ---

TEST(Modes, PrecedenceAndExactWords) {
  DesktopWorld w = focusedWorld(element("AXTextField", "f", {10, 10, 300, 24}));
  w.listEntry(100, {0, 0, 600, 400});
  Json world = w.build();
  // "--input-map-focused" beats "--input-map": the map has the focused field only.
  EXPECT_TRUE(run(world, {"--input-map", "--input-map-focused"}).json.contains("inputs"));
  EXPECT_TRUE(run(world, {"--input-map"}).json.contains("inputs"));
  for (std::string arg : {"--INPUT-MAP", "--input-map=1", "input-map", "--input", "--daemonx"}) {
    EXPECT_TRUE(run(world, {arg}).json.contains("queryStatus")) << arg;
  }
}

TEST(Modes, DaemonWinsWherever) {
  RunOptions options;
  options.args = {"--input-map", "--daemon"};
  options.world = focusedWorld(element("AXTextField", "f", {10, 10, 300, 24})).build();
  options.closeStdin = false;
  testing::ProgramSession session(testing::programPath("glintscope"), options);
  auto first = session.readJsonLine();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->contains("inputs")) << *first;  // not a one-shot map
  session.closeStdin();
  EXPECT_EQ(session.wait().exitStatus, 0);
}

// --- the focused map ---

TEST(FocusedMap, EditableFieldGivesOneBox) {
  DesktopWorld w =
      focusedWorld(element("AXSearchField", "f", {10, 10, 300, 24}, {{"title", "Find"}}));
  Json out = run(w.build(), {"--input-map-focused"}).json;
  ASSERT_EQ(out["inputs"].size(), 1u) << out;
  EXPECT_EQ(out["inputs"][0]["id"], fieldId({10, 10, 300, 24}, "AXSearchField") + "|title:Find");
  EXPECT_EQ(out["inputs"][0]["appName"], "Notes");
  EXPECT_EQ(out["display"], Json::parse(R"({"x":0,"y":0,"width":1000,"height":800})"));
}

TEST(FocusedMap, EditorRuleAndAncestorFrame) {
  Json editor = element("AXGroup", "f", {10, 10, 300, 200});
  DesktopWorld code = focusedWorld(editor);
  code.appAt(100)["name"] = "Visual Studio Code";
  Json out = run(code.build(), {"--input-map-focused"}).json;
  ASSERT_EQ(out["inputs"].size(), 1u) << out;
  EXPECT_EQ(out["inputs"][0]["role"], "AXTerminalInput");
  EXPECT_EQ(out["inputs"][0]["id"], fieldId({10, 10, 300, 200}, "AXTerminalInput"));

  DesktopWorld notes = focusedWorld(editor);  // same element, not an editor
  EXPECT_EQ(run(notes.build(), {"--input-map-focused"}).json["inputs"].size(), 0u);

  // No frame of its own: the parent's frame serves for box and id.
  DesktopWorld inner =
      focusedWorld(group(Json::array({Json{{"id", "f"}, {"role", "AXTextArea"}}}), {{"id", "p"}}));
  inner.appAt(100)["children"][0]["children"][0]["frame"] = {20, 30, 400, 100};
  out = run(inner.build(), {"--input-map-focused"}).json;
  ASSERT_EQ(out["inputs"].size(), 1u) << out;
  EXPECT_EQ(out["inputs"][0]["id"], fieldId({20, 30, 400, 100}, "AXTextArea"));
}

TEST(FocusedMap, NoMainScreen) {
  DesktopWorld w = focusedWorld(element("AXTextField", "f", {10, 10, 300, 24}));
  w.mainScreen(std::nullopt);
  for (const char* mode : {"--input-map-focused", "--input-map"}) {
    EXPECT_EQ(run(w.build(), {mode}).json,
              Json::parse(R"({"success":false,"display":{"x":0,"y":0,"width":0,"height":0},
                "inputs":[],"error":"No main screen"})"));
  }
}

// --- the full map ---

TEST(InputMap, OcclusionAndThe35PercentRule) {
  DesktopWorld w = desktop();
  // Front window covers the left 70 % (then 60 %) of two fields behind it.
  w.appWithWindows(1, "Front", Json::array({axWindow("fw", "F", {0, 0, 270, 800})}));
  w.appWithWindows(
      2, "Back",
      Json::array({axWindow("bw", "B", {200, 0, 800, 800},
                            Json::array({element("AXTextField", "a", {200, 100, 100, 20}),
                                         element("AXTextField", "b", {210, 200, 100, 20}),
                                         element("AXTextField", "c", {500, 300, 100, 20})}))}));
  w.listEntry(1, {0, 0, 270, 800});
  w.listEntry(2, {200, 0, 800, 800});
  Json out = inputMap(w);
  EXPECT_EQ(ids(out),
            (std::vector<std::string>{fieldId({210, 200, 100, 20}), fieldId({500, 300, 100, 20})}))
      << out;
  EXPECT_EQ(rectOf(out["inputs"][0]), (std::vector<double>{270, 200, 40, 20}));
}

TEST(InputMap, CoveredWindowStillOccludes) {
  DesktopWorld w = desktop();
  w.appWithWindows(1, "Front", Json::array({axWindow("fw", "F", {0, 0, 500, 500})}));
  w.appWithWindows(
      2, "Hidden",
      Json::array({axWindow("hw", "H", {100, 100, 200, 200},
                            Json::array({element("AXTextField", "h", {110, 110, 100, 20})}))}));
  w.appWithWindows(
      3, "Back",
      Json::array({axWindow("bw", "B", {0, 0, 1000, 800},
                            Json::array({element("AXTextField", "x", {520, 10, 100, 20})}))}));
  w.listEntry(1, {0, 0, 500, 500});
  w.listEntry(2, {100, 100, 200, 200});
  w.listEntry(3, {0, 0, 1000, 800});
  EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{fieldId({520, 10, 100, 20})}));
}

TEST(InputMap, LayerFilterAndIncompleteEntries) {
  DesktopWorld w = desktop();
  w.appWithWindows(
      1, "Panel",
      Json::array({axWindow("pw", "P", {0, 0, 1000, 800},
                            Json::array({element("AXTextField", "p", {10, 10, 100, 20})}))}));
  w.appWithWindows(
      2, "Back",
      Json::array({axWindow("bw", "B", {0, 0, 1000, 800},
                            Json::array({element("AXTextField", "x", {300, 300, 100, 20})}))}));
  w.listEntry(1, {0, 0, 1000, 800}, 3);  // a floating panel: neither job nor occluder
  w.entry(Json{{"pid", 1}, {"frame", {0, 0, 1000, 800}}});  // no layer
  w.entry(Json{{"pid", 1}, {"layer", 0}, {"bounds", {{"X", 0}, {"Y", 0}, {"Width", 1000}}}});
  w.entry(Json{{"pid", 5000000000LL}, {"layer", 0}, {"frame", {0, 0, 1000, 800}}});
  w.listEntry(2, {0, 0, 1000, 800});
  EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{fieldId({300, 300, 100, 20})}));
}

TEST(InputMap, ClippedToTheDisplay) {
  Json fields = Json::array({element("AXTextArea", "a", {850, 700, 200, 200}),
                             element("AXTextArea", "b", {850, 500, 200, 100})});
  DesktopWorld w = oneWindow(fields, {700, 400, 500, 500});
  Json out = inputMap(w);
  // a: 150 x 100 of 200 x 200 visible (37.5 %); b: 150 x 100 of 200 x 100.
  ASSERT_EQ(out["inputs"].size(), 2u) << out;
  EXPECT_EQ(rectOf(out["inputs"][0]), (std::vector<double>{850, 500, 150, 100}));
  EXPECT_EQ(rectOf(out["inputs"][1]), (std::vector<double>{850, 700, 150, 100}));
}

TEST(InputMap, EightPointStrips) {
  for (double strip : {8.0, 9.0}) {
    DesktopWorld w = desktop();
    w.appWithWindows(1, "Front", Json::array({axWindow("fw", "F", {0, 0, 1000 - strip, 800})}));
    w.appWithWindows(
        2, "Back",
        Json::array({axWindow("bw", "B", {0, 0, 1000, 800},
                              Json::array({element("AXTextArea", "x", {990, 10, 10, 20})}))}));
    w.listEntry(1, {0, 0, 1000 - strip, 800});
    w.listEntry(2, {0, 0, 1000, 800});
    EXPECT_EQ(inputMap(w)["inputs"].size(), strip > 8 ? 1u : 0u) << strip;
  }
}

TEST(InputMap, BoxSizeLimit) {
  Json fields = Json::array({element("AXTextField", "a", {10, 10, 100, 7.5}),
                             element("AXTextField", "b", {10, 100, 100, 8})});
  EXPECT_EQ(ids(inputMap(oneWindow(fields))),
            (std::vector<std::string>{"role:AXTextField|x:10|y:100|w:100|h:8"}));
}

TEST(InputMap, AtMostTwelveJobs) {
  DesktopWorld w = desktop();
  for (int i = 0; i < 13; ++i) {
    Frame f{i * 70.0, 0, 60, 60};
    w.appWithWindows(
        10 + i, "App",
        Json::array({axWindow("w" + std::to_string(i), "T", f,
                              Json::array({element("AXTextField", "f" + std::to_string(i),
                                                   {f[0] + 5, 5, 50, 20})}))}));
    w.listEntry(10 + i, f);
  }
  Json out = inputMap(w);
  EXPECT_EQ(out["inputs"].size(), 12u);
  for (const auto& id : ids(out)) EXPECT_EQ(id.find("x:845|"), std::string::npos) << id;
}

TEST(InputMap, SameElementFromTwoJobsIsListedOnceWithTheEarlierBox) {
  DesktopWorld w = desktop();
  Json f = element("AXTextField", "f", {350, 10, 100, 24});
  w.appWithWindows(1, "Notes",
                   Json::array({axWindow("w1", "One", {0, 0, 400, 300}),
                                axWindow("w2", "Two", {300, 0, 400, 300}, Json::array({f}))}));
  w.listEntry(1, {0, 0, 400, 300});
  w.listEntry(1, {300, 0, 400, 300});
  Json out = inputMap(w);
  ASSERT_EQ(out["inputs"].size(), 1u) << out;
  EXPECT_EQ(rectOf(out["inputs"][0]), (std::vector<double>{350, 10, 50, 24}));
}

TEST(InputMap, WalkRules) {
  Json deep = element("AXTextField", "deep", {10, 300, 100, 20});
  for (int i = 0; i < 25; ++i) deep = group(Json::array({deep}), {{"id", "d" + std::to_string(i)}});
  Json tooDeep = element("AXTextField", "tooDeep", {200, 300, 100, 20});
  for (int i = 0; i < 26; ++i)
    tooDeep = group(Json::array({tooDeep}), {{"id", "t" + std::to_string(i)}});
  Json fields = Json::array(
      {element("AXMenu",
               {{"id", "menu"},
                {"children", Json::array({element("AXTextField", "m", {10, 10, 100, 20})})}}),
       Json{{"id", "combo"},
            {"role", "AXComboBox"},
            {"frame", {10, 100, 200, 20}},
            {"children", Json::array({element("AXTextField", "inner", {10, 130, 100, 20})})}},
       deep, tooDeep});
  DesktopWorld w = oneWindow(fields);
  w.appAt(100)["children"].push_back(
      axWindow("mini", "Mini", {0, 0, 600, 400},
               Json::array({element("AXTextField", "mf", {300, 300, 100, 20})})));
  w.appAt(100)["children"][1]["minimized"] = true;
  EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{"role:AXComboBox|x:10|y:100|w:200|h:20",
                                                        fieldId({10, 300, 100, 20})}));
}

TEST(InputMap, ElementBudget) {
  for (int groups : {1100, 1250}) {
    Json children = Json::array();
    for (int i = 0; i < groups; ++i) children.push_back(Json{{"role", "AXGroup"}});
    children.push_back(element("AXTextField", "last", {10, 10, 100, 20}));
    EXPECT_EQ(inputMap(oneWindow(children))["inputs"].size(), groups < 1199 ? 1u : 0u) << groups;
  }
}

TEST(InputMap, EightyBoxesPerJob) {
  Json children = Json::array();
  for (int i = 0; i < 100; ++i) {
    children.push_back(element("AXTextField", "f" + std::to_string(i),
                               {5.0 + (i % 10) * 60, 5.0 + (i / 10) * 30, 50, 20}));
  }
  DesktopWorld w = oneWindow(children, {0, 0, 1000, 800});
  // A second window of the same app, listed behind: its walk is over the limit too.
  w.appAt(100)["children"].push_back(
      axWindow("w2", "Two", {0, 0, 1000, 800},
               Json::array({element("AXTextField", "late", {900, 700, 50, 20})})));
  EXPECT_EQ(inputMap(w)["inputs"].size(), 80u);
}

TEST(InputMap, TerminalRule) {
  Json view = element("AXGroup", "tv", {0, 20, 600, 380});
  DesktopWorld term = oneWindow(Json::array({view}), {0, 0, 600, 400}, "Terminal", "~");
  term.appAt(100)["focused"] = "tv";
  Json out = inputMap(term);
  ASSERT_EQ(out["inputs"].size(), 1u) << out;
  EXPECT_EQ(out["inputs"][0]["role"], "AXTerminalInput");
  EXPECT_EQ(out["inputs"][0]["id"], fieldId({0, 20, 600, 380}, "AXTerminalInput") + "|title:~");

  // A title that holds a hint word makes any app a terminal host.
  DesktopWorld titled = oneWindow(Json::array({view}), {0, 0, 600, 400}, "Notes", "zsh - build");
  titled.appAt(100)["focused"] = "tv";
  EXPECT_EQ(inputMap(titled)["inputs"].size(), 1u);

  // A small, unsettable focused element is not taken.
  DesktopWorld small = oneWindow(Json::array({element("AXGroup", "tv", {0, 20, 60, 18})}),
                                 {0, 0, 600, 400}, "Terminal", "~");
  small.appAt(100)["focused"] = "tv";
  EXPECT_EQ(inputMap(small)["inputs"].size(), 0u);

  // An editor counts as a terminal host.
  DesktopWorld editor = oneWindow(Json::array({view}), {0, 0, 600, 400}, "Cursor", "main.cc");
  editor.appAt(100)["focused"] = "tv";
  EXPECT_EQ(inputMap(editor)["inputs"].size(), 1u);

  DesktopWorld notes = oneWindow(Json::array({view}), {0, 0, 600, 400}, "Notes", "List");
  notes.appAt(100)["focused"] = "tv";
  EXPECT_EQ(inputMap(notes)["inputs"].size(), 0u);
}

TEST(InputMap, OneHungApplication) {
  DesktopWorld w = desktop();
  w.appWithWindows(1, "Stuck", Json::array({axWindow("h", "H", {0, 0, 400, 400})}))["hang"] = true;
  w.appWithWindows(
      2, "Live",
      Json::array({axWindow("l", "L", {500, 0, 400, 400},
                            Json::array({element("AXTextField", "f", {510, 10, 100, 20})}))}));
  w.listEntry(1, {0, 0, 400, 400});
  w.listEntry(2, {500, 0, 400, 400});
  // Without the short time-out the hung reads would wait this world's hour,
  // and the runner would stop the program with no map written.
  w.set("messagingTimeout", 3600);
  EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{fieldId({510, 10, 100, 20})}));
}

TEST(InputMap, HungApplicationWithTwoWindows) {
  DesktopWorld w = desktop();
  w.appWithWindows(1, "Stuck",
                   Json::array({axWindow("h1", "H", {0, 0, 400, 400}),
                                axWindow("h2", "H", {0, 400, 400, 400})}))["hang"] = true;
  w.appWithWindows(
      2, "Live",
      Json::array({axWindow("l", "L", {500, 0, 400, 400},
                            Json::array({element("AXTextField", "f", {510, 10, 100, 20})}))}));
  w.listEntry(1, {0, 0, 400, 400});
  w.listEntry(1, {0, 400, 400, 400});
  w.listEntry(2, {500, 0, 400, 400});
  // The second window's job has the short time-out too (an hour otherwise).
  w.set("messagingTimeout", 3600);
  EXPECT_EQ(inputMap(w)["inputs"].size(), 1u);
}

TEST(InputMap, EveryElementTheWalkMeetsGetsTheShortTimeOut) {
  // Each request takes 0.15 s: within the map's 0.25 s, beyond this world's
  // default of 0.1 s. A window, group or field read through a reference left
  // at the default would fail, and the field would be missed.
  DesktopWorld w = oneWindow(Json::array(
      {group(Json::array({element("AXTextField", "f", {10, 10, 100, 20})}), {{"id", "g"}})}));
  w.appAt(100)["latency"] = 0.15;
  w.set("messagingTimeout", 0.1);
  EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{fieldId({10, 10, 100, 20})}));
}

TEST(InputMap, AWalkEndsAtItsFirstTimeOutWithTheBoxesFoundSoFar) {
  // The application answers seven requests (focused element, windows,
  // minimized, title, the window, the first field and its box), then hangs
  // in the middle of the walk, with a thousand elements still to go. A
  // reference at this world's default would wait an hour.
  Json children = Json::array(
      {element("AXTextField", "first", {10, 10, 100, 20}),
       group(Json::array({element("AXTextField", "second", {10, 40, 100, 20})}), {{"id", "g"}})});
  for (int i = 0; i < 1000; ++i)
    children.push_back(group(Json::array(), {{"id", "filler" + std::to_string(i)}}));
  DesktopWorld w = oneWindow(children);
  w.appAt(100)["hangAfter"] = 7;
  w.set("messagingTimeout", 3600);
  EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{fieldId({10, 10, 100, 20})}));
}

TEST(InputMap, AnAtOnceCannotCompleteIsOneFailedReadNotAStoppedWalk) {
  // Each read fails with -25204 without waiting: the application answers,
  // so the rest of the walk goes on and the field is found.
  struct Case {
    const char* name;
    std::function<void(DesktopWorld&)> change;
  };
  const Case cases[] = {
      {"focused element",
       [](DesktopWorld& w) {
         w.appAt(100)["errors"] = {{"AXFocusedUIElement", -25204}};
       }},
      {"minimized",
       [](DesktopWorld& w) {
         w.appAt(100)["children"][0]["errors"] = {{"AXMinimized", -25204}};
       }},
      {"title",
       [](DesktopWorld& w) {
         w.appAt(100)["children"][0]["errors"] = {{"AXTitle", -25204}};
       }},
      {"a field's role",
       [](DesktopWorld& w) {
         w.appAt(100)["children"][0]["children"][0]["errors"] = {{"AXRole", -25204}};
       }},
  };
  for (const Case& c : cases) {
    DesktopWorld w = oneWindow(Json::array({element("AXButton", "b", {10, 100, 100, 20}),
                                            element("AXTextField", "f", {10, 10, 100, 20})}));
    c.change(w);
    w.set("messagingTimeout", 3600);
    EXPECT_EQ(ids(inputMap(w)), (std::vector<std::string>{fieldId({10, 10, 100, 20})})) << c.name;
  }
}

TEST(InputMap, WindowListUnavailableGivesAnEmptyMap) {
  DesktopWorld w = oneWindow(Json::array({element("AXTextField", "a", {10, 10, 100, 20})}));
  w.set("windowListUnavailable", true);
  EXPECT_EQ(inputMap(w), Json::parse(R"({"success":true,"display":{"x":0.0,"y":0.0,
    "width":1000.0,"height":800.0},"inputs":[]})"));
}

}  // namespace
}  // namespace kestrune::glintscope
