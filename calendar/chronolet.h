// chronolet: one calendar request per process. The subcommand word and one
// JSON argument object come from the command line; the answer is one JSON
// line on standard output, and the exit status is 0 whatever happened.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/event_store.h"
#include "kestrune/platform/process_info.h"
#include "kestrune/support/json.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::chronolet {

inline constexpr std::size_t kNotesLimit = 2000;

struct Deadlines {
  std::chrono::milliseconds access{12000};          // ensureAccess's wait
  std::chrono::milliseconds accessRequest{120000};  // "request-access"'s wait
};

// Ends a handler with an error object (this program's error reply).
struct Failure {
  std::string code;
  std::optional<std::string> message;
};
[[noreturn]] void fail(std::string code, std::optional<std::string> message);

inline constexpr const char* kAccessDeniedMessage =
    "Kestrune needs Full Calendar access. Enable it under System Settings \u2192 Privacy & "
    "Security \u2192 Calendars \u2192 Kestrune \u2192 Full Access.";

// What every handler is given.
struct Request {
  platform::EventStores& stores;
  platform::EventStore& store;
  const platform::ProcessInfo& processInfo;
  RunLoop& loop;
  Deadlines deadlines;
  Json args;
};

// Returns only when access is full; otherwise fails with
// "calendar_access_denied".
void ensureAccess(Request& request);

// The name of an access status on the running system.
std::string authorizationName(int status, bool atLeastMacOS14);

// The whole run once the arguments after the program name are known: the
// answer object (an error object on failure). Argument bytes that are not
// UTF-8 are read as U+FFFD, as the platform decodes a command line.
Json runChronolet(const std::vector<std::string>& arguments, platform::EventStores& stores,
                  const platform::ProcessInfo& processInfo, RunLoop& loop,
                  Deadlines deadlines = {});

// The answer line, without "\n": the compact object (text that is not UTF-8
// written with U+FFFD), or the bare serialize_failed object when it holds a
// number JSON cannot write.
std::string answerLine(const Json& answer);

}  // namespace kestrune::chronolet
