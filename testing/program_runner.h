// Starts a built program the way the host does: arguments, environment,
// standard input, and a simulated world; then reads its standard output line
// by line with deadlines and collects standard error, exit status and the
// stand-in's action log.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "kestrune/support/json.h"

namespace kestrune::testing {

using namespace std::chrono_literals;

// Path of a program built by this project (bin/ of the build tree).
std::string programPath(const std::string& name);

struct RunOptions {
  std::vector<std::string> args;
  // Written to a temporary file and named by KESTRUNE_SIM_WORLD; without it
  // the program runs on its built-in sample world.
  std::optional<Json> world;
  // Creates a control channel path (KESTRUNE_SIM_CONTROL) for sendControl.
  bool control = false;
  std::map<std::string, std::string> env;  // added to the environment
  std::string stdinData;                   // written at start
  bool closeStdin = true;                  // after stdinData
  // The program's standard input and output in non-blocking mode, as some
  // hosts hand them over.
  bool nonBlockingStdin = false;
  bool nonBlockingStdout = false;
  // Standard streams (0, 1, 2) the program starts with closed, as a careless
  // host may leave them.
  std::vector<int> closedStreams;
  // Standard input and output through connected stream sockets instead of
  // pipes, as a host that talks over a socket pair hands them over.
  bool socketStreams = false;
  // Standard output the slave of a pseudo-terminal, in the terminal's own
  // (cooked) mode, as a terminal or a host that runs its child on one hands
  // it over: the session reads the master, where each "\n" reads as "\r\n".
  bool terminalStdout = false;
  // Signals the program starts with blocked, as the thread that starts it
  // may leave them: one sent before the program unblocks it waits until then.
  std::vector<int> blockedSignals;
  // The program's standard input is this descriptor of the caller's, which
  // keeps it (a parent that shares its input with the program), instead of a
  // pipe of the runner's own; stdinData and closeStdin then do not apply.
  int sharedStdin = -1;
};

// Why the last read of standard output gave nothing.
enum class ReadMiss {
  none,         // it gave a line, or nothing was read yet
  outputEnded,  // the program closed its output (it ended, most likely)
  timedOut,     // no line before the deadline; the output is still open
  notJson,      // readJsonLine: a line came, but not one JSON value
};

struct RunResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
  std::vector<Json> actions;  // the action log, one entry per line
  std::vector<std::string> outLines() const;
};

class ProgramSession {
 public:
  ProgramSession(const std::string& program, RunOptions options);
  ~ProgramSession();  // kills the program if it still runs
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  bool write(const std::string& bytes);
  bool writeLine(const std::string& line) { return write(line + "\n"); }
  // Writes all of `bytes` without reading anything meanwhile, as a host that
  // writes far ahead does; false when the program took nothing for `stall`
  // on end (it stopped reading).
  bool writeUnlessStalled(const std::string& bytes, std::chrono::milliseconds stall);
  void closeStdin();

  // The next standard-output line (without "\n"), or nothing when none came
  // before the deadline or output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5000ms);
  // Reads at most `maxBytes` of standard output, as a host that reads slowly
  // does; readLine and wait go on after them. The count read: 0 when nothing
  // came before the deadline, or output ended.
  std::size_t readSome(std::size_t maxBytes, std::chrono::milliseconds timeout = 5000ms);
  // As readLine, parsed as JSON (nothing when the line is not JSON).
  std::optional<Json> readJsonLine(std::chrono::milliseconds timeout = 5000ms);

  // Sends one change over the control channel and waits for the stand-in to
  // acknowledge that it was applied. Returns the acknowledgement.
  std::optional<Json> sendControl(const Json& change, std::chrono::milliseconds timeout = 5000ms);

  // Waits for exit (killing the program after `timeout`) and gathers the rest.
  RunResult wait(std::chrono::milliseconds timeout = 10000ms);
  // Whether the program exits within `timeout`, waiting without reading its
  // output (wait then gathers it).
  bool exitsWithin(std::chrono::milliseconds timeout);
  void kill(int signal);

  // Why the last readLine, readJsonLine or readSome gave nothing.
  ReadMiss lastMiss() const { return lastMiss_; }
  bool outputEnded() const { return outEnded_; }
  // What became of the program, for the message of a failing test: why the
  // last read gave nothing, whether the program still runs or how it ended
  // (exit status or signal), and its standard error so far. The first time
  // it finds the output ended it waits up to `settle` for the program's end.
  // Every host test prints it after a failed assertion (session_report.cc).
  std::string report(std::chrono::milliseconds settle = 1000ms);

  std::vector<Json> actions() const;
  const std::string& logPath() const { return logPath_; }
  // What the program has written that nobody has read yet, in the pipe.
  std::size_t unreadOutputBytes() const;
  // The threads the program runs right now (0 once it has ended).
  std::size_t threadCount() const;
  // Our end of the program's standard input (-1 once closed).
  int stdinFd() const { return in_; }
  const std::string& controlPath() const { return controlPath_; }
  pid_t pid() const { return pid_; }

 private:
  bool fillOut(std::chrono::steady_clock::time_point deadline);
  void drainErr();
  // Standard error that has arrived, without waiting for more.
  void takeErr();
  bool reaped();
  void missed(ReadMiss why, std::chrono::milliseconds timeout);

  std::string name_;  // the program's file name and its arguments
  std::string dir_;
  std::string logPath_;
  std::string controlPath_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int controlFd_ = -1;
  std::string outBuffer_;
  std::string outAll_;
  std::string errAll_;
  bool outEnded_ = false;
  bool exited_ = false;
  int rawStatus_ = 0;
  ReadMiss lastMiss_ = ReadMiss::none;
  std::chrono::milliseconds lastTimeout_{0};
  std::string lastNotJson_;
  bool settled_ = false;  // report has waited for the end once
};

// The sessions the calling thread made that are still alive, oldest first.
std::vector<ProgramSession*> liveSessionsOfThisThread();

// A test name for a program and its arguments ("glintscope_daemon").
std::string programCallName(const std::string& program, const std::vector<std::string>& args);

// Runs a program to completion.
RunResult runProgram(const std::string& program, RunOptions options,
                     std::chrono::milliseconds timeout = 10000ms);

}  // namespace kestrune::testing
