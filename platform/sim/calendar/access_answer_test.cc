#include "platform/sim/calendar/access_answer.h"

#include <gtest/gtest.h>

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
      {0, Kind::granted, 3}, {0, Kind::refused, 2}, {2, Kind::refused, 2},
      {4, Kind::refused, 4}, {4, Kind::late, 3},    {1, Kind::granted, 1},
      {2, Kind::granted, 3}, {3, Kind::refused, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(statusAfterAnswer(c.current, AccessAnswer{c.kind, 0}), c.after);
  }
}

}  // namespace
}  // namespace kestrune::sim
