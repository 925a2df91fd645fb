// How the simulated user answers calendar access requests, and what the
// answer does to the authorization status.
//
// World section "calendar", key "access": {"status": 0-4 or a name,
// "answer": "granted" | "refused" | "late" | "never", "delay": seconds
// before a late answer}.
#pragma once

#include <memory>
#include <optional>

#include "kestrune/platform/event_store.h"
#include "kestrune/support/json.h"

namespace kestrune::sim {

class CalendarDatabase;
struct SimContext;

struct AccessAnswer {
  enum class Kind { granted, refused, late, never };
  Kind kind = Kind::granted;
  double delaySeconds = 15.0;  // a late answer comes after the 12 s wait gave up
};

// The world's "access" object; anything missing takes its default (full
// access, granted).
int accessStatusFromJson(const Json& access);
AccessAnswer accessAnswerFromJson(const Json& access);

// The status once the user has answered: a grant gives full access, a
// refusal turns "not determined" into "denied", and a restricted status
// cannot change.
int statusAfterAnswer(int current, const AccessAnswer& answer);

struct AccessSettlement {
  std::optional<int> status;  // absent: the store could not be read
  std::optional<platform::StoreError> error;
};

// Applies the answer to the status kept in the store (the world's
// `worldStatus` until an answer has been kept). A store that cannot be read
// or written leaves the status as it was and comes back as the error: this
// runs on the answering thread, where an exception would end the process.
AccessSettlement settleAccess(CalendarDatabase& db, int worldStatus, const AccessAnswer& answer);

// Answers one request on a thread of its own, as the system does: after the
// answer's delay, settles it, records "calendar-access-answer" and calls the
// completion once (granted only with full access, the store's error when it
// failed). A "never" answer is never settled.
void answerAccessRequest(std::shared_ptr<SimContext> context, std::shared_ptr<CalendarDatabase> db,
                         int worldStatus, AccessAnswer answer,
                         platform::EventStore::AccessCompletion completion);

}  // namespace kestrune::sim
