// The SQLite file behind the calendar store stand-in: schema, seeding from
// the world, and the row-level reads and writes. Every statement binds its
// values; no text from outside ever becomes part of SQL.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrune/platform/event_store.h"
#include "kestrune/support/json.h"

struct sqlite3;

namespace kestrune::sim {

class ActionLog;

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Recurrence {
  enum class Frequency { daily, weekly, monthly, yearly };
  Frequency frequency = Frequency::daily;
  long long interval = 1;
  std::optional<long long> count;  // occurrences in the whole series
  std::optional<double> until;     // last possible occurrence start
};

std::optional<Recurrence> recurrenceFromJson(const Json& value);
Json recurrenceToJson(const Recurrence& rule);

// One stored item: a single event, a detached occurrence, or a series.
struct EventRow {
  long long row = 0;
  std::string identifier;
  std::optional<std::string> externalId;
  std::optional<std::string> calendarId;
  std::optional<std::string> title;
  double start = 0;
  double end = 0;
  bool allDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::vector<platform::Participant> attendees;
  std::optional<Recurrence> recurrence;
  std::vector<double> exceptions;         // original starts of removed occurrences
  std::optional<long long> detachedFrom;  // the series a detached occurrence left
  std::optional<double> originalStart;
};

struct CalendarRow {
  platform::Calendar calendar;
  bool futureChanges = true;  // saves of "this and future" occurrences accepted
};

class CalendarDatabase {
 public:
  // Opens (creating and seeding a new file once, even with several processes
  // racing to create it). Throws DatabaseError.
  static std::shared_ptr<CalendarDatabase> open(const std::string& path, const Json& section,
                                                const ActionLog& log);
  ~CalendarDatabase();
  CalendarDatabase(const CalendarDatabase&) = delete;
  CalendarDatabase& operator=(const CalendarDatabase&) = delete;

  // Reads; each throws DatabaseError when the file cannot be read.
  std::vector<CalendarRow> calendars();
  std::optional<std::string> defaultCalendarId();
  std::optional<int> storedAuthorization();
  std::vector<EventRow> singlesOverlapping(double start, double end);
  std::vector<EventRow> seriesStartingBefore(double end);
  std::optional<EventRow> rowByIdentifier(const std::string& identifier);
  std::optional<EventRow> rowById(long long row);

  // Runs `change` inside one immediate transaction, committed when it returns
  // no error and rolled back otherwise. Failures of the file itself come back
  // as a store error too.
  using Change = std::function<std::optional<platform::StoreError>()>;
  std::optional<platform::StoreError> write(const Change& change);

  // Inside write() only.
  long long insert(const EventRow& row);
  void update(const EventRow& row);
  void remove(long long row);
  void removeDetached(long long series, double fromOriginalStart);

  // Its own transaction.
  void storeAuthorization(int status);

  const std::string& path() const { return path_; }

 private:
  CalendarDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  void exec(const char* sql);
  void createAndSeed(const Json& section, const ActionLog& log);
  std::vector<EventRow> selectRows(const char* where, const std::vector<double>& values);

  sqlite3* db_;
  std::string path_;
  std::recursive_mutex lock_;
  int writeDelayMs_ = 0;  // a pause inside every write, for tests that interrupt one
  const ActionLog* log_ = nullptr;
};

std::string newIdentifier();

}  // namespace kestrune::sim
