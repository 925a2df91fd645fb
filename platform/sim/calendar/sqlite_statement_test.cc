#include "platform/sim/calendar/sqlite_statement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace kestrune::sim {
namespace {

struct Memory {
  Memory() { sqlite3_open(":memory:", &db); }
  ~Memory() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

TEST(SqliteStatement, BoundValuesComeBackAsTheyWent) {
  Memory m;
  execSql(m.db, "CREATE TABLE t(a TEXT, b REAL, c INTEGER, d TEXT)");
  std::string withNul("x\0'; DROP TABLE t; --", 21);
  Statement(m.db, "INSERT INTO t VALUES (?1, ?2, ?3, ?4)")
      .text(1, withNul)
      .optionalReal(2, 2.5)
      .optionalInteger(3, std::nullopt)
      .text(4, std::nullopt)
      .run();
  Statement select(m.db, "SELECT a, b, c, d FROM t");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), withNul);
  EXPECT_EQ(select.real(1), 2.5);
  EXPECT_TRUE(select.isNull(2));
  EXPECT_EQ(select.text(3), std::nullopt);
  EXPECT_FALSE(select.step());
}

TEST(SqliteStatement, FailuresAreDatabaseErrorsAndSayWhetherTheFileWasBusy) {
  Memory m;
  EXPECT_THROW(Statement(m.db, "SELECT * FROM missing"), DatabaseError);
  try {
    execSql(m.db, "NOT SQL");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_FALSE(e.busy);
  }
}

}  // namespace
}  // namespace kestrune::sim
