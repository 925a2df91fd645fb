// glintscope's daemon under a flood of input maps: 2,000 "input-map" requests
// written at once over twelve windows whose every accessibility request takes
// 10 ms. Samples the daemon's thread count (/proc) until every map is
// answered and prints the peak; the maps and their window jobs share one
// bounded set of threads (goal: a few hundred at most, whatever the flood).
// Takes the glintscope to run as its first argument (default: the build's
// own), e.g. an ASan build's build/asan/bin/glintscope.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "testing/program_runner.h"
#include "testing/synthetic_world.h"

namespace {

using namespace std::chrono_literals;
using kestrune::Json;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;

constexpr int kMaps = 2000;

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : std::string(KESTRUNE_BIN_DIR) + "/glintscope";
  RunOptions options;
  options.args = {"--daemon"};
  options.world = kestrune::testing::fieldGridDesktop(12, 1, 1, 0.01);
  options.closeStdin = false;
  options.env = {{"KESTRUNE_SIM_LOG", ""}};
  ProgramSession daemon(program, options);
  if (!daemon.readLine(10s)) return 1;  // the "init" event

  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{0};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), daemon.threadCount());
      std::this_thread::sleep_for(1ms);
    }
  });
  std::string batch;
  for (int i = 0; i < kMaps; ++i) {
    batch += Json{{"id", std::to_string(i)}, {"command", "input-map"}}.dump() + "\n";
  }
  auto start = std::chrono::steady_clock::now();
  daemon.write(batch);
  int answered = 0, whole = 0;
  while (answered < kMaps) {
    auto line = daemon.readJsonLine(120s);
    if (!line) break;
    if (line->contains("event")) continue;
    ++answered;
    if ((*line)["inputs"].size() == 12) ++whole;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  sampler.join();
  std::printf("glintscope daemon, %d input maps at once over 12 windows (10 ms a request)\n",
              kMaps);
  std::printf("  answered: %d (all 12 boxes: %d) in %.1f s\n", answered, whole, seconds);
  std::printf("  peak threads: %zu (goal: a few hundred at most)\n", peak.load());
  return answered == kMaps && whole == kMaps ? 0 : 1;
}
