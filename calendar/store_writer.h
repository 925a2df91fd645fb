// A second connection to a store file, as another program that writes it
// would have, for chronolet's tests of stores in awkward states.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace kestrune::chronolet_test {

class Writer {
 public:
  explicit Writer(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  ~Writer() { sqlite3_close(db_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  }
  // The first column of the first row, or -1 without a row.
  long long number(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    long long value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Whether the process has the file open.
inline bool hasOpen(pid_t pid, const std::string& path) {
  std::error_code ignored;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
  }
  return false;
}

}  // namespace kestrune::chronolet_test
