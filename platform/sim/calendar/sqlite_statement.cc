#include "platform/sim/calendar/sqlite_statement.h"

#include <sqlite3.h>

#include <string>

namespace kestrune::sim {
namespace {

[[noreturn]] void raise(const char* message, int rc) {
  DatabaseError error(message);
  int primary = rc & 0xFF;
  error.busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  error.readOnly = primary == SQLITE_READONLY;
  throw error;
}

[[noreturn]] void raise(sqlite3* db, int rc) { raise(sqlite3_errmsg(db), rc); }

}  // namespace

void execSql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    raise(text.c_str(), rc);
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
