// How the simulated user answers calendar access requests, and what the
// answer does to the authorization status.
//
// World section "calendar", key "access": {"status": 0-4 or a name,
// "answer": "granted" | "refused" | "late" | "never", "delay": seconds
// before a late answer}.
#pragma once

#include "kestrune/support/json.h"

namespace kestrune::sim {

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

}  // namespace kestrune::sim
