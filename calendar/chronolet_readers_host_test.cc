// chronolet reading a store that it may not write while other processes
// write it, as real processes: a reader of another user than the store's
// owner, and one that sees the store's folder through a read-only bind
// mount while a writer changes the store through the folder itself. Each
// answer is the store as one committed change left it, or the stand-in's
// clear failure; and a reader leaves nothing beside the store that would
// keep its owner from writing it.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"
#include "calendar/store_writer.h"

namespace kestrune::chronolet_test {
namespace {

// Users that nothing else on this machine runs as, a pair per test process.
uid_t ownerUid() {
  static const auto kUid = static_cast<uid_t>(3000000 + 2 * (::getpid() % 400000));
  return kUid;
}
uid_t readerUid() { return ownerUid() + 1; }

// Who runs chronolet: this process's user (root); the store's owner, a user
// of its own; another user, who may read the store but not write it; or
// root in a mount namespace of its own, in which the store's folder is bound
// read-only onto itself, while everyone else writes the store through the
// folder itself.
enum class As { root, owner, reader, readOnlyMount };

const char* const kBindReadOnly =
    "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"";

// A store file in a folder of its own, and the world file that names it,
// both within reach of every user.
class SharedStore {
 public:
  // The folder is anyone's to make files in (mode 1777, as /tmp is) or
  // root's alone (0755).
  explicit SharedStore(std::vector<Json> events, bool everyoneMakesFiles = false) {
    ::chmod(top_.path().c_str(), 0755);
    ::mkdir(dir_.c_str(), 0755);
    ::chmod(dir_.c_str(), everyoneMakesFiles ? 01777 : 0755);
    section_ = Json{{"store", store_},
                    {"calendars", {calendarSpec("w", "Work", {{"default", true}})}},
                    {"events", std::move(events)}};
    writeWorld();
  }

  void set(const std::string& key, Json value) {
    section_[key] = std::move(value);
    writeWorld();
  }

  // Why this machine cannot run chronolet as `who`, or nothing.
  std::optional<std::string> cannotRun(As who) const {
    if (who == As::root) return std::nullopt;
    if (::geteuid() != 0) return std::string("runs as root only");
    const char* tool = who == As::readOnlyMount ? "/usr/bin/unshare" : "/usr/bin/setpriv";
    if (::access(tool, X_OK) != 0) return std::string("no ") + tool;
    std::string probe = who == As::readOnlyMount
                            ? "! touch \"$3/probe\" 2>/dev/null && test -x \"$2\""
                            : "test -r \"$1\" && test -x \"$2\"";
    auto result = startAs(who, "/bin/sh",
                          {"-c", probe, "sh", world_, testing::programPath("chronolet"), dir_})
                      ->wait();
    if (result.exitStatus == 0) return std::nullopt;
    return who == As::readOnlyMount
               ? "no read-only bind mount in a mount namespace of our own: " + result.err
               : "another user cannot reach the program or the world file: " + result.err;
  }

  std::unique_ptr<testing::ProgramSession> start(As who, std::vector<std::string> args) const {
    return startAs(who, testing::programPath("chronolet"), std::move(args));
  }
  Run run(As who, std::vector<std::string> args) const {
    Run run;
    run.result = start(who, std::move(args))->wait(std::chrono::milliseconds(30000));
    run.answer = parseJson(run.result.out).value.value_or(Json());
    return run;
  }
  // A run that answers as every run of the program does.
  Json answer(As who, const std::string& subcommand, const Json& args = Json::object()) const {
    Run done = run(who, {subcommand, args.dump()});
    EXPECT_EQ(done.result.exitStatus, 0) << done.result.err;
    EXPECT_EQ(done.result.err, "");
    return done.answer;
  }

  // Opens and closes the store in a process of its owner, as a program that
  // closes it does: the last connection to it removes its -wal and -shm
  // files.
  void closeAsOwner() const {
    uid_t owner = ownerUid();
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(owner, owner, owner) != 0 ||
          ::setresuid(owner, owner, owner) != 0) {
        ::_exit(125);
      }
      sqlite3* db = nullptr;
      int rc = sqlite3_open_v2(store_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM events", nullptr, nullptr, nullptr);
      ::_exit(sqlite3_close(db) == SQLITE_OK && rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
  }

  // The owners of the files beside the store, by their endings.
  std::map<std::string, uid_t> filesBeside() const {
    std::map<std::string, uid_t> owners;
    for (const char* ending : {"-wal", "-shm", "-journal"}) {
      struct stat file {};
      if (::stat((store_ + ending).c_str(), &file) == 0) owners[ending] = file.st_uid;
    }
    return owners;
  }

  const std::string& path() const { return store_; }

 private:
  void writeWorld() const {
    std::ofstream(world_) << Json{{"calendar", section_}}.dump();
    ::chmod(world_.c_str(), 0644);
  }

  std::unique_ptr<testing::ProgramSession> startAs(As who, std::string program,
                                                   std::vector<std::string> args) const {
    if (who == As::owner || who == As::reader) {
      std::string uid = std::to_string(who == As::owner ? ownerUid() : readerUid());
      args.insert(args.begin(),
                  {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--", program});
      program = "/usr/bin/setpriv";
    } else if (who == As::readOnlyMount) {
      args.insert(args.begin(), {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                 kBindReadOnly, "sh", dir_, program});
      program = "/usr/bin/unshare";
    }
    testing::RunOptions options;
    options.env = {{"KESTRUNE_SIM_WORLD", world_}, {"TZ", "UTC"}};
    options.args = std::move(args);
    return std::make_unique<testing::ProgramSession>(program, std::move(options));
  }

  testing::TempDir top_{"chronolet-readers"};
  std::string dir_ = top_.file("store");
  std::string store_ = dir_ + "/calendar.sqlite";
  std::string world_ = top_.file("world.json");
  Json section_;
};

const std::string kRefused = "The calendar store is read-only; nothing in it can be changed.";
const std::string kUnreadable =
    "kestrune-sim: calendar store: The calendar store is read-only and cannot be read now: ";
const std::string kBusy =
    "kestrune-sim: calendar store: The calendar store is busy; try again in a moment.\n";

// The stand-in's failure line for a store that cannot be read now.
void expectUnreadable(const Run& run) {
  EXPECT_EQ(run.result.exitStatus, 70) << run.result.out;
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err.rfind(kUnreadable, 0), 0u) << run.result.err;
  EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1) << run.result.err;
}

const Json kMondayOnly{{"start", kMonday}, {"end", kMonday + kDay}};

// One change of each kind, and the code of its refusal.
const std::tuple<const char*, Json, const char*> kChanges[] = {
    {"update-event", {{"id", "a"}, {"title", "Moved"}}, "save_failed"},
    {"create-event", {{"title", "New"}, {"start", kMonday}}, "save_failed"},
    {"delete-event", {{"id", "a"}}, "delete_failed"},
};

std::vector<Json> manyEvents(int count) {
  std::vector<Json> events;
  for (int i = 0; i < count; ++i) {
    events.push_back(eventSpec("e" + std::to_string(i), "w", "G0", kMonday + i * 60,
                               {{"notes", std::string(200, 'n')}}));
  }
  return events;
}

// A writer changes every event of the store in one transaction and
// checkpoints the change into the file, through the folder itself, while
// listings run through the read-only mount: some begun while the writer has
// the store open and changes it again and again, others held still at one
// moment or another of their run while the writer opens the store, changes
// it and closes it. Before those, the store's -wal and -shm files are gone
// (the last connection to close removes them) or left behind, as a program
// that ends without closing the store leaves them. Each listing is the whole
// store as one change left it, none older than the change committed before
// it began, or the clear failure of a store that cannot be read now.
TEST(ChronoletReaders, ListingsThroughAReadOnlyBindMountBesideAWriterAreWholeOrAClearError) {
  constexpr int kEvents = 600;
  SharedStore store(manyEvents(kEvents));
  if (auto why = store.cannotRun(As::readOnlyMount)) GTEST_SKIP() << *why;
  ASSERT_EQ(store.answer(As::root, "access")["successful"], true);  // made and seeded
  std::string args =
      Json{{"start", kMonday}, {"end", kMonday + kDay}, {"limit", kEvents + 10}}.dump();
  std::atomic<int> generation{0};
  auto change = [&](Writer& writer) {
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("UPDATE events SET title = 'G" + std::to_string(generation + 1) +
                "', notes = hex(randomblob(100))");
    writer.exec("COMMIT");
    ++generation;
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  };
  int whole = 0, refused = 0;
  std::vector<std::string> torn;
  for (int trial = 0; trial < 24; ++trial) {
    bool writerFirst = trial % 3 == 0;
    int committed = generation;
    testing::RunResult result;
    if (writerFirst) {
      Writer writer(store.path());
      writer.exec("PRAGMA busy_timeout = 5000");
      writer.number("SELECT count(*) FROM events");  // makes the -wal and -shm files
      committed = generation;
      auto reader = store.start(As::readOnlyMount, {"list-events", args});
      std::atomic<bool> done{false};
      std::thread changes([&] {
        while (!done.load()) change(writer);
      });
      result = reader->wait(std::chrono::milliseconds(30000));
      done = true;
      changes.join();
    } else {
      if (trial % 3 == 2) {
        EXPECT_EQ(store.answer(As::root, "access")["successful"], true);  // leaves its files
        ASSERT_EQ(store.filesBeside().size(), 2u);
      }
      auto reader = store.start(As::readOnlyMount, {"list-events", args});
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!hasOpen(reader->pid(), store.path()) &&
             !reader->exitsWithin(std::chrono::milliseconds(0)) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(1500 + 600 * (trial % 12)));
      reader->kill(SIGSTOP);
      {
        Writer writer(store.path());
        change(writer);
      }
      reader->kill(SIGCONT);
      result = reader->wait(std::chrono::milliseconds(30000));
    }
    if (result.exitStatus == 70 && result.err.rfind(kUnreadable, 0) == 0) {
      ++refused;
      continue;
    }
    Json answer = parseJson(result.out).value.value_or(Json());
    std::set<std::string> titles, ids;
    int listed = -1;
    if (answer.is_object() && answer["events"].is_array()) {
      listed = static_cast<int>(answer["events"].size());
      for (const auto& e : answer["events"]) {
        titles.insert(e.value("title", ""));
        ids.insert(e.value("id", ""));
      }
    }
    bool current = titles.size() == 1 && std::stoi(titles.begin()->substr(1)) >= committed;
    if (result.exitStatus == 0 && listed == kEvents && static_cast<int>(ids.size()) == kEvents &&
        current) {
      ++whole;
    } else {
      torn.push_back("trial " + std::to_string(trial) +
                     (writerFirst ? ", writer first: status " : ", reader first: status ") +
                     std::to_string(result.exitStatus) + ", " + std::to_string(listed) +
                     " events under " + std::to_string(ids.size()) + " ids from " +
                     std::to_string(titles.size()) + " changes, committed G" +
                     std::to_string(committed) + "; " + result.err);
    }
  }
  std::cout << "listings through a read-only mount: " << whole << " whole, " << refused
            << " refused, " << torn.size() << " torn or stale\n";
  EXPECT_EQ(torn, std::vector<std::string>{});
  EXPECT_GE(whole, 16);  // every one that began beside the writer or its files
}

// A user's store in a folder where everyone may make files: another user's
// reader, which may not write the store, makes no -wal or -shm file of its
// own there (which the owner could neither write nor, for the sticky bit,
// remove). It reads the store through the owner's -wal and -shm files, and
// without them it cannot read it.
TEST(ChronoletReaders, AnotherUsersReaderMakesNoFileBesideTheStoreAndTheOwnerGoesOnWriting) {
  SharedStore store(std::vector<Json>{eventSpec("a", "w", "Standup", kMonday)}, true);
  for (As who : {As::owner, As::reader}) {
    if (auto why = store.cannotRun(who)) GTEST_SKIP() << *why;
  }
  ASSERT_EQ(store.answer(As::owner, "access")["access"], "full");  // made and seeded
  auto expectOwnersFilesOnly = [&] {
    for (const auto& [ending, owner] : store.filesBeside()) EXPECT_EQ(owner, ownerUid()) << ending;
  };
  Json listed = store.answer(As::reader, "list-events", kMondayOnly);
  EXPECT_EQ(listed["resultCount"], 1) << listed.dump();
  expectOwnersFilesOnly();

  store.closeAsOwner();
  ASSERT_EQ(store.filesBeside(), (std::map<std::string, uid_t>{}));
  expectUnreadable(store.run(As::reader, {"list-events", kMondayOnly.dump()}));
  EXPECT_EQ(store.filesBeside(), (std::map<std::string, uid_t>{}));
  Json moved = store.answer(As::owner, "update-event", {{"id", "a"}, {"title", "Moved"}});
  EXPECT_EQ(moved["successful"], true) << moved.dump();

  // Beside the owner's change, paused inside its transaction: what the
  // owner has committed, and no change of the reader's own.
  store.set("writeDelayMs", 2000);
  auto paused =
      store.start(As::owner, {"update-event", Json{{"id", "a"}, {"title", "Paused"}}.dump()});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!hasOpen(paused->pid(), store.path() + "-shm") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  listed = store.answer(As::reader, "list-events", kMondayOnly);
  ASSERT_EQ(listed["resultCount"], 1) << listed.dump();
  EXPECT_EQ(listed["events"][0]["title"], "Moved");
  for (const auto& [subcommand, args, refusal] : kChanges) {
    SCOPED_TRACE(subcommand);
    EXPECT_EQ(store.answer(As::reader, subcommand, args),
              (Json{{"successful", false}, {"error", refusal}, {"message", kRefused}}));
  }
  expectOwnersFilesOnly();
  auto done = paused->wait(std::chrono::milliseconds(30000));
  EXPECT_EQ(parseJson(done.out).value.value_or(Json())["successful"], true) << done.out << done.err;
  store.set("writeDelayMs", 0);
  Json again = store.answer(As::owner, "update-event", {{"id", "a"}, {"title", "Again"}});
  EXPECT_EQ(again["successful"], true) << again.dump();
  expectOwnersFilesOnly();
}

// Clears the header of the store's index (its -shm file) as a writer does
// that is the first to open the index: until it has rebuilt the index from
// the log, a reader finds the header unusable. In a process of its own,
// since closing a file lets go of every lock this process holds on it.
void clearIndexHeader(const std::string& shm) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(shm.c_str(), O_WRONLY);
    const std::string zeros(96, '\0');  // both copies of the header and the checkpoint state
    ::_exit(fd >= 0 && ::pwrite(fd, zeros.data(), zeros.size(), 0) == 96 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
}

// A reader that may not write cannot rebuild the index itself: it waits for
// a writer to, within busyTimeoutMs as for a busy store, and then reads the
// store; past the time-out the store is busy.
TEST(ChronoletReaders, AReaderWaitsWithinTheBusyTimeOutForAWriterToRebuildTheIndex) {
  struct Case {
    int busyTimeoutMs;
    bool rebuilt;  // by a writer that opens the store meanwhile
  };
  for (const Case& c : {Case{20000, true}, Case{300, false}}) {
    SCOPED_TRACE(c.rebuilt ? "rebuilt" : "not rebuilt");
    SharedStore store(std::vector<Json>{eventSpec("a", "w", "Standup", kMonday)});
    if (auto why = store.cannotRun(As::reader)) GTEST_SKIP() << *why;
    ASSERT_EQ(store.answer(As::root, "access")["successful"], true);  // made and seeded
    Writer holder(store.path());
    EXPECT_EQ(holder.number("SELECT count(*) FROM events"), 1);  // -wal and -shm for the reader
    store.set("busyTimeoutMs", c.busyTimeoutMs);
    clearIndexHeader(store.path() + "-shm");
    auto reader = store.start(As::reader, {"list-events", kMondayOnly.dump()});
    if (c.rebuilt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(store.answer(As::root, "access")["successful"], true);
    }
    auto result = reader->wait(std::chrono::milliseconds(30000));
    if (c.rebuilt) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(parseJson(result.out).value.value_or(Json())["resultCount"], 1) << result.out;
    } else {
      EXPECT_EQ(result.exitStatus, 70) << result.out;
      EXPECT_EQ(result.err, kBusy);
    }
  }
}

// 09:00 on the given day of the week of kMonday, in whole seconds.
std::string nineOn(double day) {
  return std::to_string(static_cast<long long>(kMonday + 9 * kHour + day * kDay));
}

// A store file made before detached occurrences were named after their
// places, which the first process that may write it puts right. Read by one
// that may not, while another process has it open: as it is while nothing in
// it is to be renamed, and never with an id twice.
TEST(ChronoletReaders, AnOldFileThatTheReaderMayNotWriteIsNeverListedWithAnIdTwice) {
  SharedStore store(
      std::vector<Json>{eventSpec("s", "w", "Daily", kMonday + 9 * kHour,
                                  {{"recurrence", {{"frequency", "daily"}, {"count", 5}}}})});
  if (auto why = store.cannotRun(As::reader)) GTEST_SKIP() << *why;
  ASSERT_EQ(store.answer(As::root, "get-event", {{"id", "s"}})["found"], true);  // made, seeded
  const Json week{{"start", kMonday}, {"end", kMonday + 7 * kDay}};
  auto listedIds = [&](const Json& listed) {
    std::multiset<std::string> ids;
    for (const auto& e : listed["events"]) ids.insert(e.value("id", ""));
    return ids;
  };
  Writer old(store.path());  // stays open: -wal and -shm for the reader
  old.exec("DELETE FROM meta WHERE key = 'layout'");
  EXPECT_EQ(listedIds(store.answer(As::reader, "list-events", week)).size(), 5u);

  // Day 1 detached under the name of day 2's live occurrence, and one that
  // lost its place under the name of day 0's.
  const auto& at = nineOn;
  old.exec("UPDATE events SET exceptions = '[" + at(1) + "]' WHERE identifier = 's'");
  const std::tuple<const char*, std::string, std::string> rows[] = {
      {"Misnamed", "s/" + at(2), at(1)}, {"Lost", "s/" + at(0), at(0.5)}};
  for (const auto& [title, id, original] : rows) {
    old.exec(
        "INSERT INTO events (identifier, calendar_id, title, start_date, end_date, all_day, "
        "exceptions, detached_from, original_start) SELECT '" +
        id + "', 'w', '" + title + "', " + original + ", " + original + " + 3600, 0, '[]', row, " +
        original + " FROM events WHERE identifier = 's'");
  }
  const std::pair<const char*, Json> reads[] = {{"list-events", week},
                                                {"get-event", {{"id", "s/" + at(2)}}}};
  for (const auto& [subcommand, args] : reads) {
    SCOPED_TRACE(subcommand);
    expectUnreadable(store.run(As::reader, {subcommand, args.dump()}));
  }

  // Put right by a process that may write it.
  EXPECT_EQ(store.answer(As::root, "access")["successful"], true);
  auto ids = listedIds(store.answer(As::reader, "list-events", week));
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 6u);
  EXPECT_EQ(ids.count("s/" + at(1)), 1u);
}

}  // namespace
}  // namespace kestrune::chronolet_test
