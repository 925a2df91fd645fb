#include "platform/sim/calendar/access_answer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sim/calendar/sim_calendar_database.h"
#include "platform/sim/sim_context.h"

namespace kestrune::sim {

namespace authorization = platform::authorization;

int accessStatusFromJson(const Json& access) {
  static const char* const kNames[] = {"not_determined", "restricted", "denied", "full",
                                       "write_only"};
  if (!access.is_object()) return authorization::kFullAccess;
  Json value = access.value("status", Json("full"));
  if (auto n = exactInt64(value)) return static_cast<int>(*n);
  if (value.is_string()) {
    for (int i = 0; i < 5; ++i) {
      if (value.get<std::string>() == kNames[i]) return i;
    }
  }
  return authorization::kFullAccess;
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
  if (current == authorization::kRestricted) return current;
  if (answer.kind != AccessAnswer::Kind::refused) return authorization::kFullAccess;
  return current == authorization::kNotDetermined ? authorization::kDenied : current;
}

AccessSettlement settleAccess(CalendarDatabase& db, int worldStatus, const AccessAnswer& answer) {
  int current = worldStatus;
  try {
    current = db.storedAuthorization().value_or(worldStatus);
  } catch (const DatabaseError& e) {
    return {std::nullopt,
            platform::StoreError{std::string("The calendar store could not be read: ") + e.what() +
                                 "."}};
  }
  int status = statusAfterAnswer(current, answer);
  if (status != current) {
    if (auto error = db.storeAuthorization(status)) return {current, std::move(error)};
  }
  return {status, std::nullopt};
}

void answerAccessRequest(std::shared_ptr<SimContext> context, std::shared_ptr<CalendarDatabase> db,
                         int worldStatus, AccessAnswer answer,
                         platform::EventStore::AccessCompletion completion) {
  if (answer.kind == AccessAnswer::Kind::never) return;
  std::thread([context = std::move(context), db = std::move(db), worldStatus, answer,
               completion = std::move(completion)] {
    if (answer.kind == AccessAnswer::Kind::late) {
      std::this_thread::sleep_for(std::chrono::duration<double>(answer.delaySeconds));
    }
    AccessSettlement settled = settleAccess(*db, worldStatus, answer);
    Json record{{"op", "calendar-access-answer"},
                {"status", settled.status ? Json(*settled.status) : Json(nullptr)}};
    if (settled.error) record["error"] = settled.error->localizedDescription;
    context->log.record(std::move(record));
    completion(!settled.error && settled.status == authorization::kFullAccess, settled.error);
  }).detach();
}

}  // namespace kestrune::sim
