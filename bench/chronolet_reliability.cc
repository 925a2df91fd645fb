// chronolet under load: 32 processes' worth of workers, each running 50
// mixed operations (create, update, get, list, delete) one after the other
// on one store, with some runs killed at a random moment, mid-write
// included. Afterwards the store must pass SQLite's integrity check and
// every write a run acknowledged must read back. Prints its figures; exits
// non-zero when something was lost.
//
//   chronolet_reliability [workers] [operations]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestrune/support/json.h"

extern char** environ;

namespace {

using kestrune::Json;

struct Outcome {
  bool acknowledged = false;  // exited 0 with a successful answer
  bool killed = false;
  Json answer;
};

std::string binDir() { return KESTRUNE_BIN_DIR; }

// Runs a program, optionally killing it after `killAfter`; its stdout.
std::optional<std::string> runProgram(const std::string& program, std::vector<std::string> args,
                                      std::optional<std::chrono::microseconds> killAfter,
                                      bool* killed) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  if (killAfter) {
    std::this_thread::sleep_for(*killAfter);
    ::kill(pid, SIGKILL);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  *killed = WIFSIGNALED(status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

Outcome chronolet(const std::string& subcommand, const Json& args,
                  std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
  Outcome outcome;
  auto out =
      runProgram(binDir() + "/chronolet", {subcommand, args.dump()}, killAfter, &outcome.killed);
  if (!out) return outcome;
  auto parsed = kestrune::parseJson(out->substr(0, out->find('\n')));
  if (!parsed.value) return outcome;
  outcome.answer = *parsed.value;
  outcome.acknowledged = outcome.answer.value("successful", false) == true;
  return outcome;
}

std::string titleOf(int worker, int operation, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "w%d-%d%s", worker, operation, suffix);
  return text;
}

// What a worker knows of its own events.
struct Known {
  std::string title;
  bool exists = true;
  bool uncertain = false;  // a run on it was killed: either state is right
};

}  // namespace

int main(int argc, char** argv) {
  int workers = argc > 1 ? std::atoi(argv[1]) : 32;
  int operations = argc > 2 ? std::atoi(argv[2]) : 50;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/chronolet-reliability-" +
                    std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string store = dir + "/calendar.sqlite", world = dir + "/world.json";
  std::ofstream(world) << Json{{"calendar",
                                {{"store", store},
                                 {"calendars",
                                  {{{"id", "w"}, {"title", "Work"}, {"default", true}}}}}}}
                              .dump();
  setenv("KESTRUNE_SIM_WORLD", world.c_str(), 1);
  setenv("TZ", "UTC", 1);
  unsetenv("KESTRUNE_SIM_LOG");
  chronolet("access", Json::object());

  const double first = 1767571200;
  std::mutex lock;
  std::map<std::string, Known> known;
  int acknowledged = 0, killed = 0, refused = 0, runs = 0;
  std::map<std::string, int> errors;
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(w * 7919 + 1));
      std::vector<std::string> mine;
      std::map<std::string, Known> local;
      int ack = 0, kill = 0, refuse = 0;
      std::map<std::string, int> errorCodes;
      for (int n = 0; n < operations; ++n) {
        std::optional<std::chrono::microseconds> killAfter;
        if (random() % 6 == 0) killAfter = std::chrono::microseconds(random() % 8000);
        int pick = static_cast<int>(random() % 10);
        if (mine.empty()) pick = 0;
        std::string id = mine.empty() ? "" : mine[random() % mine.size()];
        Outcome o;
        if (pick <= 3) {
          std::string title = titleOf(w, n, "");
          o = chronolet("create-event", {{"title", title}, {"start", first + w * 86400.0 + n * 60}},
                        killAfter);
          if (o.acknowledged) {
            std::string newId = o.answer.value("id", "");
            mine.push_back(newId);
            local[newId] = Known{title};
          }
        } else if (pick <= 6) {
          std::string title = titleOf(w, n, "-renamed");
          o = chronolet("update-event", {{"id", id}, {"title", title}}, killAfter);
          if (o.acknowledged) local[id].title = title;
          if (o.killed) local[id].uncertain = true;
        } else if (pick <= 7) {
          o = chronolet("list-events", {{"start", first}, {"end", first + 40 * 86400.0}},
                        killAfter);
        } else if (pick <= 8) {
          o = chronolet("get-event", {{"id", id}}, killAfter);
        } else {
          o = chronolet("delete-event", {{"id", id}}, killAfter);
          if (o.acknowledged) local[id].exists = false;
          if (o.killed) local[id].uncertain = true;
        }
        ack += o.acknowledged;
        kill += o.killed;
        if (!o.acknowledged && !o.killed) {
          ++refuse;
          ++errorCodes[o.answer.value("error", "no answer")];
        }
      }
      std::lock_guard<std::mutex> guard(lock);
      known.insert(local.begin(), local.end());
      acknowledged += ack;
      killed += kill;
      refused += refuse;
      for (const auto& [code, count] : errorCodes) errors[code] += count;
      runs += operations;
    });
  }
  for (auto& t : threads) t.join();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  bool killedFlag = false;
  auto integrity =
      runProgram("/usr/bin/sqlite3", {store, "PRAGMA integrity_check;"}, std::nullopt, &killedFlag);
  int lost = 0, checked = 0;
  for (const auto& [id, k] : known) {
    if (k.uncertain) continue;
    ++checked;
    Outcome got = chronolet("get-event", {{"id", id}});
    bool found = got.answer.value("found", false) == true;
    if (found != k.exists || (found && got.answer["event"].value("title", "") != k.title)) {
      ++lost;
      std::fprintf(stderr, "lost: %s expected %s %s, got %s\n", id.c_str(),
                   k.exists ? "present" : "deleted", k.title.c_str(), got.answer.dump().c_str());
    }
  }
  std::printf("workers %d x operations %d: %d runs in %.1f s\n", workers, operations, runs,
              seconds);
  std::printf("acknowledged %d, killed %d, refused or failed %d:", acknowledged, killed, refused);
  for (const auto& [code, count] : errors) std::printf(" %s %d", code.c_str(), count);
  std::printf("\n");
  std::printf("integrity_check: %s", integrity.value_or("(sqlite3 failed)\n").c_str());
  std::printf("events checked %d, lost or wrong %d\n", checked, lost);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return (integrity && *integrity == "ok\n" && lost == 0) ? 0 : 1;
}
