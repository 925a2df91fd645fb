#include "testing/program_runner.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_dir.h"

extern char** environ;

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool readInto(int fd, std::string& sink) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // end of stream or error
  }
}

// A pipe, or a connected pair of stream sockets; [0] for reading.
bool openChannel(int (&ends)[2], bool socket) {
  if (!socket) return ::pipe2(ends, O_CLOEXEC) == 0;
  return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
}

// A pseudo-terminal: [0] the master, for reading, [1] the slave.
bool openTerminal(int (&ends)[2]) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[64];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    if (master >= 0) ::close(master);
    return false;
  }
  ends[0] = master;
  ends[1] = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return ends[1] >= 0;
}

void removeTree(const std::string& dir) {
  std::string command = "rm -rf '" + dir + "'";
  int ignored = std::system(command.c_str());
  (void)ignored;
}

// Every live session and the thread that made it.
struct Sessions {
  std::mutex mutex;
  std::vector<std::pair<ProgramSession*, std::thread::id>> live;
};

Sessions& sessions() {
  static Sessions all;
  return all;
}

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "songloom", "kestrune_handed_down --thread-cap 2 songloom": paths by
// their last part, which is what tells programs apart.
std::string callName(const std::string& program, const std::vector<std::string>& args) {
  std::string name = fileName(program);
  for (const auto& arg : args) name += " " + (arg.rfind('/', 0) == 0 ? fileName(arg) : arg);
  return name;
}

// Standard error as a report quotes it: every line indented, the whole cut
// to its last 4 KiB.
std::string indented(const std::string& err) {
  constexpr std::size_t kMost = 4096;
  std::string text = err.size() > kMost ? "..." + err.substr(err.size() - kMost) : err;
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out += "\n    " + line;
  return out;
}

}  // namespace

std::vector<ProgramSession*> liveSessionsOfThisThread() {
  std::vector<ProgramSession*> mine;
  std::lock_guard<std::mutex> guard(sessions().mutex);
  for (auto [session, thread] : sessions().live)
    if (thread == std::this_thread::get_id()) mine.push_back(session);
  return mine;
}

std::string programPath(const std::string& name) {
  return std::string(KESTRUNE_BIN_DIR) + "/" + name;
}

std::vector<std::string> RunResult::outLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ProgramSession::ProgramSession(const std::string& program, RunOptions options)
    : name_(callName(program, options.args)) {
  dir_ = makeTempDir();
  logPath_ = dir_ + "/actions.jsonl";
  std::map<std::string, std::string> env = options.env;
  env["KESTRUNE_SIM_LOG"] = logPath_;
  if (options.world) {
    std::string worldPath = dir_ + "/world.json";
    std::ofstream(worldPath) << options.world->dump();
    env["KESTRUNE_SIM_WORLD"] = worldPath;
  }
  if (options.control) {
    controlPath_ = dir_ + "/control.sock";
    env["KESTRUNE_SIM_CONTROL"] = controlPath_;
  }

  int inPipe[2], outPipe[2], errPipe[2];
  bool outOpened =
      options.terminalStdout ? openTerminal(outPipe) : openChannel(outPipe, options.socketStreams);
  if (!openChannel(inPipe, options.socketStreams) || !outOpened || ::pipe2(errPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  if (options.sharedStdin >= 0) {
    for (int fd : inPipe) ::close(fd);
    inPipe[0] = ::fcntl(options.sharedStdin, F_DUPFD_CLOEXEC, 3);
    inPipe[1] = -1;
  }
  // The program's ends share their open file description with these.
  if (options.nonBlockingStdin) {
    ::fcntl(inPipe[0], F_SETFL, ::fcntl(inPipe[0], F_GETFL) | O_NONBLOCK);
  }
  if (options.nonBlockingStdout) {
    ::fcntl(outPipe[1], F_SETFL, ::fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
  }
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos && env.count(entry.substr(0, eq))) continue;
    envStrings.push_back(entry);
  }
  for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  for (int fd : options.closedStreams) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (!options.blockedSignals.empty()) {
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal : options.blockedSignals) sigaddset(&mask, signal);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  // Returns once the program has been executed, so that a signal sent from
  // here on goes to the program itself.
  int spawned =
      ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
  std::signal(SIGPIPE, SIG_IGN);
  if (!options.stdinData.empty()) write(options.stdinData);
  if (options.closeStdin) closeStdin();
  std::lock_guard<std::mutex> guard(sessions().mutex);
  sessions().live.emplace_back(this, std::this_thread::get_id());
}

ProgramSession::~ProgramSession() {
  {
    std::lock_guard<std::mutex> guard(sessions().mutex);
    auto& live = sessions().live;
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (it->first == this) {
        live.erase(it);
        break;
      }
    }
  }
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &rawStatus_, 0);
  }
  for (int fd : {in_, out_, err_, controlFd_}) {
    if (fd >= 0) ::close(fd);
  }
  removeTree(dir_);
}

bool ProgramSession::write(const std::string& bytes) {
  if (in_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ProgramSession::writeUnlessStalled(const std::string& bytes, std::chrono::milliseconds stall) {
  if (in_ < 0) return false;
  int flags = ::fcntl(in_, F_GETFL);
  ::fcntl(in_, F_SETFL, flags | O_NONBLOCK);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    pollfd room{in_, POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(stall.count())) <= 0) break;
  }
  ::fcntl(in_, F_SETFL, flags);
  return done == bytes.size();
}

void ProgramSession::closeStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool ProgramSession::fillOut(Clock::time_point deadline) {
  if (outEnded_) return false;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int count = err_ >= 0 ? 2 : 1;
  int ready = ::poll(fds, count, remainingMs(deadline));
  if (ready <= 0) return false;
  if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) {
    if (!readInto(err_, errAll_)) {
      ::close(err_);
      err_ = -1;
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP)) {
    size_t before = outBuffer_.size();
    if (!readInto(out_, outBuffer_)) outEnded_ = true;
    outAll_.append(outBuffer_, before, std::string::npos);
  }
  return true;
}

std::optional<std::string> ProgramSession::readLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto newline = outBuffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = outBuffer_.substr(0, newline);
      outBuffer_.erase(0, newline + 1);
      lastMiss_ = ReadMiss::none;
      return line;
    }
    if (outEnded_ || Clock::now() >= deadline) {
      missed(outEnded_ ? ReadMiss::outputEnded : ReadMiss::timedOut, timeout);
      return std::nullopt;
    }
    fillOut(deadline);
  }
}

std::size_t ProgramSession::readSome(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  if (outEnded_) {
    missed(ReadMiss::outputEnded, timeout);
    return 0;
  }
  pollfd ready{out_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    missed(ReadMiss::timedOut, timeout);
    return 0;
  }
  std::string bytes(maxBytes, '\0');
  ssize_t n = ::read(out_, bytes.data(), bytes.size());
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) outEnded_ = true;
    missed(outEnded_ ? ReadMiss::outputEnded : ReadMiss::timedOut, timeout);
    return 0;
  }
  lastMiss_ = ReadMiss::none;
  bytes.resize(static_cast<std::size_t>(n));
  outBuffer_ += bytes;
  outAll_ += bytes;
  return bytes.size();
}

std::optional<Json> ProgramSession::readJsonLine(std::chrono::milliseconds timeout) {
  auto line = readLine(timeout);
  if (!line) return std::nullopt;
  auto parsed = parseJson(*line);
  if (!parsed.value) {
    missed(ReadMiss::notJson, timeout);
    lastNotJson_ = *line;
  }
  return parsed.value;
}

void ProgramSession::missed(ReadMiss why, std::chrono::milliseconds timeout) {
  lastMiss_ = why;
  lastTimeout_ = timeout;
}

std::optional<Json> ProgramSession::sendControl(const Json& change,
                                                std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  if (controlPath_.empty()) return std::nullopt;
  while (controlFd_ < 0) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, controlPath_.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      controlFd_ = fd;
      break;
    }
    ::close(fd);
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  std::string line = change.dump() + "\n";
  if (::send(controlFd_, line.data(), line.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(line.size())) {
    return std::nullopt;
  }
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    pollfd fd{controlFd_, POLLIN, 0};
    if (::poll(&fd, 1, remainingMs(deadline)) <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::read(controlFd_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    reply.append(buffer, static_cast<size_t>(n));
  }
  return parseJson(reply.substr(0, reply.find('\n'))).value;
}

void ProgramSession::kill(int signal) {
  if (!exited_ && pid_ > 0) ::kill(pid_, signal);
}

std::size_t ProgramSession::unreadOutputBytes() const {
  int bytes = 0;
  if (::ioctl(out_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<std::size_t>(bytes);
}

std::size_t ProgramSession::threadCount() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

bool ProgramSession::exitsWithin(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!exited_) {
    if (::waitpid(pid_, &rawStatus_, WNOHANG) == pid_) {
      exited_ = true;
      break;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

RunResult ProgramSession::wait(std::chrono::milliseconds timeout) {
  RunResult result;
  auto deadline = Clock::now() + timeout;
  while (!exited_) {
    pid_t done = ::waitpid(pid_, &rawStatus_, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      break;
    }
    if (Clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &rawStatus_, 0);
      exited_ = true;
      break;
    }
    if (!outEnded_) {
      fillOut(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Whatever is still buffered in the pipes.
  while (!outEnded_ && fillOut(Clock::now() + std::chrono::milliseconds(200))) {
  }
  drainErr();
  if (WIFEXITED(rawStatus_)) result.exitStatus = WEXITSTATUS(rawStatus_);
  if (WIFSIGNALED(rawStatus_)) result.signal = WTERMSIG(rawStatus_);
  result.out = outAll_;
  result.err = errAll_;
  result.actions = actions();
  return result;
}

bool ProgramSession::reaped() {
  if (!exited_ && pid_ > 0 && ::waitpid(pid_, &rawStatus_, WNOHANG) == pid_) exited_ = true;
  return exited_;
}

void ProgramSession::takeErr() {
  while (err_ >= 0) {
    pollfd fd{err_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return;
    if (!readInto(err_, errAll_)) {
      ::close(err_);
      err_ = -1;
    }
  }
}

std::string ProgramSession::report(std::chrono::milliseconds settle) {
  std::string text = name_ + " (pid " + std::to_string(pid_) + "): ";
  switch (lastMiss_) {
    case ReadMiss::none:
      break;
    case ReadMiss::outputEnded:
      text += "its output ended before the line that was awaited; ";
      break;
    case ReadMiss::timedOut:
      text += "no line within " + std::to_string(lastTimeout_.count()) + " ms; ";
      break;
    case ReadMiss::notJson:
      text += "a line that is not JSON (" + lastNotJson_.substr(0, 200) + "); ";
      break;
  }
  // Once only: a program that closed its output and runs on does not hold up
  // every later report.
  if (outEnded_ && !settled_) {
    settled_ = true;
    auto deadline = Clock::now() + settle;
    while (!reaped() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!reaped()) {
    text += "it still runs";
  } else if (WIFEXITED(rawStatus_)) {
    text += "it exited with status " + std::to_string(WEXITSTATUS(rawStatus_));
  } else if (WIFSIGNALED(rawStatus_)) {
    int signal = WTERMSIG(rawStatus_);
    text += "it was ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  takeErr();
  text += errAll_.empty() ? "; nothing on standard error" : "; standard error:" + indented(errAll_);
  return text;
}

void ProgramSession::drainErr() {
  while (err_ >= 0) {
    pollfd fd{err_, POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0 || !readInto(err_, errAll_)) {
      ::close(err_);
      err_ = -1;
    }
  }
}

std::vector<Json> ProgramSession::actions() const {
  std::vector<Json> entries;
  std::ifstream in(logPath_);
  for (std::string line; std::getline(in, line);) {
    auto parsed = parseJson(line);
    if (parsed.value) entries.push_back(std::move(*parsed.value));
  }
  return entries;
}

std::string programCallName(const std::string& program, const std::vector<std::string>& args) {
  std::string name = program;
  for (const auto& arg : args) name += "_" + arg;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

RunResult runProgram(const std::string& program, RunOptions options,
                     std::chrono::milliseconds timeout) {
  ProgramSession session(program, std::move(options));
  return session.wait(timeout);
}

}  // namespace kestrune::testing
