// glintscope's full input map while one application hangs in the middle of
// the walk: it answers its first few accessibility requests, then nothing,
// with three windows of a thousand elements each still to walk; a healthy
// application's field is on screen beside it. The stand-in's default
// messaging time-out is 6 s. Each run is a fresh daemon (the hung app stays
// hung); prints the time from request to reply, which should stay under 1 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace {

using namespace std::chrono_literals;
using kestrune::Json;
using kestrune::testing::DesktopWorld;
using kestrune::testing::frame;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;

Json hungWorld(int answers) {
  DesktopWorld world;
  world.app(100, "Stuck", "com.example.stuck", {{"hangAfter", answers}});
  for (int w = 0; w < 3; ++w) {
    Json children = Json::array({kestrune::testing::textField("stuck.field" + std::to_string(w),
                                                              frame(w * 400 + 10, 10, 200, 24))});
    for (int i = 0; i < 1000; ++i) {
      children.push_back(kestrune::testing::group({kestrune::testing::element("AXStaticText")}));
    }
    world.window(100, "stuck.win" + std::to_string(w), "Stuck", frame(w * 400, 0, 380, 400),
                 children);
  }
  world.app(200, "Notes", "com.apple.Notes");
  world.window(200, "notes.win", "Groceries", frame(0, 450, 600, 400),
               {kestrune::testing::textField("notes.field", frame(10, 460, 300, 24))});
  world.activate(200);
  return world.build();
}

}  // namespace

int main() {
  std::vector<double> seconds;
  std::size_t boxes = 0;
  for (int run = 0; run < 7; ++run) {
    RunOptions options;
    options.args = {"--daemon"};
    options.world = hungWorld(10 + run * 7);
    options.closeStdin = false;
    options.env = {{"KESTRUNE_SIM_LOG", ""}};
    ProgramSession daemon(std::string(KESTRUNE_BIN_DIR) + "/glintscope", options);
    if (!daemon.readLine(5000ms)) return 1;  // the "init" event
    auto start = std::chrono::steady_clock::now();
    daemon.writeLine(R"({"id":"map","command":"input-map"})");
    for (;;) {
      auto line = daemon.readJsonLine(120000ms);
      if (!line) return 1;
      if (line->value("id", "") != "map") continue;
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      boxes = (*line)["inputs"].size();
      break;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf(
      "glintscope input map, an application hanging mid-walk (3 windows x 1000 elements)\n");
  std::printf("  runs: %zu, boxes in the last reply: %zu\n", seconds.size(), boxes);
  std::printf("  reply after: median %.3f s, max %.3f s (goal: under 1 s)\n",
              seconds[seconds.size() / 2], seconds.back());
  return seconds.back() < 1.0 ? 0 : 1;
}
