#include "platform/sim/calendar/access_answer.h"

#include <sqlite3.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "kestrune/platform/platform_error.h"
#include "platform/sim/calendar/sim_calendar_database.h"
#include "platform/sim/calendar/sim_event_store.h"
#include "testing/temp_dir.h"

namespace kestrune::sim {
namespace {

using Kind = AccessAnswer::Kind;

TEST(AccessAnswer, ReadFromTheWorld) {
  EXPECT_EQ(accessStatusFromJson(Json::object()), 3);
  EXPECT_EQ(accessStatusFromJson(Json("not an object")), 3);
  EXPECT_EQ(accessStatusFromJson(Json{{"status", "write_only"}}), 4);
  EXPECT_EQ(accessStatusFromJson(Json{{"status", 7}}), 7);
  EXPECT_EQ(accessStatusFromJson(Json{{"status", "Full"}}), 3);
  EXPECT_EQ(accessAnswerFromJson(Json::object()).kind, Kind::granted);
  AccessAnswer late = accessAnswerFromJson(Json{{"answer", "late"}, {"delay", 1e9}});
  EXPECT_EQ(late.kind, Kind::late);
  EXPECT_EQ(late.delaySeconds, 3600.0);
  EXPECT_EQ(accessAnswerFromJson(Json{{"answer", "never"}}).kind, Kind::never);
  EXPECT_EQ(accessAnswerFromJson(Json{{"answer", 2}}).kind, Kind::granted);  // not a name
}

TEST(AccessAnswer, StatusAfterTheUserAnswers) {
  struct Case {
    int current;
    Kind kind;
    int after;
  };
  const Case cases[] = {
      {0, Kind::granted, 3}, {0, Kind::refused, 2}, {2, Kind::refused, 2}, {4, Kind::refused, 4},
      {4, Kind::late, 3},    {1, Kind::granted, 1}, {2, Kind::granted, 3}, {3, Kind::refused, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(statusAfterAnswer(c.current, AccessAnswer{c.kind, 0}), c.after);
  }
}

// A store whose file another program has spoilt or holds: the answer must
// come back as a failure on the answering thread rather than end the process.
class AccessOverAFailingStore : public ::testing::Test {
 protected:
  void open(Json access, Json extra = Json::object()) {
    Json section{{"store", dir_.file("calendar.sqlite")}, {"access", std::move(access)}};
    section.update(extra);
    context_ = std::make_shared<SimContext>(SimWorld::fromText(Json{{"calendar", section}}.dump()),
                                            ActionLog(dir_.file("actions.jsonl")));
    stores_ = std::make_unique<SimEventStores>(context_);
    store_ = stores_->makeStore();  // opens and seeds the file
  }
  // SQL through a second connection, as another program would run it.
  void otherProgram(const char* sql) {
    if (!other_) {
      ASSERT_EQ(sqlite3_open(dir_.file("calendar.sqlite").c_str(), &other_), SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(other_, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other_);
  }
  struct Completion {
    bool granted;
    std::optional<platform::StoreError> error;
  };
  Completion request() {
    auto answered = std::make_shared<std::promise<Completion>>();
    store_->requestFullAccessToEvents(
        [answered](bool granted, std::optional<platform::StoreError> error) {
          answered->set_value({granted, std::move(error)});
        });
    return answered->get_future().get();
  }
  std::vector<Json> answers() const {
    std::vector<Json> out;
    std::ifstream in(dir_.file("actions.jsonl"));
    for (std::string line; std::getline(in, line);) {
      Json action = Json::parse(line);
      if (action["op"] == "calendar-access-answer") out.push_back(action);
    }
    return out;
  }
  void TearDown() override {
    if (other_) sqlite3_close(other_);
  }

  testing::TempDir dir_{"calendar-access"};
  std::shared_ptr<SimContext> context_;
  std::unique_ptr<SimEventStores> stores_;
  std::unique_ptr<platform::EventStore> store_;
  sqlite3* other_ = nullptr;
};

TEST_F(AccessOverAFailingStore,
       AnUnreadableStoreIsTheAnswersErrorAndTheStatusReadFailsAsThePlatform) {
  open({{"status", "not_determined"}});
  otherProgram("DROP TABLE meta");
  Completion answer = request();
  EXPECT_FALSE(answer.granted);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->localizedDescription.rfind("The calendar store could not be read: ", 0),
            0u)
      << answer.error->localizedDescription;
  auto recorded = answers();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_TRUE(recorded[0]["status"].is_null());
  EXPECT_EQ(recorded[0]["error"], answer.error->localizedDescription);
  // The program's next status read meets the same file: a broken stand-in.
  EXPECT_THROW(stores_->authorizationStatus(platform::EntityType::event), platform::PlatformError);
}

TEST_F(AccessOverAFailingStore, AGrantThatCannotBeKeptIsNoGrant) {
  open({{"status", "not_determined"}}, {{"busyTimeoutMs", 0}});
  otherProgram("BEGIN IMMEDIATE");  // holds the write lock
  Completion answer = request();
  EXPECT_FALSE(answer.granted);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->localizedDescription,
            "The calendar store is busy; try again in a moment.");
  auto recorded = answers();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["status"], 0);
  otherProgram("ROLLBACK");
  EXPECT_EQ(stores_->authorizationStatus(platform::EntityType::event), 0);
  // Once the file is free again the same request takes.
  answer = request();
  EXPECT_TRUE(answer.granted);
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(stores_->authorizationStatus(platform::EntityType::event), 3);
}

TEST_F(AccessOverAFailingStore, SettlingReportsRatherThanThrows) {
  open({{"status", "denied"}});
  auto db = stores_->database();
  AccessSettlement ok = settleAccess(*db, 2, AccessAnswer{AccessAnswer::Kind::refused, 0});
  EXPECT_EQ(ok.status, 2);
  EXPECT_FALSE(ok.error);
  otherProgram("DROP TABLE meta");
  AccessSettlement failed = settleAccess(*db, 2, AccessAnswer{AccessAnswer::Kind::granted, 0});
  EXPECT_EQ(failed.status, std::nullopt);
  EXPECT_TRUE(failed.error);
}

}  // namespace
}  // namespace kestrune::sim
