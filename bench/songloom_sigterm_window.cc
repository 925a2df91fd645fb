// songloom's first milliseconds: how long after the host's spawn returns
// songloom's SIGTERM handler is in place (read off /proc/<pid>/status's
// caught-signal mask, polled without pause), and how many of the SIGTERMs
// sent at a random moment of the first 8 ms end it by the signal rather than
// with status 0. Beside it the same for `sigterm_first`, a C program whose
// first statement installs its handler: the floor any program the loader
// starts has. Takes the songloom to run as its first argument (default: the
// build's own), and the number of runs as its second (default 300).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Standard input a pipe the benchmark holds open (so the program waits),
// output and error to /dev/null.
struct Child {
  pid_t pid = -1;
  int input = -1;
};

Child spawn(const std::string& program) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  Child child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[0]);
  child.input = pipeEnds[1];
  return child;
}

// Whether the process has a handler for SIGTERM; false once it is gone.
bool catchesSigterm(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* mask = std::strstr(text, "SigCgt:");
  return mask != nullptr && (std::strtoull(mask + 7, nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
}

// Ends the child with SIGTERM; returns whether the signal ended it.
bool endedBySigterm(const Child& child) {
  ::kill(child.pid, SIGTERM);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.input);
  return WIFSIGNALED(status);
}

void report(const char* label, std::vector<double> ms, int killed, int runs) {
  std::sort(ms.begin(), ms.end());
  std::printf(
      "%-14s handler after spawn: min %.2f  median %.2f  p90 %.2f  max %.2f ms;"
      "  SIGTERM in the first 8 ms ended it by the signal %d of %d times\n",
      label, ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), killed, runs);
}

void measure(const char* label, const std::string& program, int runs) {
  std::vector<double> window;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    Child child = spawn(program);
    while (!catchesSigterm(child.pid)) {
    }
    window.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    endedBySigterm(child);
  }
  std::mt19937 random(35);
  int killed = 0;
  for (int i = 0; i < runs; ++i) {
    Child child = spawn(program);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random)));
    killed += endedBySigterm(child) ? 1 : 0;
  }
  report(label, window, killed, runs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string songloom =
      argc > 1 && *argv[1] != '\0' ? argv[1] : std::string(KESTRUNE_BIN_DIR) + "/songloom";
  int runs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 300;
  ::setenv("KESTRUNE_SIM_LOG", "", 1);
  measure("songloom", songloom, runs);
  measure("sigterm_first", std::string(KESTRUNE_BIN_DIR) + "/sigterm_first", runs);
  return 0;
}
