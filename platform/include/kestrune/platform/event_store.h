// The calendar store: the user's event calendars and their events, the
// authorization status of the calendar data, and the access request that
// asks the user for it. Every call is synchronous except the access request,
// whose completion arrives on a thread of the store's own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

enum class EntityType : int { event = 0, reminder = 1 };

// Values of the authorization status; other values may appear and are kept.
namespace authorization {
inline constexpr int kNotDetermined = 0;
inline constexpr int kRestricted = 1;
inline constexpr int kDenied = 2;
inline constexpr int kFullAccess = 3;  // "authorized" on older systems
inline constexpr int kWriteOnly = 4;
}  // namespace authorization

// Which occurrences of a recurring event a save or a removal touches.
enum class Span : int { thisEvent = 0, futureEvents = 1 };

// Calendar types as the store numbers them.
namespace calendar_type {
inline constexpr int kLocal = 0;
inline constexpr int kCalDav = 1;
inline constexpr int kExchange = 2;
inline constexpr int kSubscription = 3;
inline constexpr int kBirthday = 4;
}  // namespace calendar_type

struct CalendarColor {
  // The components in the colour's own colour space, alpha last; absent when
  // the colour cannot list them.
  std::optional<std::vector<double>> components;
};

struct Calendar {
  std::string identifier;
  std::string title;
  int type = calendar_type::kLocal;
  bool allowsContentModifications = true;
  std::optional<CalendarColor> color;
  std::optional<std::string> sourceTitle;  // absent: the calendar has no source
};

struct Participant {
  std::optional<std::string> name;
  std::optional<std::string> url;  // absolute string, e.g. "mailto:ann@example.com"
};

// Where a loaded event lives in the store: made and read only by the store
// that handed the event out. Copies share one reference; a default handle
// (a new event) refers to nothing.
class EventHandle {
 public:
  // What a store keeps per handle.
  struct Reference {
    virtual ~Reference() = default;
  };

  EventHandle() = default;
  explicit EventHandle(std::shared_ptr<const Reference> reference)
      : reference_(std::move(reference)) {}

  explicit operator bool() const { return reference_ != nullptr; }
  const Reference* reference() const { return reference_.get(); }

 private:
  std::shared_ptr<const Reference> reference_;
};

// One event, or one occurrence of a recurring event, as loaded. Changing a
// field takes effect at the next save of the event.
struct Event {
  std::optional<std::string> eventIdentifier;
  std::optional<Calendar> calendar;
  std::optional<std::string> title;
  bool allDay = false;
  bool hasRecurrenceRules = false;
  std::optional<std::string> externalIdentifier;
  std::optional<std::string> location;
  std::optional<std::string> url;  // absolute string
  std::optional<std::string> notes;
  std::optional<double> startDate;  // seconds since 1970-01-01T00:00:00Z
  std::optional<double> endDate;
  std::vector<Participant> attendees;
  EventHandle handle;
};

// A failed save or removal, as the store describes it to the user.
struct StoreError {
  std::string localizedDescription;
};

struct EventPredicate {
  double startDate = 0;
  double endDate = 0;
  std::vector<Calendar> calendars;
};

class EventStore {
 public:
  // Called once, on a thread other than the caller's, when the request is
  // settled; the system may also never answer.
  using AccessCompletion = std::function<void(bool granted, std::optional<StoreError> error)>;

  virtual ~EventStore() = default;

  // The request of systems 14.0 and later.
  virtual void requestFullAccessToEvents(AccessCompletion completion) = 0;
  // The request of earlier systems.
  virtual void requestAccess(EntityType type, AccessCompletion completion) = 0;

  // Every calendar of the type, in the store's stable order.
  virtual std::vector<Calendar> calendars(EntityType type) = 0;
  virtual std::optional<Calendar> defaultCalendarForNewEvents() = 0;

  EventPredicate predicateForEvents(double startDate, double endDate,
                                    std::vector<Calendar> calendars) const {
    return EventPredicate{startDate, endDate, std::move(calendars)};
  }
  // The events (occurrences) of the predicate's calendars that overlap its
  // range, in no particular order.
  virtual std::vector<Event> eventsMatching(const EventPredicate& predicate) = 0;
  virtual std::optional<Event> eventWithIdentifier(const std::string& identifier) = 0;

  // A new event of this store, not saved yet.
  virtual Event newEvent() = 0;
  // Saves and commits; on success the event's identifier and handle are
  // those of the stored event.
  virtual std::optional<StoreError> saveEvent(Event& event, Span span) = 0;
  virtual std::optional<StoreError> removeEvent(const Event& event, Span span) = 0;
};

// The store class: its class-level status and new store objects.
class EventStores {
 public:
  virtual ~EventStores() = default;
  // Read afresh on every call.
  virtual int authorizationStatus(EntityType type) = 0;
  virtual std::unique_ptr<EventStore> makeStore() = 0;
};

std::unique_ptr<EventStores> createEventStores(Backend& backend);

}  // namespace kestrune::platform
