#include "platform/sim/calendar/sqlite_statement.h"

#include <sqlite3.h>

#include <string>

namespace kestrune::sim {
namespace {

// What a connection that may only read tells of a file it cannot read now,
// or nothing for any other failure. Such a connection follows the locks,
// write-ahead log and rollback journal of processes that write the file,
// through files that only they can make or put right.
const char* unreadableNow(sqlite3* db, int extended) {
  switch (extended) {
    case SQLITE_READONLY_ROLLBACK:
      return "The calendar store is read-only and cannot be read now: a change left unfinished "
             "in it must first be rolled back by a process that may write it.";
    case SQLITE_READONLY_RECOVERY:
      return nullptr;  // a wait, not the end
    case SQLITE_READONLY_DIRECTORY:
    case SQLITE_READONLY_CANTINIT:
    case SQLITE_READONLY_CANTLOCK:
      break;
    default:
      // A -wal or -shm file missing and not to be made.
      if ((extended & 0xFF) != SQLITE_CANTOPEN || sqlite3_db_readonly(db, "main") != 1) {
        return nullptr;
      }
  }
  return "The calendar store is read-only and cannot be read now: its -wal and -shm files are "
         "missing or unusable, and only a process that may write the store makes them, while it "
         "has the store open.";
}

[[noreturn]] void raise(sqlite3* db, const char* message, int rc) {
  int extended = sqlite3_extended_errcode(db);
  if ((extended & 0xFF) != (rc & 0xFF)) extended = rc;
  const char* unreadable = unreadableNow(db, extended);
  DatabaseError error(unreadable ? unreadable : message);
  int primary = rc & 0xFF;
  error.busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  error.readOnly = primary == SQLITE_READONLY || unreadable != nullptr;
  error.recovering = extended == SQLITE_READONLY_RECOVERY;
  throw error;
}

[[noreturn]] void raise(sqlite3* db, int rc) { raise(db, sqlite3_errmsg(db), rc); }

}  // namespace

void execSql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    raise(db, text.c_str(), rc);
  }
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) raise(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::text(int index, const std::optional<std::string>& value) {
  if (value) {
    sqlite3_bind_text(stmt_, index, value->data(), static_cast<int>(value->size()),
                      SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt_, index);
  }
  return *this;
}

Statement& Statement::real(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::optionalReal(int index, std::optional<double> value) {
  if (value) return real(index, *value);
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement& Statement::integer(int index, long long value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::optionalInteger(int index, std::optional<long long> value) {
  if (value) return integer(index, *value);
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise(db_, rc);
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::optional<std::string> Statement::text(int column) const {
  if (isNull(column)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes ? bytes : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

long long Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

}  // namespace kestrune::sim
