// panescribe's peak memory while a host queues 300 MB of requests behind one
// that is stuck on an application that does not answer (its three reads take
// a 2 s time-out each). The later requests should wait in the pipe, not in
// the process: the figure is the process's peak resident size (VmHWM), which
// should stay under 64 MiB. Prints the figure and the time to answer all.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace {

using namespace std::chrono_literals;
using kestrune::Json;
using kestrune::testing::DesktopWorld;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;

constexpr std::int32_t kHungPid = 777;
constexpr std::size_t kQueuedBytes = 300u << 20;

// The "VmHWM" line of /proc/<pid>/status, in kB.
long peakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  DesktopWorld world;
  world.app(412, "Notes", "com.apple.Notes");
  world.window(412, "win", "Groceries", kestrune::testing::frame(0, 0, 800, 600),
               {kestrune::testing::staticText("hello")});
  world.activate(412);
  world.app(kHungPid, "Stuck", "com.example.stuck", {{"hang", true}});
  world.set("messagingTimeout", 2.0);

  RunOptions options;
  options.world = world.build();
  options.closeStdin = false;
  options.env = {{"KESTRUNE_SIM_LOG", ""}};
  ProgramSession session(std::string(KESTRUNE_BIN_DIR) + "/panescribe", options);

  const std::string stuck =
      Json{{"command", "get-window-text"}, {"requestId", "stuck"}, {"targetPid", kHungPid}}.dump() +
      "\n";
  const std::string queued = Json{{"command", "get-window-text"},
                                  {"requestId", "queued"},
                                  {"pad", std::string(64 * 1024, 'p')}}
                                 .dump() +
                             "\n";
  const std::size_t count = kQueuedBytes / queued.size();
  auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    session.write(stuck);
    for (std::size_t i = 0; i < count; ++i) {
      if (!session.write(queued)) return;
    }
  });
  std::size_t replies = 0;
  while (replies < count + 1 && session.readLine(120000ms)) ++replies;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long peakKb = peakResidentKb(session.pid());
  writer.join();
  session.closeStdin();
  auto result = session.wait(10000ms);

  std::printf("panescribe, %zu MB of requests (%zu) behind a stuck one\n", kQueuedBytes >> 20,
              count);
  std::printf("  replies: %zu of %zu, exit status %d\n", replies, count + 1, result.exitStatus);
  std::printf("  peak resident size: %.1f MiB (goal: under 64 MiB)\n", peakKb / 1024.0);
  std::printf("  all answered after %.2f s (6 s of it the stuck request)\n", seconds);
  return replies == count + 1 && peakKb >= 0 && peakKb < 64 * 1024 ? 0 : 1;
}
