#include "platform/sim/calendar/calendar_seed.h"

#include <cstdio>

namespace kestrune::sim {
namespace {

std::optional<std::string> optionalString(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool flag(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int calendarType(const Json& value) {
  static const char* const kNames[] = {"local", "caldav", "exchange", "subscription", "birthday"};
  if (auto n = exactInt64(value)) return static_cast<int>(*n);
  if (value.is_string()) {
    for (int i = 0; i < 5; ++i) {
      if (value.get<std::string>() == kNames[i]) return i;
    }
    return 99;
  }
  return 0;
}

std::optional<double> seedDate(const Json& value, const LocalFields& today) {
  if (auto seconds = jsonNumber(value)) return *seconds;
  if (!value.is_object()) return std::nullopt;
  LocalFields fields = today;
  fields.hour = fields.minute = fields.second = 0;
  if (auto day = exactInt64(value.value("day", Json(0)))) {
    if (*day < -4000000 || *day > 4000000) return std::nullopt;
    fields.day += static_cast<int>(*day);
  }
  if (auto time = optionalString(value, "time")) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(time->c_str(), "%d:%d:%d", &h, &m, &s) >= 2) {
      fields.hour = h;
      fields.minute = m;
      fields.second = s;
    }
  }
  return instantOfLocal(fields);
}

std::vector<platform::Participant> attendeesFromJson(const Json& list) {
  std::vector<platform::Participant> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    out.push_back({optionalString(entry, "name"), optionalString(entry, "url")});
  }
  return out;
}

CalendarSeed calendarFromJson(const Json& spec, std::string (*newId)()) {
  CalendarSeed seed;
  platform::Calendar& c = seed.row.calendar;
  c.identifier = optionalString(spec, "id").value_or(newId());
  c.title = optionalString(spec, "title").value_or("");
  c.type = calendarType(spec.value("type", Json(0)));
  c.sourceTitle = optionalString(spec, "source");
  c.allowsContentModifications = flag(spec, "writable", true);
  seed.row.futureChanges = flag(spec, "futureChanges", true);
  if (auto it = spec.find("color"); it != spec.end()) {
    if (it->is_array()) seed.color = encodeJson(*it).value_or("{}");
    if (it->is_object()) seed.color = "{}";
  }
  seed.isDefault = flag(spec, "default", false);
  return seed;
}

std::optional<EventRow> eventFromJson(const Json& spec, const LocalFields& today,
                                      std::string (*newId)()) {
  auto start = seedDate(spec.value("start", Json()), today);
  if (!start) return std::nullopt;
  EventRow row;
  row.identifier = optionalString(spec, "id").value_or(newId());
  row.externalId = optionalString(spec, "externalId");
  row.calendarId = optionalString(spec, "calendar");
  row.title = optionalString(spec, "title");
  row.allDay = flag(spec, "allDay", false);
  row.start = *start;
  auto end = seedDate(spec.value("end", Json()), today);
  row.end = end ? *end
                : (row.allDay ? addLocalDays(row.start, 1).value_or(row.start + 86400)
                              : row.start + 3600);
  row.location = optionalString(spec, "location");
  row.notes = optionalString(spec, "notes");
  row.url = optionalString(spec, "url");
  row.attendees = attendeesFromJson(spec.value("attendees", Json::array()));
  row.recurrence = recurrenceFromJson(spec.value("recurrence", Json()));
  return row;
}

}  // namespace

Seed seedFromWorld(const Json& section, const LocalFields& today, std::string (*newId)()) {
  Seed seed;
  if (!section.is_object()) return seed;
  for (const auto& spec : section.value("calendars", Json::array())) {
    if (spec.is_object()) seed.calendars.push_back(calendarFromJson(spec, newId));
  }
  for (const auto& spec : section.value("events", Json::array())) {
    if (!spec.is_object()) continue;
    if (auto row = eventFromJson(spec, today, newId)) seed.events.push_back(std::move(*row));
  }
  return seed;
}

}  // namespace kestrune::sim
