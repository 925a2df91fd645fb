#include "platform/sim/calendar/access_answer.h"

#include <algorithm>

#include "kestrune/platform/event_store.h"

namespace kestrune::sim {

namespace authorization = platform::authorization;

int accessStatusFromJson(const Json& access) {
  static const char* const kNames[] = {"not_determined", "restricted", "denied", "full",
                                       "write_only"};
  if (!access.is_object()) return authorization::fullAccess;
  Json value = access.value("status", Json("full"));
  if (auto n = exactInt64(value)) return static_cast<int>(*n);
  if (value.is_string()) {
    for (int i = 0; i < 5; ++i) {
      if (value.get<std::string>() == kNames[i]) return i;
    }
  }
  return authorization::fullAccess;
}

AccessAnswer accessAnswerFromJson(const Json& access) {
  AccessAnswer answer;
  if (!access.is_object()) return answer;
  std::string kind = stringMember(access, "answer").value_or("granted");
  if (kind == "refused") answer.kind = AccessAnswer::Kind::refused;
  if (kind == "late") answer.kind = AccessAnswer::Kind::late;
  if (kind == "never") answer.kind = AccessAnswer::Kind::never;
  if (auto delay = jsonNumber(access.value("delay", Json()))) {
    answer.delaySeconds = std::clamp(*delay, 0.0, 3600.0);
  }
  return answer;
}

int statusAfterAnswer(int current, const AccessAnswer& answer) {
  if (current == authorization::restricted) return current;
  if (answer.kind != AccessAnswer::Kind::refused) return authorization::fullAccess;
  return current == authorization::notDetermined ? authorization::denied : current;
}

}  // namespace kestrune::sim
