// The SQLite file behind the calendar store stand-in: schema, the rows of
// calendars and events, and the transactions around every change. Every
// statement binds its values; no text from outside ever becomes part of SQL.
//
// Several processes use the file at once. It is kept in write-ahead-log
// mode, so reads never wait for a writer; a store that already exists and
// is seeded is opened without any write (but for the one fix-up of an older
// file, which other processes opening it meanwhile wait for). Changes are
// immediate transactions that wait for the write lock at most the busy
// time-out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/platform/event_store.h"
#include "kestrune/support/json.h"
#include "platform/sim/calendar/calendar_rows.h"
#include "platform/sim/calendar/sqlite_statement.h"

struct sqlite3;

namespace kestrune::sim {

class ActionLog;

class CalendarDatabase {
 public:
  // Opens the file, creating and seeding a new one once, even with several
  // processes racing to create it. Throws DatabaseError.
  static std::shared_ptr<CalendarDatabase> open(const std::string& path, const Json& section,
                                                const ActionLog& log);
  ~CalendarDatabase();
  CalendarDatabase(const CalendarDatabase&) = delete;
  CalendarDatabase& operator=(const CalendarDatabase&) = delete;

  // Reads; each throws DatabaseError when the file cannot be read. Inside
  // write() they see the transaction's own state.
  std::vector<CalendarRow> calendars();
  std::optional<std::string> defaultCalendarId();
  // Also throws once an answer to an access request could not be kept
  // because the file may not be written: the status is then not to be told.
  std::optional<int> storedAuthorization();
  // In order of start; each row is handed over once, so that a listing of
  // many events holds each only once.
  void forEachSingleOverlapping(double start, double end,
                                const std::function<void(EventRow&&)>& visit);
  std::vector<EventRow> seriesStartingBefore(double end);
  std::optional<EventRow> rowByIdentifier(const std::string& identifier);
  std::optional<EventRow> rowById(long long row);
  // The occurrence of `series` that was detached from it at `originalStart`.
  std::optional<EventRow> detachedOccurrence(long long series, double originalStart);
  // The occurrences of `series` detached at `fromOriginalStart` or later.
  std::vector<EventRow> detachedRows(long long series, double fromOriginalStart);

  // Runs `reads` inside one read transaction, so that they all see the file
  // as one moment left it, whatever other processes commit meanwhile; `reads`
  // may run again, from the start, when the file could not be read yet.
  // Inside write() the reads are simply part of the write.
  void read(const std::function<void()>& reads);

  // Runs `change` inside one immediate transaction, committed when it returns
  // no error and rolled back otherwise. A lock not had within the busy
  // time-out and failures of the file itself come back as a store error.
  using Change = std::function<std::optional<platform::StoreError>()>;
  std::optional<platform::StoreError> write(const Change& change);

  // Inside write() only.
  long long insert(const EventRow& row);
  void update(const EventRow& row);
  void remove(long long row);
  void removeDetached(long long series, double fromOriginalStart);

  // Its own transaction; a store error when the status could not be kept.
  [[nodiscard]] std::optional<platform::StoreError> storeAuthorization(int status);

  const std::string& path() const { return path_; }

 private:
  CalendarDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool isSeeded();
  std::vector<CalendarRow> readCalendars();
  void createAndSeed(const Json& section, const ActionLog& log);
  void upgrade();
  bool layoutIsCurrent();
  std::vector<std::pair<EventRow, std::string>> pendingRenames();
  void noteDuration(const EventRow& row);
  std::vector<EventRow> selectRows(const char* where, const std::vector<double>& values);

  sqlite3* db_;
  std::string path_;
  std::recursive_mutex lock_;
  int busyMs_ = 0;        // how long a write waits for another process's lock
  int writeDelayMs_ = 0;  // a pause inside every write, for tests that interrupt one
  const ActionLog* log_ = nullptr;
  std::atomic<bool> answerUnkept_{false};  // set on the thread that answers access requests
};

std::string newIdentifier();

// The identifier of the occurrence of `series` that starts at `start`, live
// or detached: `<series identifier>/<start in whole seconds>`.
std::string occurrenceIdentifier(const EventRow& series, double start);

}  // namespace kestrune::sim
