// The calendar store stand-in: calendars, events and the access status kept
// in one SQLite file, so that what one chronolet process saves, the next one
// reads. Several processes may use the file at once: every change is one
// immediate transaction in write-ahead-log mode, with a busy time-out.
//
// World section "calendar" (docs/world.md):
//   store      path of the store file (default: under $XDG_DATA_HOME or $TMPDIR)
//   access     {"status": 0-4 or a name, "answer": "granted" | "refused" |
//               "late" | "never", "delay": seconds before a late answer}
//   calendars  [{"id", "title", "type", "color", "source", "writable",
//                "default", "futureChanges"}]    seeded once, into a new file
//   events     [{"id", "externalId", "calendar", "title", "start", "end",
//                "allDay", "location", "notes", "url", "attendees",
//                "recurrence"}]                  seeded once, into a new file
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "kestrune/platform/event_store.h"
#include "sim_context.h"

namespace kestrune::sim {

class CalendarDatabase;

struct AccessAnswer {
  enum class Kind { granted, refused, late, never };
  Kind kind = Kind::granted;
  double delaySeconds = 15.0;  // a late answer comes after the 12 s wait gave up
};

class SimEventStores : public platform::EventStores {
 public:
  explicit SimEventStores(std::shared_ptr<SimContext> context);
  ~SimEventStores() override;

  int authorizationStatus(platform::EntityType type) override;
  std::unique_ptr<platform::EventStore> makeStore() override;

  // The store file in use (opened, and seeded when new, on first need).
  std::shared_ptr<CalendarDatabase> database();
  static std::string storePath(const Json& section);

 private:
  std::shared_ptr<SimContext> context_;
  std::mutex lock_;
  std::shared_ptr<CalendarDatabase> database_;
  int worldStatus_;
  AccessAnswer answer_;
};

}  // namespace kestrune::sim
