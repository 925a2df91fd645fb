// The calendar store stand-in: calendars, events and the access status kept
// in one SQLite file (sim_calendar_database.h), so that what one chronolet
// process saves, the next one reads, with many processes at once.
//
// A save re-reads the stored item inside its write transaction and writes
// only the fields the caller changed since it loaded the event, so that two
// runs changing different fields of one event both keep their change. A
// save or removal of an occurrence checks, inside the same transaction, that
// the occurrence still belongs to its series as loaded; when another run has
// changed the series meanwhile, a change of this and future occurrences is
// refused, and one of this occurrence goes to the occurrence where it now
// lives (detached by the other run) or is refused.
//
// World section "calendar": docs/world.md.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "kestrune/platform/event_store.h"
#include "platform/sim/calendar/access_answer.h"
#include "platform/sim/sim_context.h"

namespace kestrune::sim {

class CalendarDatabase;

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
