// CPU time of frontsentry's monitor while nothing changes: it should sleep in
// its run loop between its two one-second checks. Starts the monitor on a
// desktop with a browser in front and a Dock, lets it settle, then reads the
// child's user and system time from /proc over the measured span.
//   frontsentry_idle [seconds]   (default 60)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/frontsentry_world.h"

extern char** environ;

namespace {

// User plus system time of the process, in seconds; negative when unreadable.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  // After the command: state is field 3, utime 14 and stime 15 (1-based).
  if (f.size() < 13) return -1;
  double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string world = kestrune::bench::writeFrontsentryWorld("idle");
  const std::string program = std::string(KESTRUNE_BIN_DIR) + "/frontsentry";

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("KESTRUNE_SIM_", 0) != 0) envStrings.push_back(entry);
  }
  envStrings.push_back("KESTRUNE_SIM_WORLD=" + world);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string monitorWord = "monitor";
  char* args[] = {const_cast<char*>(program.c_str()), monitorWord.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);

  std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up and first record
  const double before = cpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double after = cpuSeconds(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::remove(world.c_str());
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "cannot read the monitor's CPU time\n");
    return 1;
  }
  const double cpu = after - before;
  std::printf("frontsentry monitor idle: %.3f s CPU over %.1f s wall = %.3f %% of one core\n", cpu,
              wall, cpu / wall * 100.0);
  return 0;
}
