#include "calendar/chronolet_events.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "calendar/chronolet_args.h"
#include "calendar/chronolet_calendars.h"
#include "calendar/chronolet_text.h"
#include "kestrune/support/local_time.h"

namespace kestrune::chronolet {
namespace {

using platform::Event;
using platform::Span;

const char* const kNotFound = "No event with that id. Re-read the event to get a current id.";

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// The store keeps no date it cannot write out; a date another program put
// there beyond the calendar is written as the calendar's first or last
// second in the local zone (zones lie at most 14 hours from UTC).
std::optional<std::string> isoString(const std::optional<double>& date) {
  if (!date) return std::nullopt;
  std::string text = isoLocalString(*date);
  constexpr double kFirst = -62135596800.0;  // 0001-01-01T00:00:00Z
  constexpr double kLast = 253402300799.0;   // 9999-12-31T23:59:59Z
  constexpr double kWidestOffset = 14 * 3600;
  bool early = *date < 0 || std::isnan(*date);
  for (double edge : {0.0, kWidestOffset}) {
    if (!text.empty()) break;
    text = isoLocalString(early ? kFirst + edge : kLast - edge);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> meetingLink(const Event& event) {
  for (const auto* text : {&event.url, &event.notes, &event.location}) {
    if (!present(*text)) continue;
    if (auto link = findMeetingLink(**text)) return link;
  }
  return std::nullopt;
}

bool isUrlByte(unsigned char c) {
  return std::isalnum(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

std::optional<Event> lookUp(platform::EventStore& store, const std::string& id) {
  return store.eventWithIdentifier(id);
}

void addCalendarFallback(Json& answer, const std::string& name,
                         const std::vector<platform::Calendar>& writable) {
  answer["calendar_fallback"] = true;
  answer["requested_calendar"] = name;
  answer["available_calendars"] = calendarTitles(writable);
}

Json eventList(const std::vector<Event>& events, std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(eventDict(events[i]));
  return list;
}

bool lowercaseContains(const std::optional<std::string>& field, const std::string& query) {
  return composedLowercase(field.value_or("")).find(query) != std::string::npos;
}

}  // namespace

std::optional<std::string> parseUrl(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        return std::nullopt;
      }
      i += 2;
    } else if (!isUrlByte(c)) {
      return std::nullopt;
    }
  }
  return text;
}

Json attendeeList(const Event& event) {
  Json list = Json::array();
  for (const auto& p : event.attendees) {
    Json entry = Json::object();
    if (present(p.name)) entry["name"] = *p.name;
    if (p.url && p.url->size() > 7 && strncasecmp(p.url->c_str(), "mailto:", 7) == 0) {
      entry["email"] = p.url->substr(7);
    }
    if (!entry.empty()) list.push_back(std::move(entry));
  }
  return list;
}

Json eventDict(const Event& event) {
  Json out{{"id", event.eventIdentifier.value_or("")},
           {"calendar", event.calendar ? event.calendar->title : std::string()},
           {"title", event.title.value_or("")},
           {"all_day", event.allDay},
           {"recurring", event.hasRecurrenceRules}};
  if (event.externalIdentifier) out["external_id"] = *event.externalIdentifier;
  if (present(event.location)) out["location"] = *event.location;
  if (present(event.url)) out["url"] = *event.url;
  if (present(event.notes)) out["notes"] = std::string(firstCharacters(*event.notes, kNotesLimit));
  if (auto start = isoString(event.startDate)) out["start_at"] = *start;
  if (auto end = isoString(event.endDate)) out["end_at"] = *end;
  if (auto link = meetingLink(event)) out["meeting_link"] = *link;
  Json attendees = attendeeList(event);
  if (!attendees.empty()) out["attendees"] = std::move(attendees);
  return out;
}

Json listEvents(Request& request) {
  ensureAccess(request);
  auto start = dateArg(request.args, "start");
  auto end = dateArg(request.args, "end");
  if (!start || !end) fail("bad_args", "list-events needs start and end epoch seconds.");
  auto limit = limitArg(request.args, "limit", 25);
  auto name = stringArg(request.args, "calendar");
  auto resolved = resolveCalendars(request.store, name);
  auto events = request.store.eventsMatching(
      request.store.predicateForEvents(*start, *end, resolved.calendars));
  sortByStart(events);
  std::size_t kept = std::min<std::size_t>(events.size(), static_cast<std::uint64_t>(limit));
  Json answer{{"successful", true},
              {"tool", "list_events"},
              {"calendar", name ? Json(*name) : Json(nullptr)},
              {"resultCount", kept},
              {"events", eventList(events, kept)}};
  if (resolved.unmatched) {
    answer["calendar_unmatched"] = true;
    answer["requested_calendar"] = *name;
    answer["available_calendars"] =
        calendarTitles(request.store.calendars(platform::EntityType::event));
  }
  return answer;
}

Json searchEvents(Request& request) {
  ensureAccess(request);
  auto query = stringArg(request.args, "query");
  if (!query) fail("bad_args", "search-events needs a query.");
  auto start = dateArg(request.args, "start");
  auto end = dateArg(request.args, "end");
  if (!start || !end) fail("bad_args", "search-events needs start and end epoch seconds.");
  auto limit = static_cast<std::uint64_t>(limitArg(request.args, "limit", 20));
  const std::string q = composedLowercase(*query);
  auto all = fetchEvents(request.store, *start, *end, std::nullopt);
  std::vector<Event> found;
  for (const auto& event : all) {
    if (found.size() >= limit) break;
    if (lowercaseContains(event.title, q) || lowercaseContains(event.location, q) ||
        lowercaseContains(event.notes, q)) {
      found.push_back(event);
    }
  }
  return Json{{"successful", true},
              {"tool", "search_events"},
              {"query", *query},
              {"scannedCount", all.size()},
              {"resultCount", found.size()},
              {"events", eventList(found, found.size())}};
}

Json getEvent(Request& request) {
  ensureAccess(request);
  auto id = stringArg(request.args, "id");
  if (!id) fail("bad_args", "get-event needs id.");
  auto event = lookUp(request.store, *id);
  if (!event) return Json{{"successful", true}, {"found", false}};
  return Json{{"successful", true}, {"found", true}, {"event", eventDict(*event)}};
}

Json createEvent(Request& request) {
  ensureAccess(request);
  const Json& args = request.args;
  auto title = stringArg(args, "title");
  if (!title) fail("bad_args", "create-event needs a title.");
  auto start = dateArg(args, "start");
  if (!start) fail("bad_args", "create-event needs a start.");
  Event event = request.store.newEvent();
  event.title = *title;
  event.startDate = *start;
  event.allDay = boolArg(args, "all_day").value_or(false);
  if (auto end = dateArg(args, "end")) {
    event.endDate = *end;
  } else if (event.allDay) {
    // The next calendar day at the same clock time: 23 or 25 hours across a
    // change of daylight-saving time.
    event.endDate = addLocalDays(*start, 1).value_or(*start + 86400);
  } else {
    event.endDate = *start + 3600;
  }
  if (auto location = stringArg(args, "location")) event.location = *location;
  if (auto notes = stringArg(args, "notes")) event.notes = *notes;
  if (auto url = stringArg(args, "url")) {
    if (auto parsed = parseUrl(*url)) event.url = *parsed;
  }
  Json extra = Json::object();
  auto name = stringArg(args, "calendar");
  std::vector<platform::Calendar> matches;
  if (name) {
    matches = matchCalendars(writableCalendars(request.store), *name,
                             request.store.defaultCalendarForNewEvents());
  }
  if (!matches.empty()) {
    event.calendar = matches.front();
  } else {
    auto fallback = defaultWritableCalendar(request.store);
    if (!fallback) fail("no_writable_calendar", "No writable calendar is available.");
    event.calendar = *fallback;
    if (name) addCalendarFallback(extra, *name, writableCalendars(request.store));
  }
  if (auto error = request.store.saveEvent(event, Span::thisEvent)) {
    fail("save_failed", error->localizedDescription);
  }
  Json answer{{"successful", true},
              {"tool", "create_event"},
              {"id", event.eventIdentifier.value_or("")},
              {"event", eventDict(event)}};
  answer.update(extra);
  return answer;
}

Json updateEvent(Request& request) {
  ensureAccess(request);
  const Json& args = request.args;
  auto id = stringArg(args, "id");
  if (!id) fail("bad_args", "update-event needs id.");
  auto found = lookUp(request.store, *id);
  if (!found) fail("not_found", kNotFound);
  Event event = *found;
  if (auto title = stringArg(args, "title")) event.title = *title;
  if (auto start = dateArg(args, "start")) event.startDate = *start;
  if (auto end = dateArg(args, "end")) event.endDate = *end;
  if (event.startDate && (!event.endDate || *event.endDate <= *event.startDate)) {
    event.endDate = *event.startDate + 3600;
  }
  if (auto location = stringArg(args, "location")) event.location = *location;
  if (auto notes = stringArg(args, "notes")) event.notes = *notes;
  if (auto allDay = boolArg(args, "all_day")) event.allDay = *allDay;
  Json extra = Json::object();
  if (auto name = stringArg(args, "calendar")) {
    auto writable = writableCalendars(request.store);
    auto matches = matchCalendars(writable, *name, request.store.defaultCalendarForNewEvents());
    if (!matches.empty()) {
      event.calendar = matches.front();
    } else {
      addCalendarFallback(extra, *name, writable);
    }
  }
  Span span = spanArg(args);
  auto error = request.store.saveEvent(event, span);
  if (error && span == Span::futureEvents) error = request.store.saveEvent(event, Span::thisEvent);
  if (error) fail("save_failed", error->localizedDescription);
  Json answer{{"successful", true},
              {"tool", "update_event"},
              {"id", event.eventIdentifier.value_or("")},
              {"event", eventDict(event)}};
  answer.update(extra);
  return answer;
}

Json deleteEvent(Request& request) {
  ensureAccess(request);
  auto id = stringArg(request.args, "id");
  if (!id) fail("bad_args", "delete-event needs id.");
  auto event = lookUp(request.store, *id);
  if (!event) fail("not_found", kNotFound);
  std::string title = present(event->title) ? *event->title : "event";
  std::string calendarTitle = event->calendar ? event->calendar->title : "";
  if (auto error = request.store.removeEvent(*event, spanArg(request.args))) {
    fail("delete_failed", error->localizedDescription);
  }
  return Json{{"successful", true},
              {"tool", "delete_event"},
              {"id", *id},
              {"title", title},
              {"calendar", calendarTitle}};
}

}  // namespace kestrune::chronolet
