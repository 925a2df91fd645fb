#include "platform/sim/calendar/sim_calendar_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <thread>

#include "kestrune/support/local_time.h"
#include "platform/sim/action_log.h"
#include "platform/sim/calendar/calendar_seed.h"

namespace kestrune::sim {
namespace {

constexpr int kDefaultBusyTimeoutMs = 15000;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS calendars(
  id TEXT PRIMARY KEY, position INTEGER NOT NULL, title TEXT NOT NULL, type INTEGER NOT NULL,
  color TEXT, source TEXT, writable INTEGER NOT NULL, future_changes INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS events(
  row INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, external_id TEXT,
  calendar_id TEXT, title TEXT, start_date REAL NOT NULL, end_date REAL NOT NULL,
  all_day INTEGER NOT NULL, location TEXT, notes TEXT, url TEXT, attendees TEXT,
  recurrence TEXT, exceptions TEXT, detached_from INTEGER, original_start REAL);
CREATE INDEX IF NOT EXISTS events_by_start ON events(start_date);
CREATE INDEX IF NOT EXISTS singles_by_start ON events(start_date) WHERE recurrence IS NULL;
CREATE INDEX IF NOT EXISTS series_by_start ON events(start_date) WHERE recurrence IS NOT NULL;
CREATE INDEX IF NOT EXISTS detached ON events(detached_from) WHERE detached_from IS NOT NULL;
INSERT OR IGNORE INTO meta VALUES ('longest_single', 0);
INSERT OR IGNORE INTO meta VALUES ('layout', 2);
)sql";

// Layout 2: a detached occurrence is named after the place it holds in its
// series. Files of layout 1 (no 'layout' key) may hold detached occurrences
// named after a place they no longer hold, which a live occurrence may hold
// now.
constexpr int kLayout = 2;

const char* const kRowColumns =
    "SELECT row, identifier, external_id, calendar_id, title, start_date, end_date, all_day, "
    "location, notes, url, attendees, recurrence, exceptions, detached_from, original_start "
    "FROM events ";

// Attendees are read for every event of a listing, so they are kept in a
// form that is cheap to read back: per field "-" when absent, else the
// length in bytes, ":" and the bytes.
void appendField(std::string& out, const std::optional<std::string>& field) {
  if (!field) {
    out += '-';
    return;
  }
  out += std::to_string(field->size());
  out += ':';
  out += *field;
}

std::string encodeAttendees(const std::vector<platform::Participant>& attendees) {
  std::string out;
  for (const auto& p : attendees) {
    appendField(out, p.name);
    appendField(out, p.url);
  }
  return out;
}

// Stops at the first field that is not well formed.
bool readField(std::string_view& in, std::optional<std::string>& field) {
  if (in.empty()) return false;
  if (in.front() == '-') {
    in.remove_prefix(1);
    field.reset();
    return true;
  }
  std::size_t length = 0, digits = 0;
  while (digits < in.size() && digits < 12 && in[digits] >= '0' && in[digits] <= '9') {
    length = length * 10 + static_cast<std::size_t>(in[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= in.size() || in[digits] != ':' || in.size() - digits - 1 < length) {
    return false;
  }
  field = std::string(in.substr(digits + 1, length));
  in.remove_prefix(digits + 1 + length);
  return true;
}

std::vector<platform::Participant> decodeAttendees(std::string_view in) {
  std::vector<platform::Participant> out;
  while (!in.empty()) {
    platform::Participant p;
    if (!readField(in, p.name) || !readField(in, p.url)) break;
    out.push_back(std::move(p));
  }
  return out;
}

Json parsedOr(const std::optional<std::string>& text, Json fallback) {
  if (!text || text->empty()) return fallback;
  auto parsed = parseJson(*text);
  return parsed.value ? std::move(*parsed.value) : fallback;
}

std::string encoded(const Json& value) { return encodeJson(value).value_or("null"); }

void bindRow(Statement& s, const EventRow& row) {
  Json exceptions = Json::array();
  for (double e : row.exceptions) exceptions.push_back(e);
  s.text(1, row.identifier)
      .text(2, row.externalId)
      .text(3, row.calendarId)
      .text(4, row.title)
      .real(5, row.start)
      .real(6, row.end)
      .integer(7, row.allDay)
      .text(8, row.location)
      .text(9, row.notes)
      .text(10, row.url)
      .text(11, encodeAttendees(row.attendees))
      .text(12, row.recurrence
                    ? std::optional<std::string>(encoded(recurrenceToJson(*row.recurrence)))
                    : std::nullopt)
      .text(13, encoded(exceptions))
      .optionalInteger(14, row.detachedFrom)
      .optionalReal(15, row.originalStart);
}

EventRow readRow(const Statement& select) {
  EventRow row;
  row.row = select.integer(0);
  row.identifier = select.text(1).value_or("");
  row.externalId = select.text(2);
  row.calendarId = select.text(3);
  row.title = select.text(4);
  row.start = select.real(5);
  row.end = select.real(6);
  row.allDay = select.integer(7) != 0;
  row.location = select.text(8);
  row.notes = select.text(9);
  row.url = select.text(10);
  if (auto attendees = select.text(11)) row.attendees = decodeAttendees(*attendees);
  if (auto rule = select.text(12)) row.recurrence = recurrenceFromJson(parsedOr(rule, Json()));
  if (auto exceptions = select.text(13); exceptions && *exceptions != "[]") {
    for (const auto& n : parsedOr(exceptions, Json::array())) {
      if (auto v = jsonNumber(n)) row.exceptions.push_back(*v);
    }
  }
  if (!select.isNull(14)) row.detachedFrom = select.integer(14);
  if (!select.isNull(15)) row.originalStart = select.real(15);
  return row;
}

const char* const kBusy = "The calendar store is busy; try again in a moment.";

platform::StoreError storeError(const DatabaseError& e) {
  if (e.busy) return {kBusy};
  if (e.readOnly) return {"The calendar store is read-only; nothing in it can be changed."};
  return {std::string("The calendar store could not be changed: ") + e.what() + "."};
}

}  // namespace

std::string occurrenceIdentifier(const EventRow& series, double start) {
  return series.identifier + "/" + std::to_string(static_cast<long long>(std::floor(start)));
}

std::string newIdentifier() {
  static thread_local std::mt19937_64 random{
      std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count())};
  unsigned long long a = random(), b = random();
  char text[40];
  std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", a >> 32,
                (a >> 16) & 0xFFFF, a & 0xFFFF, b >> 48, b & 0xFFFFFFFFFFFFULL);
  return text;
}

namespace {

// The file named as an SQLite URI that keeps SQLite from making a -shm file:
// one that is there is mapped for reading only.
std::string readerUri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/._-~", c) != nullptr) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?readonly_shm=1";
}

// The system's own files for SQLite, except that a write-ahead log that is
// not there is not made.
sqlite3_vfs* readerVfs() {
  static sqlite3_vfs* const kSystem = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs reader = [] {
    sqlite3_vfs vfs = *kSystem;
    vfs.zName = "kestrune-reader";
    vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
      if ((flags & SQLITE_OPEN_WAL) != 0) flags &= ~SQLITE_OPEN_CREATE;
      return kSystem->xOpen(kSystem, name, file, flags, out);
    };
    return vfs;
  }();
  [[maybe_unused]] static const int kRegistered = sqlite3_vfs_register(&reader, 0);
  return &reader;
}

// A file this process may not write is read as one reader among the
// processes that write it: SQLite follows their locks, their rollback
// journals and their write-ahead log, through the -wal and -shm files that
// they make. Such a process makes neither itself: files it made would be
// its own, which the owner of the store might not be allowed to write (nor,
// in a folder with the sticky bit, to remove), and the owner could then
// change nothing. Where it cannot read the file so (no -wal or -shm file, a
// change left unfinished that only a writer can roll back), the store cannot
// be read now, and says so. Nothing ever reads the file as if nothing else
// wrote it: a file on a read-only mount may still be written through another
// path.
int openFile(const std::string& path, sqlite3** db) {
  int rc = sqlite3_open_v2(
      path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK || sqlite3_db_readonly(*db, "main") != 1) return rc;
  sqlite3_close_v2(*db);
  *db = nullptr;
  return sqlite3_open_v2(readerUri(path).c_str(), db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                         readerVfs()->zName);
}

}  // namespace

// Every use of the connection holds lock_, so SQLite's own per-call mutex is
// left out.
std::shared_ptr<CalendarDatabase> CalendarDatabase::open(const std::string& path,
                                                         const Json& section,
                                                         const ActionLog& log) {
  sqlite3* db = nullptr;
  int rc = openFile(path, &db);
  std::shared_ptr<CalendarDatabase> database(new CalendarDatabase(db, path));
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open calendar store " + path + ": " +
                        (db ? sqlite3_errmsg(db) : "out of memory"));
  }
  int busyMs = kDefaultBusyTimeoutMs;
  if (auto ms = exactInt64(section.value("busyTimeoutMs", Json())); ms && *ms >= 0) {
    busyMs = static_cast<int>(std::min<std::int64_t>(*ms, 600000));
  }
  sqlite3_busy_timeout(db, busyMs);
  database->busyMs_ = busyMs;
  // A connection that may only read writes nothing, and its first read is
  // left to read(), which can wait for a writer.
  if (sqlite3_db_readonly(db, "main") != 1) execSql(db, "PRAGMA synchronous=FULL");
  if (auto delay = exactInt64(section.value("writeDelayMs", Json(0))); delay && *delay > 0) {
    database->writeDelayMs_ = static_cast<int>(std::min<std::int64_t>(*delay, 60000));
  }
  database->log_ = &log;
  bool seeded = false;
  database->read([&] { seeded = database->isSeeded(); });
  if (seeded) {
    database->upgrade();
    return database;
  }
  // Switching a new file to write-ahead logging needs a moment alone with it;
  // a process that comes second waits its turn.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
  for (;;) {
    try {
      execSql(db, "PRAGMA journal_mode=WAL");
      break;
    } catch (const DatabaseError&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  database->createAndSeed(section, log);
  return database;
}

CalendarDatabase::~CalendarDatabase() { sqlite3_close_v2(db_); }

// A plain read: a seeded file is in write-ahead-log mode for good, so this
// never waits for a writer. Inside read().
bool CalendarDatabase::isSeeded() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    Statement seeded(db_, "SELECT value FROM meta WHERE key = 'seeded'");
    return seeded.step();
  } catch (const DatabaseError& e) {
    if (e.busy || e.readOnly) throw;
    return false;  // no meta table yet: a new file
  }
}

bool CalendarDatabase::layoutIsCurrent() {
  Statement layout(db_, "SELECT value FROM meta WHERE key = 'layout'");
  return layout.step() && layout.integer(0) >= kLayout;
}

// The renames that give every detached occurrence of an older file a name
// of its own: one that still holds its place takes that place's name, one
// that lost it (its series moved under it) a new name.
std::vector<std::pair<EventRow, std::string>> CalendarDatabase::pendingRenames() {
  std::vector<std::pair<EventRow, std::string>> renames;
  for (auto& row : selectRows("WHERE detached_from IS NOT NULL", {})) {
    auto series = rowById(*row.detachedFrom);
    if (!series || !row.originalStart) continue;
    bool holdsPlace =
        std::any_of(series->exceptions.begin(), series->exceptions.end(),
                    [&](double e) { return std::fabs(e - *row.originalStart) < kSameInstant; });
    bool placeName = row.identifier.rfind(series->identifier + "/", 0) == 0;
    std::string name = holdsPlace  ? occurrenceIdentifier(*series, *row.originalStart)
                       : placeName ? newIdentifier()
                                   : row.identifier;
    if (name != row.identifier) renames.emplace_back(std::move(row), std::move(name));
  }
  return renames;
}

// Renames the detached occurrences of an older file once, so that no two
// events share an identifier. The key is read again inside the
// transaction: a process that opened the file while another renamed leaves
// it as that one left it. One that finds the write lock taken (by a process
// renaming, most likely) waits for it, within the busy time-out, and then
// reads the file as put right: names it answered from the file as it was
// would reach other events afterwards. A file with nothing to rename reads
// the same either way and is read at once. One with names to put right that
// this process may not write cannot be read now: answered as it is, it
// would show two events under one name.
void CalendarDatabase::upgrade() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  bool current = false;
  read([&] { current = layoutIsCurrent(); });
  if (current) return;
  if (sqlite3_db_readonly(db_, "main") == 1) {
    bool pending = false;
    read([&] { pending = !layoutIsCurrent() && !pendingRenames().empty(); });
    if (!pending) return;
    DatabaseError error(
        "The calendar store is read-only and cannot be read now: some of its events still have "
        "the names an older version gave them, which only a process that may write the store "
        "puts right.");
    error.readOnly = true;
    throw error;
  }
  bool locked = false;
  auto fixUp = [&]() -> std::optional<platform::StoreError> {
    locked = true;
    // Renamed meanwhile: an error only ends the transaction, unwritten.
    if (layoutIsCurrent()) return platform::StoreError{};
    auto renames = pendingRenames();
    // Out of the way of each other first.
    for (auto& renamed : renames) {
      renamed.first.identifier = newIdentifier();
      update(renamed.first);
    }
    for (auto& [row, name] : renames) {
      row.identifier = name;
      update(row);
    }
    Statement(db_, "INSERT OR REPLACE INTO meta VALUES ('layout', ?1)").integer(1, kLayout).run();
    return std::nullopt;
  };
  sqlite3_busy_timeout(db_, 0);
  auto error = write(fixUp);
  sqlite3_busy_timeout(db_, busyMs_);
  if (locked) return;  // put right, by this process or another; or left as it is
  bool pending = false;
  read([&] { pending = !layoutIsCurrent() && !pendingRenames().empty(); });
  if (!pending) return;
  error = write(fixUp);
  if (!locked && error) throw DatabaseError(error->localizedDescription);
}

void CalendarDatabase::createAndSeed(const Json& section, const ActionLog& log) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  execSql(db_, "BEGIN IMMEDIATE");
  try {
    execSql(db_, kSchema);
    Statement seeded(db_, "SELECT value FROM meta WHERE key = 'seeded'");
    if (seeded.step()) {
      execSql(db_, "COMMIT");
      return;
    }
    LocalFields today =
        localFieldsOf(static_cast<double>(std::time(nullptr))).value_or(LocalFields{});
    Seed seed = seedFromWorld(section, today, newIdentifier);
    int position = 0;
    for (const auto& c : seed.calendars) {
      const platform::Calendar& cal = c.row.calendar;
      Statement(db_, "INSERT OR REPLACE INTO calendars VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
          .text(1, cal.identifier)
          .integer(2, position++)
          .text(3, cal.title)
          .integer(4, cal.type)
          .text(5, c.color)
          .text(6, cal.sourceTitle)
          .integer(7, cal.allowsContentModifications)
          .integer(8, c.row.futureChanges)
          .run();
      if (c.isDefault) {
        Statement(db_, "INSERT OR REPLACE INTO meta VALUES ('default_calendar', ?1)")
            .text(1, cal.identifier)
            .run();
      }
    }
    for (const auto& row : seed.events) insert(row);
    execSql(db_, "INSERT INTO meta VALUES ('seeded', 1)");
    execSql(db_, "COMMIT");
    log.record({{"op", "calendar-store-seeded"},
                {"path", path_},
                {"calendars", position},
                {"events", seed.events.size()}});
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<CalendarRow> CalendarDatabase::calendars() {
  std::vector<CalendarRow> out;
  read([&] { out = readCalendars(); });
  return out;
}

std::vector<CalendarRow> CalendarDatabase::readCalendars() {
  Statement select(db_,
                   "SELECT id, title, type, color, source, writable, future_changes "
                   "FROM calendars ORDER BY position, id");
  std::vector<CalendarRow> out;
  while (select.step()) {
    CalendarRow row;
    row.calendar.identifier = select.text(0).value_or("");
    row.calendar.title = select.text(1).value_or("");
    row.calendar.type = static_cast<int>(select.integer(2));
    if (auto color = select.text(3)) {
      platform::CalendarColor c;
      Json parsed = parsedOr(color, Json::object());
      if (parsed.is_array()) {
        std::vector<double> components;
        for (const auto& n : parsed) components.push_back(jsonNumber(n).value_or(NAN));
        c.components = std::move(components);
      }
      row.calendar.color = std::move(c);
    }
    row.calendar.sourceTitle = select.text(4);
    row.calendar.allowsContentModifications = select.integer(5) != 0;
    row.futureChanges = select.integer(6) != 0;
    out.push_back(std::move(row));
  }
  return out;
}

std::optional<std::string> CalendarDatabase::defaultCalendarId() {
  std::optional<std::string> id;
  read([&] {
    Statement select(db_, "SELECT value FROM meta WHERE key = 'default_calendar'");
    if (select.step()) id = select.text(0);
  });
  return id;
}

std::optional<int> CalendarDatabase::storedAuthorization() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (answerUnkept_.load(std::memory_order_acquire)) {
    DatabaseError error(
        "The calendar store is read-only; the answer to the calendar access request cannot be "
        "kept in it.");
    error.readOnly = true;
    throw error;
  }
  std::optional<int> status;
  read([&] {
    Statement select(db_, "SELECT value FROM meta WHERE key = 'authorization'");
    if (select.step() && !select.isNull(0)) status = static_cast<int>(select.integer(0));
  });
  return status;
}

std::optional<platform::StoreError> CalendarDatabase::storeAuthorization(int status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto error = write([&]() -> std::optional<platform::StoreError> {
    Statement(db_, "INSERT OR REPLACE INTO meta VALUES ('authorization', ?1)")
        .integer(1, status)
        .run();
    return std::nullopt;
  });
  if (error && sqlite3_db_readonly(db_, "main") == 1) {
    answerUnkept_.store(true, std::memory_order_release);
  }
  return error;
}

std::vector<EventRow> CalendarDatabase::selectRows(const char* where,
                                                   const std::vector<double>& values) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, (std::string(kRowColumns) + where).c_str());
  for (std::size_t i = 0; i < values.size(); ++i) select.real(static_cast<int>(i + 1), values[i]);
  std::vector<EventRow> out;
  while (select.step()) out.push_back(readRow(select));
  return out;
}

void CalendarDatabase::forEachSingleOverlapping(double start, double end,
                                                const std::function<void(EventRow&&)>& visit) {
  // No single event lasts longer than the longest one ever saved, which
  // bounds the range from below too. An event of no length at the very
  // start of the range is in it.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  double longest = INFINITY;
  {
    Statement select(db_, "SELECT value FROM meta WHERE key = 'longest_single'");
    if (select.step() && !select.isNull(0)) longest = select.real(0);
  }
  double lowest = std::isfinite(longest) ? start - longest - 1 : -INFINITY;
  Statement select(db_, (std::string(kRowColumns) +
                         "WHERE recurrence IS NULL AND start_date < ?2 AND start_date >= ?3 AND "
                         "(end_date > ?1 OR start_date >= ?1) ORDER BY start_date")
                            .c_str());
  select.real(1, start).real(2, end).real(3, lowest);
  while (select.step()) visit(readRow(select));
}

std::vector<EventRow> CalendarDatabase::seriesStartingBefore(double end) {
  return selectRows("WHERE recurrence IS NOT NULL AND start_date < ?1", {end});
}

std::optional<EventRow> CalendarDatabase::rowByIdentifier(const std::string& identifier) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, (std::string(kRowColumns) + "WHERE identifier = ?1").c_str());
  select.text(1, identifier);
  if (!select.step()) return std::nullopt;
  return readRow(select);
}

std::optional<EventRow> CalendarDatabase::rowById(long long row) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, (std::string(kRowColumns) + "WHERE row = ?1").c_str());
  select.integer(1, row);
  if (!select.step()) return std::nullopt;
  return readRow(select);
}

std::optional<EventRow> CalendarDatabase::detachedOccurrence(long long series,
                                                             double originalStart) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, (std::string(kRowColumns) +
                         "WHERE detached_from = ?1 AND original_start > ?2 AND original_start < ?3")
                            .c_str());
  select.integer(1, series)
      .real(2, originalStart - kSameInstant)
      .real(3, originalStart + kSameInstant);
  if (!select.step()) return std::nullopt;
  return readRow(select);
}

void CalendarDatabase::read(const std::function<void()>& reads) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (sqlite3_get_autocommit(db_) == 0) {
    reads();
    return;
  }
  // A deferred transaction takes its snapshot at the first read and keeps
  // it until the end; it never waits for a writer in write-ahead-log mode.
  // A connection that may only read can find at that first read that the
  // file's index is being rebuilt by a writer, which it cannot do itself: it
  // begins again until the writer is done, within the busy time-out, and
  // nothing has been read yet.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs_);
  for (;;) {
    execSql(db_, "BEGIN");
    try {
      reads();
      execSql(db_, "COMMIT");
      return;
    } catch (const DatabaseError& e) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (!e.recovering) throw;
      if (std::chrono::steady_clock::now() >= deadline) {
        DatabaseError busy(kBusy);
        busy.busy = true;
        throw busy;
      }
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<EventRow> CalendarDatabase::detachedRows(long long series, double fromOriginalStart) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_,
                   (std::string(kRowColumns) +
                    "WHERE detached_from = ?1 AND original_start >= ?2 ORDER BY original_start")
                       .c_str());
  select.integer(1, series).real(2, fromOriginalStart);
  std::vector<EventRow> out;
  while (select.step()) out.push_back(readRow(select));
  return out;
}

std::optional<platform::StoreError> CalendarDatabase::write(const Change& change) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    execSql(db_, "BEGIN IMMEDIATE");
  } catch (const DatabaseError& e) {
    return storeError(e);
  }
  std::optional<platform::StoreError> error;
  try {
    error = change();
  } catch (const DatabaseError& e) {
    error = storeError(e);
  }
  if (!error && writeDelayMs_ > 0) {
    if (log_ != nullptr) log_->record({{"op", "calendar-write-paused"}, {"ms", writeDelayMs_}});
    std::this_thread::sleep_for(std::chrono::milliseconds(writeDelayMs_));
  }
  if (!error) {
    try {
      execSql(db_, "COMMIT");
    } catch (const DatabaseError& e) {
      error = storeError(e);
    }
  }
  if (error) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

void CalendarDatabase::noteDuration(const EventRow& row) {
  if (row.recurrence) return;
  Statement(db_, "UPDATE meta SET value = max(value, ?1) WHERE key = 'longest_single'")
      .real(1, std::max(0.0, row.end - row.start))
      .run();
}

long long CalendarDatabase::insert(const EventRow& row) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement s(db_,
              "INSERT INTO events (identifier, external_id, calendar_id, title, start_date, "
              "end_date, all_day, location, notes, url, attendees, recurrence, exceptions, "
              "detached_from, original_start) VALUES "
              "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  bindRow(s, row);
  s.run();
  long long id = sqlite3_last_insert_rowid(db_);
  noteDuration(row);
  return id;
}

void CalendarDatabase::update(const EventRow& row) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement s(db_,
              "UPDATE events SET identifier = ?1, external_id = ?2, calendar_id = ?3, "
              "title = ?4, start_date = ?5, end_date = ?6, all_day = ?7, location = ?8, "
              "notes = ?9, url = ?10, attendees = ?11, recurrence = ?12, exceptions = ?13, "
              "detached_from = ?14, original_start = ?15 WHERE row = ?16");
  bindRow(s, row);
  s.integer(16, row.row).run();
  noteDuration(row);
}

void CalendarDatabase::remove(long long row) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement(db_, "DELETE FROM events WHERE row = ?1").integer(1, row).run();
}

void CalendarDatabase::removeDetached(long long series, double fromOriginalStart) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement(db_, "DELETE FROM events WHERE detached_from = ?1 AND original_start >= ?2")
      .integer(1, series)
      .real(2, fromOriginalStart)
      .run();
}

}  // namespace kestrune::sim
