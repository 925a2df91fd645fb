#include "sim_calendar_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>
#include <thread>

#include "action_log.h"
#include "kestrune/support/local_time.h"

namespace kestrune::sim {
namespace {

constexpr int kBusyTimeoutMs = 15000;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw DatabaseError(sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& text(int index, const std::optional<std::string>& value) {
    if (value) {
      sqlite3_bind_text(stmt_, index, value->data(), static_cast<int>(value->size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(stmt_, index);
    }
    return *this;
  }
  Statement& real(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  Statement& optionalReal(int index, std::optional<double> value) {
    if (value) return real(index, *value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }
  Statement& integer(int index, long long value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& optionalInteger(int index, std::optional<long long> value) {
    if (value) return integer(index, *value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }

  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DatabaseError(sqlite3_errmsg(db_));
  }
  void run() {
    while (step()) {
    }
  }

  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::optional<std::string> text(int column) const {
    if (isNull(column)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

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
)sql";

const char* const kRowColumns =
    "SELECT row, identifier, external_id, calendar_id, title, start_date, end_date, all_day, "
    "location, notes, url, attendees, recurrence, exceptions, detached_from, original_start "
    "FROM events ";

std::optional<std::string> optionalString(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool flag(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int calendarType(const Json& value) {
  static const char* const kNames[] = {"local", "caldav", "exchange", "subscription", "birthday"};
  if (auto n = exactInt64(value)) return static_cast<int>(*n);
  if (value.is_string()) {
    for (int i = 0; i < 5; ++i) {
      if (value.get<std::string>() == kNames[i]) return i;
    }
    return 99;
  }
  return 0;
}

// A seed date: epoch seconds, or {"day": offset from the day the store was
// made, "time": "HH:MM[:SS]"} in the local zone.
std::optional<double> seedDate(const Json& value, const LocalFields& today) {
  if (auto seconds = jsonNumber(value)) return *seconds;
  if (!value.is_object()) return std::nullopt;
  LocalFields fields = today;
  fields.hour = fields.minute = fields.second = 0;
  if (auto day = exactInt64(value.value("day", Json(0)))) fields.day += static_cast<int>(*day);
  if (auto time = optionalString(value, "time")) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(time->c_str(), "%d:%d:%d", &h, &m, &s) >= 2) {
      fields.hour = h;
      fields.minute = m;
      fields.second = s;
    }
  }
  return instantOfLocal(fields);
}

std::vector<platform::Participant> attendeesFromJson(const Json& list) {
  std::vector<platform::Participant> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    out.push_back({optionalString(entry, "name"), optionalString(entry, "url")});
  }
  return out;
}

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

}  // namespace

std::string newIdentifier() {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<unsigned long long>(
                                                 std::chrono::steady_clock::now()
                                                     .time_since_epoch()
                                                     .count())};
  unsigned long long a = random(), b = random();
  char text[40];
  std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", a >> 32,
                (a >> 16) & 0xFFFF, a & 0xFFFF, b >> 48, b & 0xFFFFFFFFFFFFULL);
  return text;
}

std::optional<Recurrence> recurrenceFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Recurrence rule;
  std::string frequency = value.value("frequency", std::string("weekly"));
  if (frequency == "daily") rule.frequency = Recurrence::Frequency::daily;
  else if (frequency == "weekly") rule.frequency = Recurrence::Frequency::weekly;
  else if (frequency == "monthly") rule.frequency = Recurrence::Frequency::monthly;
  else if (frequency == "yearly") rule.frequency = Recurrence::Frequency::yearly;
  else return std::nullopt;
  if (auto n = exactInt64(value.value("interval", Json(1)))) rule.interval = *n;
  if (rule.interval < 1 || rule.interval > 1000) return std::nullopt;
  if (auto it = value.find("count"); it != value.end()) {
    if (auto n = exactInt64(*it); n && *n >= 1) rule.count = *n;
  }
  if (auto it = value.find("until"); it != value.end()) rule.until = jsonNumber(*it);
  return rule;
}

Json recurrenceToJson(const Recurrence& rule) {
  static const char* const kNames[] = {"daily", "weekly", "monthly", "yearly"};
  Json out{{"frequency", kNames[static_cast<int>(rule.frequency)]}, {"interval", rule.interval}};
  if (rule.count) out["count"] = *rule.count;
  if (rule.until) out["until"] = *rule.until;
  return out;
}

// Every use of the connection holds lock_, so SQLite's own per-call mutex is
// left out.
std::shared_ptr<CalendarDatabase> CalendarDatabase::open(const std::string& path,
                                                         const Json& section,
                                                         const ActionLog& log) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  std::shared_ptr<CalendarDatabase> database(new CalendarDatabase(db, path));
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open calendar store " + path + ": " +
                        (db ? sqlite3_errmsg(db) : "out of memory"));
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Switching a new file to write-ahead logging needs a moment alone with it;
  // a process that comes second waits its turn.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    try {
      database->exec("PRAGMA journal_mode=WAL");
      break;
    } catch (const DatabaseError&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  database->exec("PRAGMA synchronous=FULL");
  if (auto delay = exactInt64(section.value("writeDelayMs", Json(0))); delay && *delay > 0) {
    database->writeDelayMs_ = static_cast<int>(std::min<std::int64_t>(*delay, 60000));
  }
  database->log_ = &log;
  database->createAndSeed(section, log);
  return database;
}

CalendarDatabase::~CalendarDatabase() { sqlite3_close_v2(db_); }

void CalendarDatabase::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw DatabaseError(text);
  }
}

void CalendarDatabase::createAndSeed(const Json& section, const ActionLog& log) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  exec("BEGIN IMMEDIATE");
  try {
    exec(kSchema);
    Statement seeded(db_, "SELECT value FROM meta WHERE key = 'seeded'");
    if (seeded.step()) {
      exec("COMMIT");
      return;
    }
    LocalFields today = localFieldsOf(static_cast<double>(std::time(nullptr))).value_or(LocalFields{});
    int position = 0;
    for (const auto& spec : section.value("calendars", Json::array())) {
      if (!spec.is_object()) continue;
      std::string id = optionalString(spec, "id").value_or(newIdentifier());
      std::optional<std::string> color;
      if (auto it = spec.find("color"); it != spec.end()) {
        if (it->is_array()) color = encoded(*it);
        if (it->is_object()) color = "{}";
      }
      Statement insert(db_,
                       "INSERT OR REPLACE INTO calendars VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      insert.text(1, id).integer(2, position++)
          .text(3, optionalString(spec, "title").value_or(""))
          .integer(4, calendarType(spec.value("type", Json(0))))
          .text(5, color)
          .text(6, optionalString(spec, "source"))
          .integer(7, flag(spec, "writable", true))
          .integer(8, flag(spec, "futureChanges", true))
          .run();
      if (flag(spec, "default", false)) {
        Statement def(db_, "INSERT OR REPLACE INTO meta VALUES ('default_calendar', ?1)");
        def.text(1, id).run();
      }
    }
    int events = 0;
    for (const auto& spec : section.value("events", Json::array())) {
      if (!spec.is_object()) continue;
      auto start = seedDate(spec.value("start", Json()), today);
      if (!start) continue;
      EventRow row;
      row.identifier = optionalString(spec, "id").value_or(newIdentifier());
      row.externalId = optionalString(spec, "externalId");
      row.calendarId = optionalString(spec, "calendar");
      row.title = optionalString(spec, "title");
      row.allDay = flag(spec, "allDay", false);
      row.start = *start;
      auto end = seedDate(spec.value("end", Json()), today);
      row.end = end ? *end
                    : (row.allDay ? addLocalDays(row.start, 1).value_or(row.start + 86400)
                                  : row.start + 3600);
      row.location = optionalString(spec, "location");
      row.notes = optionalString(spec, "notes");
      row.url = optionalString(spec, "url");
      row.attendees = attendeesFromJson(spec.value("attendees", Json::array()));
      row.recurrence = recurrenceFromJson(spec.value("recurrence", Json()));
      insert(row);
      ++events;
    }
    exec("INSERT INTO meta VALUES ('seeded', 1)");
    exec("COMMIT");
    log.record({{"op", "calendar-store-seeded"}, {"path", path_}, {"calendars", position},
                {"events", events}});
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<CalendarRow> CalendarDatabase::calendars() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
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
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, "SELECT value FROM meta WHERE key = 'default_calendar'");
  if (!select.step()) return std::nullopt;
  return select.text(0);
}

std::optional<int> CalendarDatabase::storedAuthorization() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, "SELECT value FROM meta WHERE key = 'authorization'");
  if (!select.step() || select.isNull(0)) return std::nullopt;
  return static_cast<int>(select.integer(0));
}

void CalendarDatabase::storeAuthorization(int status) {
  write([&]() -> std::optional<platform::StoreError> {
    Statement insert(db_, "INSERT OR REPLACE INTO meta VALUES ('authorization', ?1)");
    insert.integer(1, status).run();
    return std::nullopt;
  });
}

std::vector<EventRow> CalendarDatabase::selectRows(const char* where,
                                                   const std::vector<double>& values) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, (std::string(kRowColumns) + where).c_str());
  for (std::size_t i = 0; i < values.size(); ++i) select.real(static_cast<int>(i + 1), values[i]);
  std::vector<EventRow> out;
  while (select.step()) {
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
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<EventRow> CalendarDatabase::singlesOverlapping(double start, double end) {
  // An event of no length at the very start of the range is in it.
  return selectRows(
      "WHERE recurrence IS NULL AND start_date < ?2 AND (end_date > ?1 OR start_date >= ?1)",
      {start, end});
}

std::vector<EventRow> CalendarDatabase::seriesStartingBefore(double end) {
  return selectRows("WHERE recurrence IS NOT NULL AND start_date < ?1", {end});
}

std::optional<EventRow> CalendarDatabase::rowByIdentifier(const std::string& identifier) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement select(db_, "SELECT row FROM events WHERE identifier = ?1");
  select.text(1, identifier);
  if (!select.step()) return std::nullopt;
  return rowById(select.integer(0));
}

std::optional<EventRow> CalendarDatabase::rowById(long long row) {
  auto rows = selectRows("WHERE row = ?1", {static_cast<double>(row)});
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::optional<platform::StoreError> CalendarDatabase::write(const Change& change) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return platform::StoreError{std::string("The calendar store is busy: ") +
                                sqlite3_errmsg(db_) + "."};
  }
  std::optional<platform::StoreError> error;
  try {
    error = change();
  } catch (const DatabaseError& e) {
    error = platform::StoreError{std::string("The calendar store could not be changed: ") +
                                 e.what() + "."};
  }
  if (!error && writeDelayMs_ > 0) {
    if (log_ != nullptr) log_->record({{"op", "calendar-write-paused"}, {"ms", writeDelayMs_}});
    std::this_thread::sleep_for(std::chrono::milliseconds(writeDelayMs_));
  }
  if (!error && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = platform::StoreError{std::string("The calendar store could not be changed: ") +
                                 sqlite3_errmsg(db_) + "."};
  }
  if (error) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

namespace {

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
      .text(12, row.recurrence ? std::optional<std::string>(encoded(recurrenceToJson(*row.recurrence)))
                               : std::nullopt)
      .text(13, encoded(exceptions))
      .optionalInteger(14, row.detachedFrom)
      .optionalReal(15, row.originalStart);
}

}  // namespace

long long CalendarDatabase::insert(const EventRow& row) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement s(db_,
              "INSERT INTO events (identifier, external_id, calendar_id, title, start_date, "
              "end_date, all_day, location, notes, url, attendees, recurrence, exceptions, "
              "detached_from, original_start) VALUES "
              "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  bindRow(s, row);
  s.run();
  return sqlite3_last_insert_rowid(db_);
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
}

void CalendarDatabase::remove(long long row) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement s(db_, "DELETE FROM events WHERE row = ?1");
  s.integer(1, row).run();
}

void CalendarDatabase::removeDetached(long long series, double fromOriginalStart) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Statement s(db_, "DELETE FROM events WHERE detached_from = ?1 AND original_start >= ?2");
  s.integer(1, series).real(2, fromOriginalStart).run();
}

}  // namespace kestrune::sim
