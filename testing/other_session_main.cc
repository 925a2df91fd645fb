// Starts a program the way a host that hands down its own terminal does,
// from a session of its own into another:
//
//   kestrune_other_session HOST_TERMINAL PROGRAM_TERMINAL PROGRAM ARGS...
//
// It becomes the leader of a new session whose controlling terminal is
// HOST_TERMINAL (a terminal's path), opens /dev/tty there, and starts PROGRAM
// as the leader of a second session, whose controlling terminal is
// PROGRAM_TERMINAL, with that /dev/tty descriptor as its standard input and
// output (standard error stays this one's). It prints the program's process
// id on one line of its standard output, then waits for the program and
// exits with its status (128 + the signal that ended it). It outlives a
// hang-up of HOST_TERMINAL, the end of the program's input.
//
// A step that fails is one line on standard error and status 125 (before
// the program starts) or 127 (the program cannot be started).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool fail(const char* step) {
  std::fprintf(stderr, "kestrune_other_session: %s: %s\n", step, std::strerror(errno));
  return false;
}

// A new session with the terminal at `path` as its controlling terminal.
bool leadSessionOn(const char* path) {
  if (::setsid() < 0) return fail("setsid");
  int terminal = ::open(path, O_RDWR | O_NOCTTY);
  if (terminal < 0) return fail(path);
  if (::ioctl(terminal, TIOCSCTTY, 0) != 0) return fail("TIOCSCTTY");
  ::close(terminal);
  return true;
}

[[noreturn]] void startProgram(const char* terminal, int hostTerminal, char** argv) {
  std::signal(SIGHUP, SIG_DFL);
  if (!leadSessionOn(terminal)) ::_exit(125);
  if (::dup2(hostTerminal, STDIN_FILENO) < 0 || ::dup2(hostTerminal, STDOUT_FILENO) < 0) {
    fail("dup2");
    ::_exit(125);
  }
  ::close(hostTerminal);
  ::execv(argv[0], argv);
  fail(argv[0]);
  ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: kestrune_other_session HOST_TERMINAL PROGRAM_TERMINAL PROGRAM ...\n");
    return 125;
  }
  // The host's terminal hangs up when the test ends the program's input.
  std::signal(SIGHUP, SIG_IGN);
  if (!leadSessionOn(argv[1])) return 125;
  int hostTerminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (hostTerminal < 0) {
    fail("/dev/tty");
    return 125;
  }
  std::fflush(stdout);
  pid_t program = ::fork();
  if (program < 0) {
    fail("fork");
    return 125;
  }
  if (program == 0) startProgram(argv[2], hostTerminal, argv + 3);
  ::close(hostTerminal);
  std::printf("%d\n", static_cast<int>(program));
  std::fflush(stdout);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
      return 125;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
