#include "platform/sim/calendar/sim_event_store.h"

#include "platform/sim/sim_backend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include <unistd.h>

#include "kestrune/support/local_time.h"
#include "platform/sim/calendar/recurrence.h"
#include "platform/sim/calendar/sim_calendar_database.h"

namespace kestrune::sim {
namespace {

using platform::Event;
using platform::Span;
using platform::StoreError;

// Like the real store, a search covers at most four years from its start,
// which also bounds how many occurrences a series can yield.
constexpr double kLongestSearch = 4 * 365.25 * 86400;

const char* const kReadOnly = "This calendar is read-only; its events cannot be changed.";
const char* const kNoCalendar = "No calendar has been set for this event.";
const char* const kGone = "The event no longer exists in the calendar store.";
const char* const kChanged =
    "The recurring event was changed in the meantime. Read the event again and retry.";
const char* const kDatesInverted = "The start date must be before the end date.";
const char* const kOffCalendar = "The event's dates must lie within the years 1 to 9999.";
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

// The world's "calendar" section; one that is not an object counts as empty.
const Json& calendarSection(const SimContext& context) {
  static const Json kEmpty = Json::object();
  const Json& section = context.world.section("calendar");
  return section.is_object() ? section : kEmpty;
}

bool isException(const EventRow& row, double start) {
  return std::any_of(row.exceptions.begin(), row.exceptions.end(),
                     [&](double e) { return std::fabs(e - start) < kSameInstant; });
}

Series seriesOf(const EventRow& row) {
  return Series(row.start, row.end, *row.recurrence, row.allDay);
}

// The index of the occurrence at `original` while it is still one of the
// series (not removed, not detached).
std::optional<long long> liveOccurrence(const EventRow& row, double original) {
  if (!row.recurrence || isException(row, original)) return std::nullopt;
  return seriesOf(row).indexAt(original);
}

bool sameParticipants(const std::vector<platform::Participant>& a,
                      const std::vector<platform::Participant>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.url == y.url;
  });
}

std::optional<std::string> calendarIdOf(const Event& event) {
  if (!event.calendar) return std::nullopt;
  return event.calendar->identifier;
}

// Writes onto `row` the fields of `event` that differ from `loaded` (every
// field when the event was not loaded by this store). The row's dates are
// those of the occurrence the event stands for. A date merged onto the other
// that another run changed meanwhile can leave the end not after the start:
// that end is repaired as update-event repairs one, an hour after the start.
void applyChanges(const Event* loaded, const Event& event, EventRow& row) {
  auto changed = [&](auto field) { return loaded == nullptr || event.*field != loaded->*field; };
  if (loaded == nullptr || calendarIdOf(event) != calendarIdOf(*loaded)) {
    row.calendarId = calendarIdOf(event);
  }
  if (changed(&Event::title)) row.title = event.title;
  if (changed(&Event::allDay)) row.allDay = event.allDay;
  if (changed(&Event::location)) row.location = event.location;
  if (changed(&Event::notes)) row.notes = event.notes;
  if (changed(&Event::url)) row.url = event.url;
  if (loaded == nullptr || !sameParticipants(event.attendees, loaded->attendees)) {
    row.attendees = event.attendees;
  }
  if (changed(&Event::startDate)) row.start = *event.startDate;
  if (changed(&Event::endDate)) row.end = *event.endDate;
  bool asAsked = row.start == event.startDate && row.end == event.endDate;
  if (row.end <= row.start && !asAsked) row.end = row.start + 3600;
}

// The series' own dates and rule as they were when the event was loaded.
bool sameSeries(const EventRow& now, const EventRow& loaded) {
  return now.recurrence == loaded.recurrence && now.start == loaded.start && now.end == loaded.end;
}

// Where a handed-out event lives: its stored item (0: not saved yet) and,
// for an occurrence of a recurring event, the occurrence's original start.
struct HandleKey {
  long long item = 0;
  std::optional<double> occurrence;
  bool operator<(const HandleKey& o) const {
    return std::tie(item, occurrence) < std::tie(o.item, o.occurrence);
  }
};

struct StoredPlace : platform::EventHandle::Reference {
  explicit StoredPlace(HandleKey key) : key(key) {}
  const HandleKey key;
};

platform::EventHandle handleTo(long long item, std::optional<double> occurrence) {
  return platform::EventHandle(std::make_shared<StoredPlace>(HandleKey{item, occurrence}));
}

// A handle this store did not make (or none) refers to no stored item.
HandleKey placeOf(const Event& event) {
  const auto* place = dynamic_cast<const StoredPlace*>(event.handle.reference());
  return place ? place->key : HandleKey{};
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

  // Each read below sees one snapshot of the file: a listing never shows an
  // occurrence twice or not at all because another process detached it
  // between the reads of single events and of series.
  std::vector<Event> eventsMatching(const platform::EventPredicate& predicate) override {
    std::vector<Event> out;
    guarded([&] { db_->read([&] { out = matching(predicate); }); });
    return out;
  }

  std::optional<Event> eventWithIdentifier(const std::string& identifier) override {
    std::optional<Loaded> found;
    guarded([&] { db_->read([&] { found = byIdentifier(identifier); }); });
    if (found) loaded_[placeOf(found->event)] = *found;
    if (!found) return std::nullopt;
    return found->event;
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
  // An event as this store handed it out, with the stored item it came from.
  struct Loaded {
    Event event;
    EventRow row;
    std::optional<EventRow> series;  // of a detached occurrence, as loaded
  };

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
    answerAccessRequest(
        context_, db_,
        accessStatusFromJson(calendarSection(*context_).value("access", Json::object())), answer_,
        std::move(completion));
  }

  std::map<std::string, CalendarRow> calendarMap() {
    std::map<std::string, CalendarRow> out;
    for (auto& row : db_->calendars()) out.emplace(row.calendar.identifier, row);
    return out;
  }

  // Takes the row's texts (a copy of the row when given one).
  static Event toEvent(EventRow row, const std::map<std::string, CalendarRow>& calendars) {
    Event event;
    event.eventIdentifier = std::move(row.identifier);
    if (row.calendarId) {
      if (auto it = calendars.find(*row.calendarId); it != calendars.end()) {
        event.calendar = it->second.calendar;
      }
    }
    event.title = std::move(row.title);
    event.allDay = row.allDay;
    // A detached occurrence is still one of its series, as on the platform.
    event.hasRecurrenceRules = row.recurrence.has_value() || row.detachedFrom.has_value();
    event.externalIdentifier = std::move(row.externalId);
    event.location = std::move(row.location);
    event.url = std::move(row.url);
    event.notes = std::move(row.notes);
    event.startDate = row.start;
    event.endDate = row.end;
    event.attendees = std::move(row.attendees);
    event.handle = handleTo(row.row, std::nullopt);
    return event;
  }

  static Event occurrence(const EventRow& row, const Series& series, double start,
                          const std::map<std::string, CalendarRow>& calendars) {
    Event event = toEvent(row, calendars);
    event.eventIdentifier = occurrenceIdentifier(row, start);
    event.startDate = start;
    event.endDate = series.endOf(start);
    event.handle = handleTo(row.row, start);
    return event;
  }

  std::vector<Event> matching(const platform::EventPredicate& asked) {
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
    db_->forEachSingleOverlapping(predicate.startDate, predicate.endDate, [&](EventRow&& row) {
      if (inWanted(row)) out.push_back(toEvent(std::move(row), calendars));
    });
    for (const auto& row : db_->seriesStartingBefore(predicate.endDate)) {
      if (!inWanted(row) || !row.recurrence) continue;
      Series series = seriesOf(row);
      series.forEach(predicate.startDate, [&](long long, double start) {
        if (start >= predicate.endDate) return false;
        bool overlaps = series.endOf(start) > predicate.startDate || start >= predicate.startDate;
        if (overlaps && !isException(row, start)) {
          out.push_back(occurrence(row, series, start, calendars));
        }
        return true;
      });
    }
    return out;
  }

  // The first occurrence that still exists, or the one whose start (in whole
  // seconds) is given.
  static std::optional<double> findOccurrence(const EventRow& row,
                                              std::optional<long long> second) {
    std::optional<double> found;
    std::optional<double> from;
    if (second) from = static_cast<double>(*second) - 1;
    seriesOf(row).forEach(from, [&](long long, double start) {
      if (second) {
        long long s = static_cast<long long>(std::floor(start));
        if (s > *second) return false;
        if (s != *second) return true;
      }
      if (isException(row, start)) return !second.has_value();
      found = start;
      return false;
    });
    return found;
  }

  std::optional<Loaded> byIdentifier(const std::string& identifier) {
    if (identifier.empty()) return std::nullopt;
    auto calendars = calendarMap();
    if (auto row = db_->rowByIdentifier(identifier)) {
      if (!row->recurrence) {
        std::optional<EventRow> series;
        if (row->detachedFrom) series = db_->rowById(*row->detachedFrom);
        return Loaded{toEvent(*row, calendars), *row, std::move(series)};
      }
      auto first = findOccurrence(*row, std::nullopt);
      if (!first) return std::nullopt;
      return Loaded{occurrence(*row, seriesOf(*row), *first, calendars), *row, std::nullopt};
    }
    auto slash = identifier.rfind('/');
    if (slash == std::string::npos || slash + 1 == identifier.size()) return std::nullopt;
    std::string digits = identifier.substr(slash + 1);
    char* rest = nullptr;
    errno = 0;
    long long second = std::strtoll(digits.c_str(), &rest, 10);
    if (errno != 0 || *rest != '\0' ||
        !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')) {
      return std::nullopt;
    }
    auto row = db_->rowByIdentifier(identifier.substr(0, slash));
    if (!row || !row->recurrence) return std::nullopt;
    auto start = findOccurrence(*row, second);
    if (!start) return std::nullopt;
    return Loaded{occurrence(*row, seriesOf(*row), *start, calendars), *row, std::nullopt};
  }

  const Loaded* loadedFor(const Event& event) const {
    auto it = loaded_.find(placeOf(event));
    return it == loaded_.end() ? nullptr : &it->second;
  }

  std::optional<StoreError> check(const Event& event,
                                  const std::map<std::string, CalendarRow>& calendars) {
    if (!event.calendar) return StoreError{kNoCalendar};
    auto it = calendars.find(event.calendar->identifier);
    if (it == calendars.end()) return StoreError{kNoCalendar};
    if (!it->second.calendar.allowsContentModifications) return StoreError{kReadOnly};
    if (!event.startDate || !event.endDate || !std::isfinite(*event.startDate) ||
        !std::isfinite(*event.endDate)) {
      return StoreError{"The event has no start or end date."};
    }
    if (*event.endDate < *event.startDate) return StoreError{kDatesInverted};
    // Every date the store keeps can be written out in the local calendar.
    if (!localFieldsOf(*event.startDate) || !localFieldsOf(*event.endDate)) {
      return StoreError{kOffCalendar};
    }
    return std::nullopt;
  }

  // Inside the write transaction: everything is read again here.
  std::optional<StoreError> save(Event& event, Span span) {
    auto calendars = calendarMap();
    if (auto error = check(event, calendars)) return error;
    HandleKey place = placeOf(event);
    if (place.item == 0) return insertNew(event);
    auto row = db_->rowById(place.item);
    if (!row) return StoreError{kGone};
    if (inReadOnlyCalendar(*row, calendars)) return StoreError{kReadOnly};
    const Loaded* loaded = loadedFor(event);
    const Event* before = loaded ? &loaded->event : nullptr;
    if (!place.occurrence) {
      if (row->recurrence) return StoreError{kChanged};
      auto series = seriesOfDetached(*row);
      if (span == Span::futureEvents && series) {
        return saveDetachedAndFuture(event, loaded, *row, *series, calendars);
      }
      applyChanges(before, event, *row);
      db_->update(*row);
      return std::nullopt;
    }
    double original = *place.occurrence;
    auto index = liveOccurrence(*row, original);
    if (span == Span::thisEvent) {
      if (index) return detach(event, before, *row, original);
      return saveDetached(event, before, *row, original);
    }
    if (auto refused = refusesFutureChanges(*row, calendars)) return refused;
    if (!index || (loaded && !sameSeries(*row, loaded->row))) return StoreError{kChanged};
    EventRow changed = occurrenceRow(*row, original);
    applyChanges(before, event, changed);
    changeFuture(event, before, *row, original, changed);
    return std::nullopt;
  }

  static std::optional<StoreError> refusesFutureChanges(
      const EventRow& series, const std::map<std::string, CalendarRow>& calendars) {
    auto source = calendars.find(series.calendarId.value_or(""));
    if (source != calendars.end() && !source->second.futureChanges) {
      return StoreError{kNoFutureChanges};
    }
    return std::nullopt;
  }

  // The series a detached occurrence still holds its place in. A file
  // written before detached occurrences followed a split can hold one whose
  // series has ended before its place: that one stands alone.
  std::optional<EventRow> seriesOfDetached(const EventRow& row) {
    if (!row.detachedFrom || !row.originalStart) return std::nullopt;
    auto series = db_->rowById(*row.detachedFrom);
    if (!series || !series->recurrence || !isException(*series, *row.originalStart) ||
        !seriesOf(*series).stepAt(*row.originalStart)) {
      return std::nullopt;
    }
    return series;
  }

  // Whether the series is as it was when the detached occurrence was loaded
  // (another run may have moved or split it since).
  static bool unchangedSince(const EventRow& series, const Loaded* loaded) {
    return !loaded || !loaded->series || sameSeries(series, *loaded->series);
  }

  // "This and future" from a detached occurrence: it takes the change
  // itself, and the series takes it from its place on.
  std::optional<StoreError> saveDetachedAndFuture(
      Event& event, const Loaded* loaded, EventRow& detached, EventRow& series,
      const std::map<std::string, CalendarRow>& calendars) {
    if (auto refused = refusesFutureChanges(series, calendars)) return refused;
    if (!unchangedSince(series, loaded)) return StoreError{kChanged};
    const Event* before = loaded ? &loaded->event : nullptr;
    applyChanges(before, event, detached);
    db_->update(detached);
    Event forSeries = event;
    changeFuture(forSeries, before, series, *detached.originalStart, detached);
    auto now = db_->rowById(detached.row);
    if (now) event.eventIdentifier = now->identifier;
    event.handle = handleTo(detached.row, std::nullopt);
    return std::nullopt;
  }

  std::optional<StoreError> insertNew(Event& event) {
    EventRow row;
    row.identifier = newIdentifier();
    row.externalId = newIdentifier();
    applyChanges(nullptr, event, row);
    event.handle = handleTo(db_->insert(row), std::nullopt);
    event.eventIdentifier = row.identifier;
    event.externalIdentifier = row.externalId;
    return std::nullopt;
  }

  // The occurrence as it stands on its own: the series' fields with the
  // occurrence's dates.
  static EventRow occurrenceRow(const EventRow& series, double original) {
    EventRow single = series;
    single.start = original;
    single.end = seriesOf(series).endOf(original);
    return single;
  }

  std::optional<StoreError> detach(Event& event, const Event* before, EventRow& series,
                                   double original) {
    series.exceptions.push_back(original);
    db_->update(series);
    EventRow single = occurrenceRow(series, original);
    single.identifier = occurrenceIdentifier(series, original);
    // Only a file older than identifiers that follow their places can hold
    // the name already.
    if (db_->rowByIdentifier(single.identifier)) single.identifier = newIdentifier();
    single.recurrence.reset();
    single.exceptions.clear();
    single.detachedFrom = series.row;
    single.originalStart = original;
    applyChanges(before, event, single);
    event.handle = handleTo(db_->insert(single), std::nullopt);
    event.eventIdentifier = single.identifier;
    return std::nullopt;
  }

  // Another run detached the occurrence first: the change goes to it.
  std::optional<StoreError> saveDetached(Event& event, const Event* before, const EventRow& series,
                                         double original) {
    auto single = db_->detachedOccurrence(series.row, original);
    if (!single) return StoreError{kChanged};
    applyChanges(before, event, *single);
    db_->update(*single);
    event.handle = handleTo(single->row, std::nullopt);
    event.eventIdentifier = single->identifier;
    return std::nullopt;
  }

  // Removed and detached occurrences of `old` from `original` on follow
  // their occurrences into `to` (the same series changed, or the part split
  // off from it), step for step in local wall-clock time: an occurrence that
  // moved a week across a change of daylight-saving time keeps its hour, and
  // so does the place a removed or detached one leaves. A place past the
  // reach of the count or until is still one of its step: a move may have
  // taken it there (a monthly 31st moved to the 28th has reached its count
  // sooner), and its reverse brings it back. `shift` is the fallback for a
  // place that lies on no step (a file older than places that follow).
  struct Follow {
    Series from;
    Series to;
    long long offset;  // the step of `from` that is step 0 of `to`
    double shift;
    double place(double original) const {
      auto k = from.stepOfPlace(original);
      if (k && *k >= offset) {
        if (auto there = to.placeOfStep(*k - offset)) return *there;
      }
      return original + shift;
    }
  };

  static std::vector<double> followedExceptions(const EventRow& old, const Follow& follow,
                                                double original) {
    std::vector<double> out;
    for (double e : old.exceptions) {
      if (e >= original - kSameInstant) out.push_back(follow.place(e));
    }
    return out;
  }

  // A limit is a step: the until becomes the instant `to` gives the last
  // step the old until let in, never a distance added to a step (months
  // differ in length, and a step or the until may lie where the clocks
  // change). Steps that did not move keep their until as it was.
  static void followUntil(Recurrence& rule, const Follow& follow) {
    if (!rule.until || follow.from.sameStepsAs(follow.to, follow.offset)) return;
    rule.until = follow.from.untilIn(*rule.until, follow.to, follow.offset)
                     .value_or(*rule.until + follow.shift);
  }

  // A part that starts where its step showed keeps stepping at the series'
  // wall-clock time, also from a step a gap in the clocks showed later; a
  // new start gives the steps its own time, and so does one where a step on
  // a day the month lacks lies. All-day steps are dates.
  static void keepWallClock(Recurrence& rule, const Series& from, long long step, double original,
                            const EventRow& part) {
    rule.firstStep.reset();
    if (part.allDay || std::fabs(part.start - original) >= kSameInstant) return;
    if (!from.startOfStep(step)) return;
    auto fields = from.fieldsOfStep(step);
    if (fields && fields != localFieldsOf(part.start)) rule.firstStep = fields;
  }

  // Detached occurrences of `old` from `original` on move to `now` (the
  // same row or the split-off part) at their followed places, and take the
  // identifiers of those places, so that no live occurrence ever shares one.
  void followDetached(const EventRow& old, const EventRow& now, const Follow& follow,
                      double original) {
    auto rows = db_->detachedRows(old.row, original - kSameInstant);
    // Out of the way first: a new identifier may be an old one of another.
    for (auto& row : rows) {
      row.identifier = newIdentifier();
      db_->update(row);
    }
    for (auto& row : rows) {
      double place = follow.place(*row.originalStart);
      row.detachedFrom = now.row;
      row.originalStart = place;
      row.identifier = occurrenceIdentifier(now, place);
      db_->update(row);
    }
  }

  // The series takes the change from its occurrence at `original` on, and
  // with it the start and end of `changed`, that occurrence as the change
  // leaves it, as on the platform: a detached occurrence's own dates, which
  // need not be those of its place.
  void changeFuture(Event& event, const Event* before, EventRow& series, double original,
                    const EventRow& changed) {
    double shift = changed.start - original;
    const EventRow old = series;
    const Series from = seriesOf(old);
    auto step = from.stepAt(original).value_or(0);
    if (step == 0 && std::fabs(original - series.start) < kSameInstant) {
      // From the first occurrence on: the whole series changes.
      applyChanges(before, event, series);
      series.start = changed.start;
      series.end = changed.end;
      if (std::fabs(series.start - old.start) >= kSameInstant) series.recurrence->firstStep.reset();
      Follow follow{from, seriesOf(series), 0, shift};
      series.exceptions = followedExceptions(old, follow, -INFINITY);
      followUntil(*series.recurrence, follow);
      db_->update(series);
      followDetached(old, series, follow, -INFINITY);
      event.handle = handleTo(series.row, series.start);
      event.eventIdentifier = occurrenceIdentifier(series, series.start);
      return;
    }
    EventRow rest = occurrenceRow(series, original);
    rest.identifier = newIdentifier();
    rest.externalId = newIdentifier();
    applyChanges(before, event, rest);
    rest.start = changed.start;
    rest.end = changed.end;
    keepWallClock(*rest.recurrence, from, step, original, rest);
    Follow follow{from, seriesOf(rest), step, shift};
    rest.exceptions = followedExceptions(old, follow, original);
    if (rest.recurrence->count) *rest.recurrence->count -= from.indexOfStep(step);
    followUntil(*rest.recurrence, follow);
    endBefore(series, original);
    db_->update(series);
    rest.row = db_->insert(rest);
    followDetached(old, rest, follow, original);
    event.handle = handleTo(rest.row, rest.start);
    event.eventIdentifier = occurrenceIdentifier(rest, rest.start);
    event.externalIdentifier = rest.externalId;
  }

  std::optional<StoreError> remove(const Event& event, Span span) {
    HandleKey place = placeOf(event);
    if (place.item == 0) return StoreError{kGone};
    auto row = db_->rowById(place.item);
    if (!row) return StoreError{kGone};
    if (inReadOnlyCalendar(*row, calendarMap())) return StoreError{kReadOnly};
    const Loaded* loaded = loadedFor(event);
    if (!place.occurrence) {
      if (row->recurrence) return StoreError{kChanged};
      auto series = seriesOfDetached(*row);
      if (span == Span::thisEvent || !series) {
        // The place it leaves in its series stays empty.
        db_->remove(row->row);
        return std::nullopt;
      }
      if (!unchangedSince(*series, loaded)) return StoreError{kChanged};
      removeFuture(*series, *row->originalStart);
      return std::nullopt;
    }
    double original = *place.occurrence;
    auto index = liveOccurrence(*row, original);
    if (span == Span::thisEvent) {
      if (index) {
        row->exceptions.push_back(original);
        db_->update(*row);
      } else if (auto single = db_->detachedOccurrence(row->row, original)) {
        db_->remove(single->row);
      } else {
        return StoreError{kGone};
      }
      return std::nullopt;
    }
    if (!index || (loaded && !sameSeries(*row, loaded->row))) return StoreError{kChanged};
    removeFuture(*row, original);
    return std::nullopt;
  }

  // The occurrences from `original` on, detached ones included.
  void removeFuture(EventRow& series, double original) {
    if (std::fabs(original - series.start) < kSameInstant) {
      db_->removeDetached(series.row, -INFINITY);
      db_->remove(series.row);
      return;
    }
    endBefore(series, original);
    db_->update(series);
    db_->removeDetached(series.row, original - kSameInstant);
  }

  // The series ends just before `original`. The places from there on leave
  // it: kept, a later move that carries them by their distance alone (where
  // the series' own steps keep their wall clock and a day the zone skips
  // counts) could lay one on a step the series still has.
  static void endBefore(EventRow& series, double original) {
    series.recurrence->until = original - 2 * kSameInstant;
    series.recurrence->count.reset();
    std::erase_if(series.exceptions, [&](double e) { return e >= original - kSameInstant; });
  }

  std::shared_ptr<SimContext> context_;
  std::shared_ptr<CalendarDatabase> db_;
  AccessAnswer answer_;
  std::map<HandleKey, Loaded> loaded_;
};

SimEventStores::SimEventStores(std::shared_ptr<SimContext> context) : context_(std::move(context)) {
  Json access = calendarSection(*context_).value("access", Json::object());
  worldStatus_ = accessStatusFromJson(access);
  answer_ = accessAnswerFromJson(access);
}

SimEventStores::~SimEventStores() = default;

std::string SimEventStores::storePath(const Json& section) {
  if (auto it = section.find("store");
      it != section.end() && it->is_string() && !it->get<std::string>().empty()) {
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
    const Json& section = calendarSection(*context_);
    try {
      database_ = CalendarDatabase::open(storePath(section), section, context_->log);
    } catch (const DatabaseError& e) {
      storeUnavailable(e);
    }
  }
  return database_;
}

int SimEventStores::authorizationStatus(platform::EntityType) {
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
