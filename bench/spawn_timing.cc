#include "bench/spawn_timing.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace kestrune::bench {

std::string binPath(const std::string& name) { return std::string(KESTRUNE_BIN_DIR) + "/" + name; }

double timeOneRun(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An extra entry replaces an inherited one of the same name.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& extra : extraEnv) replaced = replaced || nameOf(extra) == nameOf(entry);
    if (!replaced) envStrings.push_back(std::move(entry));
  }
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(elapsed).count();
}

}  // namespace kestrune::bench

namespace kestrune::bench {

void compareWithExitOnly(benchmark::State& state, const std::string& label,
                         const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv) {
  const std::string exitOnly = binPath("exit_only");
  double programTotal = 0, exitTotal = 0;
  for (auto _ : state) {
    double a = timeOneRun(program, args, extraEnv);
    double b = timeOneRun(exitOnly, {});
    if (a < 0 || b < 0) {
      state.SkipWithError("a program failed");
      return;
    }
    programTotal += a;
    exitTotal += b;
  }
  double n = static_cast<double>(state.iterations());
  state.counters[label + "_us"] = programTotal / n * 1e6;
  state.counters["exit_only_us"] = exitTotal / n * 1e6;
  state.counters["ratio"] = programTotal / exitTotal;
}

}  // namespace kestrune::bench
