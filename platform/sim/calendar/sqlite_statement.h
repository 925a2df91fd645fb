// One prepared SQLite statement: values are bound, never pasted into SQL,
// and every failure of the file comes back as a DatabaseError.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune::sim {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // Whether the file was locked by another connection past the busy time-out.
  bool busy = false;
  // Whether the file may not be written (by this process, or at all); also
  // when a connection that may only read cannot read it now, which the
  // message then says.
  bool readOnly = false;
  // Whether a connection that may only read met the file's index while
  // another process rebuilds it (or is about to): it can read once that
  // process is done, as after a busy file.
  bool recovering = false;
};

// Runs SQL text that takes no values (schema, pragmas, transaction words).
void execSql(sqlite3* db, const char* sql);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binders take 1-based indexes; an absent value binds NULL.
  Statement& text(int index, const std::optional<std::string>& value);
  Statement& real(int index, double value);
  Statement& optionalReal(int index, std::optional<double> value);
  Statement& integer(int index, long long value);
  Statement& optionalInteger(int index, std::optional<long long> value);

  // True while there is a row.
  bool step();
  void run();

  // Readers take 0-based columns of the current row.
  bool isNull(int column) const;
  std::optional<std::string> text(int column) const;
  double real(int column) const;
  long long integer(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kestrune::sim
