#include "sim_event_store.h"

#include "sim_backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <unistd.h>

#include "kestrune/support/local_time.h"
#include "sim_calendar_database.h"

namespace kestrune::sim {
namespace {

using platform::Event;
using platform::Span;
using platform::StoreError;

// An occurrence's original start identifies it; sums of doubles may differ
// in the last bits, so comparisons allow a millisecond.
constexpr double kSameInstant = 1e-3;
// No walk over a series goes on for ever, whatever its rule.
constexpr long long kMaxSteps = 200000;
constexpr double kLongestSearch = 4 * 365.25 * 86400;

const char* const kReadOnly = "This calendar is read-only; its events cannot be changed.";
const char* const kNoCalendar = "No calendar has been set for this event.";
const char* const kGone = "The event no longer exists in the calendar store.";
const char* const kDatesInverted = "The start date must be before the end date.";
const char* const kNoFutureChanges =
    "This calendar does not support changing future events of a recurring event.";

[[noreturn]] void storeUnavailable(const std::exception& e) {
  throw platform::PlatformError(std::string("calendar store: ") + e.what());
}

// Runs a read; a store file that cannot be read is a platform failure, as an
// unreadable world file is (the stand-in is broken, not the program).
template <typename F>
auto guarded(F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const DatabaseError& e) {
    storeUnavailable(e);
  }
}

int statusFromJson(const Json& value) {
  static const char* const kNames[] = {"not_determined", "restricted", "denied", "full",
                                       "write_only"};
  if (auto n = exactInt64(value)) return static_cast<int>(*n);
  if (value.is_string()) {
    for (int i = 0; i < 5; ++i) {
      if (value.get<std::string>() == kNames[i]) return i;
    }
  }
  return platform::authorization::fullAccess;
}

AccessAnswer answerFromJson(const Json& access) {
  AccessAnswer answer;
  std::string kind = access.value("answer", std::string("granted"));
  if (kind == "refused") answer.kind = AccessAnswer::Kind::refused;
  if (kind == "late") answer.kind = AccessAnswer::Kind::late;
  if (kind == "never") answer.kind = AccessAnswer::Kind::never;
  if (auto delay = jsonNumber(access.value("delay", Json()))) {
    answer.delaySeconds = std::clamp(*delay, 0.0, 3600.0);
  }
  return answer;
}

// Walks the occurrences of a series in order, calling visit(index, start)
// for each one that exists (exceptions included; the caller decides), until
// visit returns false or the series ends. `from` lets a walk skip occurrences
// that end before it, when the series has no count to keep.
template <typename Visit>
void walkSeries(const EventRow& row, std::optional<double> from, Visit&& visit) {
  const Recurrence& rule = *row.recurrence;
  long long daysPerStep = 0, monthsPerStep = 0, maxDays = 0;
  switch (rule.frequency) {
    case Recurrence::Frequency::daily: daysPerStep = 1; maxDays = 1; break;
    case Recurrence::Frequency::weekly: daysPerStep = 7; maxDays = 7; break;
    case Recurrence::Frequency::monthly: monthsPerStep = 1; maxDays = 31; break;
    case Recurrence::Frequency::yearly: monthsPerStep = 12; maxDays = 366; break;
  }
  double duration = row.end - row.start;
  long long step = 0;
  if (from && !rule.count) {
    // Each step is at most this long, so occurrence k starts no later than
    // start + k * longest: everything before k0 ends before `from`.
    double longest = static_cast<double>(rule.interval * maxDays) * 86400.0 + 3600.0;
    double k0 = std::floor((*from - duration - row.start) / longest) - 1;
    if (k0 > 0) step = static_cast<long long>(std::min(k0, 1e15));
  }
  long long index = 0;
  for (long long steps = 0; steps < kMaxSteps; ++steps, ++step) {
    long long k = step * rule.interval;
    std::optional<double> start = daysPerStep ? addLocalDays(row.start, k * daysPerStep)
                                              : addLocalMonths(row.start, k * monthsPerStep);
    if (!start) {
      if (!localFieldsOf(row.start) || k > 4000000) return;  // off the calendar
      continue;                                              // no such day this month
    }
    if (rule.until && *start > *rule.until + kSameInstant) return;
    if (rule.count && index >= *rule.count) return;
    if (!visit(index, *start)) return;
    ++index;
  }
}

bool isException(const EventRow& row, double start) {
  return std::any_of(row.exceptions.begin(), row.exceptions.end(),
                     [&](double e) { return std::fabs(e - start) < kSameInstant; });
}

std::string occurrenceIdentifier(const EventRow& row, double start) {
  return row.identifier + "/" + std::to_string(static_cast<long long>(std::floor(start)));
}

}  // namespace

class SimEventStore : public platform::EventStore {
 public:
  SimEventStore(std::shared_ptr<SimContext> context, std::shared_ptr<CalendarDatabase> db,
                AccessAnswer answer)
      : context_(std::move(context)), db_(std::move(db)), answer_(answer) {}

  void requestFullAccessToEvents(AccessCompletion completion) override {
    request("full-access", std::move(completion));
  }
  void requestAccess(platform::EntityType type, AccessCompletion completion) override {
    request(type == platform::EntityType::event ? "event" : "reminder", std::move(completion));
  }

  std::vector<platform::Calendar> calendars(platform::EntityType type) override {
    std::vector<platform::Calendar> out;
    if (type != platform::EntityType::event) return out;
    for (auto& row : guarded([&] { return db_->calendars(); })) out.push_back(row.calendar);
    return out;
  }

  std::optional<platform::Calendar> defaultCalendarForNewEvents() override {
    auto id = guarded([&] { return db_->defaultCalendarId(); });
    if (!id) return std::nullopt;
    for (auto& row : guarded([&] { return db_->calendars(); })) {
      if (row.calendar.identifier == *id) return row.calendar;
    }
    return std::nullopt;
  }

  std::vector<Event> eventsMatching(const platform::EventPredicate& predicate) override {
    return guarded([&] { return matching(predicate); });
  }

  std::optional<Event> eventWithIdentifier(const std::string& identifier) override {
    return guarded([&] { return byIdentifier(identifier); });
  }

  Event newEvent() override { return Event{}; }

  std::optional<StoreError> saveEvent(Event& event, Span span) override {
    auto error = db_->write([&] { return save(event, span); });
    recordChange("calendar-save-event", event, span, error);
    return error;
  }

  std::optional<StoreError> removeEvent(const Event& event, Span span) override {
    auto error = db_->write([&] { return remove(event, span); });
    recordChange("calendar-remove-event", event, span, error);
    return error;
  }

 private:
  void recordChange(const char* op, const Event& event, Span span,
                    const std::optional<StoreError>& error) {
    context_->log.record({{"op", op},
                          {"id", event.eventIdentifier.value_or("")},
                          {"span", static_cast<int>(span)},
                          {"ok", !error},
                          {"error", error ? Json(error->localizedDescription) : Json(nullptr)}});
  }

  // An event cannot be changed or taken out of a calendar that is read-only.
  static bool inReadOnlyCalendar(const EventRow& row,
                                 const std::map<std::string, CalendarRow>& calendars) {
    if (!row.calendarId) return false;
    auto it = calendars.find(*row.calendarId);
    return it != calendars.end() && !it->second.calendar.allowsContentModifications;
  }

  void request(const char* api, AccessCompletion completion) {
    context_->log.record({{"op", "calendar-access-request"}, {"api", api}});
    if (answer_.kind == AccessAnswer::Kind::never) return;
    auto db = db_;
    auto context = context_;
    AccessAnswer answer = answer_;
    // The system answers on a thread of its own, like the real completion.
    std::thread([db, context, answer, completion = std::move(completion)] {
      if (answer.kind == AccessAnswer::Kind::late) {
        std::this_thread::sleep_for(std::chrono::duration<double>(answer.delaySeconds));
      }
      int status = settle(*db, *context, answer);
      context->log.record({{"op", "calendar-access-answer"}, {"status", status}});
      completion(status == platform::authorization::fullAccess, std::nullopt);
    }).detach();
  }

  // The user's answer changes the status; a restricted one cannot change.
  static int settle(CalendarDatabase& db, SimContext& context, const AccessAnswer& answer) {
    int current = db.storedAuthorization().value_or(
        statusFromJson(context.world.section("calendar").value("access", Json::object())
                           .value("status", Json("full"))));
    int next = current;
    if (current != platform::authorization::restricted) {
      if (answer.kind == AccessAnswer::Kind::refused) {
        if (current == platform::authorization::notDetermined) next = platform::authorization::denied;
      } else {
        next = platform::authorization::fullAccess;
      }
    }
    if (next != current) db.storeAuthorization(next);
    return next;
  }

  std::map<std::string, CalendarRow> calendarMap() {
    std::map<std::string, CalendarRow> out;
    for (auto& row : db_->calendars()) out.emplace(row.calendar.identifier, row);
    return out;
  }

  Event toEvent(const EventRow& row, const std::map<std::string, CalendarRow>& calendars) {
    Event event;
    event.eventIdentifier = row.identifier;
    if (row.calendarId) {
      if (auto it = calendars.find(*row.calendarId); it != calendars.end()) {
        event.calendar = it->second.calendar;
      }
    }
    event.title = row.title;
    event.allDay = row.allDay;
    event.hasRecurrenceRules = row.recurrence.has_value();
    event.externalIdentifier = row.externalId;
    event.location = row.location;
    event.url = row.url;
    event.notes = row.notes;
    event.startDate = row.start;
    event.endDate = row.end;
    event.attendees = row.attendees;
    event.handle.item = row.row;
    return event;
  }

  Event occurrence(const EventRow& row, double start,
                   const std::map<std::string, CalendarRow>& calendars) {
    Event event = toEvent(row, calendars);
    event.eventIdentifier = occurrenceIdentifier(row, start);
    event.startDate = start;
    event.endDate = start + (row.end - row.start);
    event.handle.occurrence = start;
    return event;
  }

  std::vector<Event> matching(const platform::EventPredicate& asked) {
    // Like the real store, a search covers at most four years from its
    // start, which also bounds how many occurrences a series can yield.
    platform::EventPredicate predicate = asked;
    predicate.endDate = std::min(predicate.endDate, predicate.startDate + kLongestSearch);
    std::map<std::string, bool> wanted;
    for (const auto& c : predicate.calendars) wanted[c.identifier] = true;
    auto calendars = calendarMap();
    auto inWanted = [&](const EventRow& row) {
      return row.calendarId && wanted.count(*row.calendarId) > 0;
    };
    std::vector<Event> out;
    if (wanted.empty()) return out;
    for (const auto& row : db_->singlesOverlapping(predicate.startDate, predicate.endDate)) {
      if (inWanted(row)) out.push_back(toEvent(row, calendars));
    }
    for (const auto& row : db_->seriesStartingBefore(predicate.endDate)) {
      if (!inWanted(row) || !row.recurrence) continue;
      double duration = row.end - row.start;
      walkSeries(row, predicate.startDate, [&](long long, double start) {
        if (start >= predicate.endDate) return false;
        bool overlaps = start + duration > predicate.startDate || start >= predicate.startDate;
        if (overlaps && !isException(row, start)) out.push_back(occurrence(row, start, calendars));
        return true;
      });
    }
    return out;
  }

  // The first occurrence that still exists, or the one whose start (in whole
  // seconds) is given.
  std::optional<double> findOccurrence(const EventRow& row, std::optional<long long> second) {
    std::optional<double> found;
    std::optional<double> from;
    if (second) from = static_cast<double>(*second) - 1;
    walkSeries(row, from, [&](long long, double start) {
      if (second) {
        long long s = static_cast<long long>(std::floor(start));
        if (s > *second) return false;
        if (s != *second) return true;
      }
      if (isException(row, start)) return second.has_value() ? false : true;
      found = start;
      return false;
    });
    return found;
  }

  std::optional<Event> byIdentifier(const std::string& identifier) {
    if (identifier.empty()) return std::nullopt;
    auto calendars = calendarMap();
    if (auto row = db_->rowByIdentifier(identifier)) {
      if (!row->recurrence) return toEvent(*row, calendars);
      auto first = findOccurrence(*row, std::nullopt);
      if (!first) return std::nullopt;
      return occurrence(*row, *first, calendars);
    }
    auto slash = identifier.rfind('/');
    if (slash == std::string::npos || slash + 1 == identifier.size()) return std::nullopt;
    std::string digits = identifier.substr(slash + 1);
    char* rest = nullptr;
    errno = 0;
    long long second = std::strtoll(digits.c_str(), &rest, 10);
    if (errno != 0 || *rest != '\0' || !(std::isdigit(static_cast<unsigned char>(digits[0])) ||
                                         digits[0] == '-')) {
      return std::nullopt;
    }
    auto row = db_->rowByIdentifier(identifier.substr(0, slash));
    if (!row || !row->recurrence) return std::nullopt;
    auto start = findOccurrence(*row, second);
    if (!start) return std::nullopt;
    return occurrence(*row, *start, calendars);
  }

  // The fields a caller may have changed, written onto a stored row.
  static void apply(const Event& event, EventRow& row) {
    row.calendarId = event.calendar ? std::optional<std::string>(event.calendar->identifier)
                                    : std::nullopt;
    row.title = event.title;
    row.allDay = event.allDay;
    row.location = event.location;
    row.notes = event.notes;
    row.url = event.url;
    row.attendees = event.attendees;
    row.start = *event.startDate;
    row.end = *event.endDate;
  }

  std::optional<StoreError> check(const Event& event,
                                  const std::map<std::string, CalendarRow>& calendars,
                                  const CalendarRow** target) {
    if (!event.calendar) return StoreError{kNoCalendar};
    auto it = calendars.find(event.calendar->identifier);
    if (it == calendars.end()) return StoreError{kNoCalendar};
    if (!it->second.calendar.allowsContentModifications) return StoreError{kReadOnly};
    if (!event.startDate || !event.endDate || !std::isfinite(*event.startDate) ||
        !std::isfinite(*event.endDate)) {
      return StoreError{"The event has no start or end date."};
    }
    if (*event.endDate < *event.startDate) return StoreError{kDatesInverted};
    *target = &it->second;
    return std::nullopt;
  }

  std::optional<StoreError> save(Event& event, Span span) {
    auto calendars = calendarMap();
    const CalendarRow* target = nullptr;
    if (auto error = check(event, calendars, &target)) return error;
    if (event.handle.item == 0) return insertNew(event);
    auto row = db_->rowById(event.handle.item);
    if (!row) return StoreError{kGone};
    if (inReadOnlyCalendar(*row, calendars)) return StoreError{kReadOnly};
    if (!row->recurrence || !event.handle.occurrence) {
      apply(event, *row);
      db_->update(*row);
      return std::nullopt;
    }
    double original = *event.handle.occurrence;
    if (isException(*row, original)) return StoreError{kGone};
    if (span == Span::thisEvent) return detach(event, *row, original);
    auto source = calendars.find(row->calendarId.value_or(""));
    if (source != calendars.end() && !source->second.futureChanges) {
      return StoreError{kNoFutureChanges};
    }
    return changeFuture(event, *row, original);
  }

  std::optional<StoreError> insertNew(Event& event) {
    EventRow row;
    row.identifier = newIdentifier();
    row.externalId = newIdentifier();
    apply(event, row);
    event.handle.item = db_->insert(row);
    event.eventIdentifier = row.identifier;
    event.externalIdentifier = row.externalId;
    return std::nullopt;
  }

  std::optional<StoreError> detach(Event& event, EventRow& series, double original) {
    series.exceptions.push_back(original);
    db_->update(series);
    EventRow single = series;
    single.identifier = occurrenceIdentifier(series, original);
    single.recurrence.reset();
    single.exceptions.clear();
    single.detachedFrom = series.row;
    single.originalStart = original;
    apply(event, single);
    event.handle = {db_->insert(single), std::nullopt};
    event.eventIdentifier = single.identifier;
    event.hasRecurrenceRules = false;
    return std::nullopt;
  }

  std::optional<StoreError> changeFuture(Event& event, EventRow& series, double original) {
    double shift = *event.startDate - original;
    if (original <= series.start + kSameInstant) {
      // From the first occurrence on: the whole series changes.
      apply(event, series);
      for (double& e : series.exceptions) e += shift;
      db_->update(series);
      event.handle.occurrence = series.start;
      event.eventIdentifier = occurrenceIdentifier(series, series.start);
      return std::nullopt;
    }
    long long before = 0;
    walkSeries(series, std::nullopt, [&](long long index, double start) {
      if (start >= original - kSameInstant) return false;
      before = index + 1;
      return true;
    });
    EventRow rest = series;
    rest.identifier = newIdentifier();
    rest.externalId = newIdentifier();
    rest.exceptions.clear();
    for (double e : series.exceptions) {
      if (e >= original - kSameInstant) rest.exceptions.push_back(e + shift);
    }
    if (rest.recurrence->count) *rest.recurrence->count -= before;
    if (rest.recurrence->until) *rest.recurrence->until += shift;
    apply(event, rest);
    series.recurrence->until = original - 2 * kSameInstant;
    series.recurrence->count.reset();
    db_->update(series);
    long long item = db_->insert(rest);
    event.handle = {item, rest.start};
    event.eventIdentifier = occurrenceIdentifier(rest, rest.start);
    event.externalIdentifier = rest.externalId;
    return std::nullopt;
  }

  std::optional<StoreError> remove(const Event& event, Span span) {
    if (event.handle.item == 0) return StoreError{kGone};
    auto row = db_->rowById(event.handle.item);
    if (!row) return StoreError{kGone};
    if (inReadOnlyCalendar(*row, calendarMap())) return StoreError{kReadOnly};
    if (!row->recurrence || !event.handle.occurrence) {
      db_->remove(row->row);
      return std::nullopt;
    }
    double original = *event.handle.occurrence;
    if (isException(*row, original)) return StoreError{kGone};
    if (span == Span::thisEvent) {
      row->exceptions.push_back(original);
      db_->update(*row);
    } else if (original <= row->start + kSameInstant) {
      db_->removeDetached(row->row, -INFINITY);
      db_->remove(row->row);
    } else {
      row->recurrence->until = original - 2 * kSameInstant;
      row->recurrence->count.reset();
      db_->update(*row);
      db_->removeDetached(row->row, original - kSameInstant);
    }
    return std::nullopt;
  }

  std::shared_ptr<SimContext> context_;
  std::shared_ptr<CalendarDatabase> db_;
  AccessAnswer answer_;
};

SimEventStores::SimEventStores(std::shared_ptr<SimContext> context)
    : context_(std::move(context)) {
  const Json& access = context_->world.section("calendar").value("access", Json::object());
  worldStatus_ = statusFromJson(access.is_object() ? access.value("status", Json("full"))
                                                   : Json("full"));
  answer_ = answerFromJson(access.is_object() ? access : Json::object());
}

SimEventStores::~SimEventStores() = default;

std::string SimEventStores::storePath(const Json& section) {
  if (auto it = section.find("store"); it != section.end() && it->is_string() &&
                                       !it->get<std::string>().empty()) {
    return it->get<std::string>();
  }
  std::string dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/kestrune-sim";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune-sim-" + std::to_string(getuid());
  }
  std::error_code ignored;  // a directory that cannot be made shows when the file is opened
  std::filesystem::create_directories(dir, ignored);
  return dir + "/calendar.sqlite";
}

std::shared_ptr<CalendarDatabase> SimEventStores::database() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!database_) {
    const Json& section = context_->world.section("calendar");
    try {
      database_ = CalendarDatabase::open(storePath(section), section, context_->log);
    } catch (const DatabaseError& e) {
      storeUnavailable(e);
    }
  }
  return database_;
}

int SimEventStores::authorizationStatus(platform::EntityType type) {
  auto db = database();
  return guarded([&] { return db->storedAuthorization(); }).value_or(worldStatus_);
}

std::unique_ptr<platform::EventStore> SimEventStores::makeStore() {
  return std::make_unique<SimEventStore>(context_, database(), answer_);
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<EventStores> createEventStores(Backend& backend) {
  return std::make_unique<sim::SimEventStores>(sim::SimBackend::of(backend).context());
}

}  // namespace kestrune::platform
