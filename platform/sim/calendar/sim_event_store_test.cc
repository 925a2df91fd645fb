// The calendar store stand-in behind its interface, with another process's
// connection writing to the same file at the same time.
#include "platform/sim/calendar/sim_event_store.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace kestrune::sim {
namespace {

constexpr double kMonday = 1767571200;  // 2026-01-05T00:00:00Z
constexpr double kDay = 86400;

class UtcZone {
 public:
  UtcZone() {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", "UTC", 1);
  }
  ~UtcZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::optional<std::string> saved_;
};

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
}

TEST(SimEventStoreSnapshots, AListingSeesOneMomentWhileAnotherProcessDetachesAndRejoins) {
  UtcZone utc;
  testing::TempDir dir("sim-event-store");
  // Many single events make the read of single events long enough for the
  // other process to commit while it runs.
  Json events = Json::array();
  events.push_back({{"id", "d"},
                    {"calendar", "w"},
                    {"title", "Daily"},
                    {"start", kMonday + 9 * 3600},
                    {"recurrence", {{"frequency", "daily"}, {"count", 25}}}});
  for (int i = 0; i < 3000; ++i) {
    events.push_back({{"calendar", "w"}, {"title", "Filler"}, {"start", kMonday + i * 600.0}});
  }
  Json world{{"calendar",
              {{"store", dir.file("calendar.sqlite")},
               {"calendars", {{{"id", "w"}, {"title", "Work"}}}},
               {"events", events}}}};
  auto context = std::make_shared<SimContext>(SimWorld::fromText(world.dump()), ActionLog(""));
  SimEventStores stores(context);
  auto store = stores.makeStore();
  auto calendars = store->calendars(platform::EntityType::event);
  auto daily = [&] {
    int n = 0;
    for (const auto& e : store->eventsMatching(
             store->predicateForEvents(kMonday, kMonday + 30 * kDay, calendars))) {
      n += e.title == "Daily";
    }
    return n;
  };
  ASSERT_EQ(daily(), 25);

  // The other process detaches the twelfth occurrence and joins it back,
  // again and again, each step one committed transaction.
  std::atomic<bool> stop{false};
  std::thread other([&] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("calendar.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    exec(db, "PRAGMA synchronous=OFF");
    const std::string at = std::to_string(kMonday + 11 * kDay + 9 * 3600);
    while (!stop) {
      exec(db, "BEGIN IMMEDIATE; UPDATE events SET exceptions = '[" + at +
                   "]' WHERE identifier = 'd'; INSERT INTO events (identifier, calendar_id, "
                   "title, start_date, end_date, all_day, exceptions, detached_from, "
                   "original_start) SELECT 'd/moved', 'w', 'Daily', " +
                   at + ", " + at + " + 3600, 0, '[]', row, " + at +
                   " FROM events WHERE identifier = 'd'; COMMIT");
      exec(db,
           "BEGIN IMMEDIATE; UPDATE events SET exceptions = '[]' WHERE identifier = 'd'; "
           "DELETE FROM events WHERE identifier = 'd/moved'; COMMIT");
    }
    sqlite3_close(db);
  });
  int torn = 0;
  for (int i = 0; i < 40; ++i) torn += daily() != 25;
  stop = true;
  other.join();
  EXPECT_EQ(torn, 0);
}

// Two runs load the same event; the first moves it earlier, the second then
// changes only its start to after the end the first one gave it.
TEST(SimEventStoreMerges, AStartMergedOntoAnotherRunsMoveNeverEndsBeforeItStarts) {
  UtcZone utc;
  testing::TempDir dir("sim-event-store");
  const double nine = kMonday + 9 * 3600;
  Json world{{"calendar",
              {{"store", dir.file("calendar.sqlite")},
               {"calendars", {{{"id", "w"}, {"title", "Work"}}}},
               {"events",
                {{{"id", "one"}, {"calendar", "w"}, {"start", nine}, {"end", nine + 1800}},
                 {{"id", "d"},
                  {"calendar", "w"},
                  {"start", nine},
                  {"end", nine + 1800},
                  {"recurrence", {{"frequency", "daily"}, {"count", 3}}}}}}}}};
  auto context = std::make_shared<SimContext>(SimWorld::fromText(world.dump()), ActionLog(""));
  SimEventStores stores(context);
  const std::string occurrence = "d/" + std::to_string(static_cast<long long>(nine + kDay));
  for (const std::string& id : {std::string("one"), occurrence}) {
    SCOPED_TRACE(id);
    auto first = stores.makeStore();
    auto second = stores.makeStore();
    auto moved = first->eventWithIdentifier(id);
    auto late = second->eventWithIdentifier(id);
    ASSERT_TRUE(moved && late);
    moved->startDate = *moved->startDate - 2 * 3600;
    moved->endDate = *moved->endDate - 2 * 3600;
    ASSERT_EQ(first->saveEvent(*moved, platform::Span::thisEvent), std::nullopt);
    late->startDate = *late->startDate + 1200;  // after the moved end, before its own
    ASSERT_EQ(second->saveEvent(*late, platform::Span::thisEvent), std::nullopt);
    auto stored = stores.makeStore()->eventWithIdentifier(*late->eventIdentifier);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->startDate, *late->startDate);
    EXPECT_EQ(*stored->endDate, *late->startDate + 3600);
  }
}

}  // namespace
}  // namespace kestrune::sim
