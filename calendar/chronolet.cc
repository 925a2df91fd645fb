#include "calendar/chronolet.h"

#include <atomic>
#include <memory>
#include <semaphore>

#include "calendar/chronolet_args.h"
#include "calendar/chronolet_calendars.h"
#include "calendar/chronolet_events.h"
#include "calendar/chronolet_text.h"

namespace kestrune::chronolet {
namespace {

using platform::authorization::kFullAccess;

bool atLeast14(const platform::ProcessInfo& info) {
  return info.isOperatingSystemAtLeast({14, 0, 0});
}

int eventStatus(Request& request) {
  return request.stores.authorizationStatus(platform::EntityType::event);
}

// Asks the given store for access with the request of the running system.
void askForAccess(Request& request, platform::EventStore& store,
                  platform::EventStore::AccessCompletion completion) {
  if (atLeast14(request.processInfo)) {
    store.requestFullAccessToEvents(std::move(completion));
  } else {
    store.requestAccess(platform::EntityType::event, std::move(completion));
  }
}

Json reportAccess(Request& request) {
  std::string name = authorizationName(eventStatus(request), atLeast14(request.processInfo));
  bool hasFull = eventStatus(request) == kFullAccess;
  return Json{{"successful", true}, {"access", name}, {"has_full_access", hasFull}};
}

Json requestAccess(Request& request) {
  if (eventStatus(request) != kFullAccess) {
    // A store of its own, kept until the process ends.
    static std::unique_ptr<platform::EventStore> asking;
    asking = request.stores.makeStore();
    auto done = std::make_shared<std::atomic<bool>>(false);
    askForAccess(request, *asking, [done](bool, std::optional<platform::StoreError>) {
      done->store(true, std::memory_order_release);
    });
    pollWithRunLoop(
        request.loop, [&] { return done->load(std::memory_order_acquire); },
        request.deadlines.accessRequest, std::chrono::milliseconds(100));
  }
  return reportAccess(request);
}

using Handler = Json (*)(Request&);

struct Subcommand {
  const char* word;
  Handler handler;
};

const Subcommand kSubcommands[] = {
    {"access", reportAccess},
    {"request-access", requestAccess},
    {"list-calendars",
     [](Request& r) {
       ensureAccess(r);
       return listCalendars(r.store);
     }},
    {"list-events", listEvents},
    {"search-events", searchEvents},
    {"get-event", getEvent},
    {"create-event", createEvent},
    {"update-event", updateEvent},
    {"delete-event", deleteEvent},
};

Json errorObject(const Failure& failure) {
  Json error{{"successful", false}, {"error", failure.code}};
  if (failure.message) error["message"] = *failure.message;
  return error;
}

}  // namespace

void fail(std::string code, std::optional<std::string> message) {
  throw Failure{std::move(code), std::move(message)};
}

std::string authorizationName(int status, bool atLeastMacOS14) {
  if (!atLeastMacOS14) return status == kFullAccess ? "full" : "denied";
  switch (status) {
    case 0:
      return "not_determined";
    case 1:
      return "restricted";
    case 2:
      return "denied";
    case 3:
      return "full";
    case 4:
      return "write_only";
    default:
      return "other";
  }
}

void ensureAccess(Request& request) {
  if (eventStatus(request) == kFullAccess) return;
  // The completion may come after the wait has given up; the semaphore lives
  // as long as the completion does.
  auto answered = std::make_shared<std::counting_semaphore<>>(0);
  askForAccess(request, request.store,
               [answered](bool, std::optional<platform::StoreError>) { answered->release(); });
  (void)answered->try_acquire_for(request.deadlines.access);
  if (eventStatus(request) != kFullAccess) fail("calendar_access_denied", kAccessDeniedMessage);
}

Json runChronolet(const std::vector<std::string>& rawArguments, platform::EventStores& stores,
                  const platform::ProcessInfo& processInfo, RunLoop& loop, Deadlines deadlines) {
  // The platform hands a program its arguments as text: bytes that are not
  // UTF-8 become U+FFFD.
  std::vector<std::string> arguments;
  for (const auto& raw : rawArguments) arguments.push_back(withReplacementCharacters(raw));
  std::string subcommand = arguments.empty() ? "" : arguments[0];
  Json args = parseArgs(arguments);
  auto store = stores.makeStore();
  Request request{stores, *store, processInfo, loop, deadlines, std::move(args)};
  try {
    for (const auto& entry : kSubcommands) {
      if (subcommand == entry.word) return entry.handler(request);
    }
    fail("unknown_command", "Unknown subcommand: " + subcommand);
  } catch (const Failure& failure) {
    return errorObject(failure);
  }
}

std::string answerLine(const Json& answer) {
  const char* failed = R"({"error":"serialize_failed"})";
  if (!allNumbersFinite(answer)) return failed;
  // Text from the store that another program wrote may not be UTF-8; the
  // platform's strings never are, so it is written as U+FFFD.
  try {
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    return failed;
  }
}

}  // namespace kestrune::chronolet
