#include "calendar/chronolet_calendars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calendar/chronolet_text.h"

namespace kestrune::chronolet {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The pieces of `text` between occurrences of `separator`, none empty.
std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t next = text.find(separator, at);
    if (next == std::string_view::npos) next = text.size();
    if (next > at) out.emplace_back(text.substr(at, next - at));
    at = next + 1;
  }
  return out;
}

std::vector<std::string> words(std::string_view normalized) { return splitAt(normalized, ' '); }

std::string sourceKey(const Calendar& calendar) {
  return normalizeName(calendar.sourceTitle.value_or(""));
}

template <typename Keep>
std::vector<Calendar> filtered(const std::vector<Calendar>& calendars, Keep&& keep) {
  std::vector<Calendar> out;
  for (const auto& c : calendars) {
    if (keep(c)) out.push_back(c);
  }
  return out;
}

bool containsAll(const std::vector<std::string>& of, const std::vector<std::string>& in) {
  return std::all_of(of.begin(), of.end(), [&](const std::string& w) {
    return std::find(in.begin(), in.end(), w) != in.end();
  });
}

}  // namespace

std::optional<std::string> hexColor(const std::optional<platform::CalendarColor>& color) {
  if (!color || !color->components || color->components->size() < 3) return std::nullopt;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    double scaled = (*color->components)[static_cast<std::size_t>(i)] * 255.0;
    if (std::isnan(scaled)) return std::nullopt;
    channels[i] = static_cast<int>(std::clamp(std::round(scaled), 0.0, 255.0));
  }
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channels[0], channels[1], channels[2]);
  return std::string(text);
}

const char* calendarTypeName(int type) {
  switch (type) {
    case 0:
      return "local";
    case 1:
      return "caldav";
    case 2:
      return "exchange";
    case 3:
      return "subscription";
    case 4:
      return "birthday";
    default:
      return "other";
  }
}

Json calendarObject(const Calendar& calendar) {
  auto color = hexColor(calendar.color);
  return Json{{"name", calendar.title},
              {"id", calendar.identifier},
              {"writable", calendar.allowsContentModifications},
              {"type", calendarTypeName(calendar.type)},
              {"color", color ? Json(*color) : Json(nullptr)}};
}

std::string normalizeName(std::string_view text) {
  return joined(splitAtWhitespace(composedLowercase(text)));
}

std::optional<std::string> emailLocalPart(std::string_view text) {
  auto pieces = splitAt(text, '@');
  if (pieces.size() == 2 && pieces[1].find('.') != std::string::npos) return pieces[0];
  return std::nullopt;
}

std::optional<std::string> strippingCalendarWord(std::string_view normalizedName) {
  auto list = words(normalizedName);
  if (list.size() < 2) return std::nullopt;
  if (list.front() == "calendar") {
    list.erase(list.begin());
  } else if (list.back() == "calendar") {
    list.pop_back();
  } else {
    return std::nullopt;
  }
  std::string rest = joined(list);
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::vector<Calendar> preferringCalendar(std::vector<Calendar> calendars,
                                         const std::optional<Calendar>& preferred) {
  if (calendars.size() <= 1 || !preferred) return calendars;
  auto it = std::find_if(calendars.begin(), calendars.end(),
                         [&](const Calendar& c) { return c.identifier == preferred->identifier; });
  if (it != calendars.end()) std::rotate(calendars.begin(), it, it + 1);
  return calendars;
}

std::vector<Calendar> matchCalendars(const std::vector<Calendar>& calendars,
                                     std::string_view requested,
                                     const std::optional<Calendar>& preferred) {
  const std::string key = normalizeName(requested);
  if (key.empty() || calendars.empty()) return {};
  auto title = [](const Calendar& c) { return normalizeName(c.title); };

  auto exact = filtered(calendars, [&](const Calendar& c) { return title(c) == key; });
  if (!exact.empty()) return preferringCalendar(std::move(exact), preferred);

  if (auto stripped = strippingCalendarWord(key)) {
    auto found = filtered(calendars, [&](const Calendar& c) { return title(c) == *stripped; });
    if (!found.empty()) return preferringCalendar(std::move(found), preferred);
  }

  auto account = filtered(calendars, [&](const Calendar& c) { return sourceKey(c) == key; });
  if (!account.empty()) return preferringCalendar(std::move(account), preferred);

  const std::string keyLocal = emailLocalPart(key).value_or(key);
  auto local = [](const std::string& t) { return emailLocalPart(t).value_or(t); };
  auto email = filtered(calendars, [&](const Calendar& c) {
    return local(title(c)) == keyLocal || local(sourceKey(c)) == keyLocal;
  });
  if (!email.empty()) return preferringCalendar(std::move(email), preferred);

  if (characterCount(key) < 3) return {};
  const auto keyWords = words(key);
  auto fuzzy = filtered(calendars, [&](const Calendar& c) {
    std::string t = title(c);
    if (characterCount(t) < 3) return false;
    auto titleWords = words(t);
    return containsAll(titleWords, keyWords) || containsAll(keyWords, titleWords);
  });
  std::stable_sort(fuzzy.begin(), fuzzy.end(), [](const Calendar& a, const Calendar& b) {
    return characterCount(a.title) < characterCount(b.title);
  });
  return fuzzy;
}

std::vector<Calendar> writableCalendars(platform::EventStore& store) {
  return filtered(store.calendars(platform::EntityType::event),
                  [](const Calendar& c) { return c.allowsContentModifications; });
}

std::optional<Calendar> defaultWritableCalendar(platform::EventStore& store) {
  if (auto preferred = store.defaultCalendarForNewEvents()) return preferred;
  auto writable = writableCalendars(store);
  if (writable.empty()) return std::nullopt;
  return writable.front();
}

Resolved resolveCalendars(platform::EventStore& store, const std::optional<std::string>& name) {
  auto all = store.calendars(platform::EntityType::event);
  if (!name || normalizeName(*name).empty()) return {std::move(all), false};
  auto matches = matchCalendars(all, *name, std::nullopt);
  if (matches.empty()) return {std::move(all), true};
  return {std::move(matches), false};
}

void sortByStart(std::vector<platform::Event>& events) {
  // Events are large; their places are sorted and each is moved once, or
  // not at all when the store gave them in order already.
  auto before = [](const platform::Event& x, const platform::Event& y) {
    const auto& a = x.startDate;
    const auto& b = y.startDate;
    if (!a || !b) return a && !b;
    return *a < *b;
  };
  if (std::is_sorted(events.begin(), events.end(), before)) return;
  std::vector<std::size_t> order(events.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Events without a start date go last, in the store's order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return before(events[x], events[y]); });
  std::vector<platform::Event> sorted;
  sorted.reserve(events.size());
  for (std::size_t i : order) sorted.push_back(std::move(events[i]));
  events = std::move(sorted);
}

std::vector<platform::Event> fetchEvents(platform::EventStore& store, double start, double end,
                                         const std::optional<std::string>& name) {
  auto calendars = resolveCalendars(store, name).calendars;
  auto events = store.eventsMatching(store.predicateForEvents(start, end, std::move(calendars)));
  sortByStart(events);
  return events;
}

Json calendarTitles(const std::vector<Calendar>& calendars) {
  Json titles = Json::array();
  for (const auto& c : calendars) titles.push_back(c.title);
  return titles;
}

Json listCalendars(platform::EventStore& store) {
  Json list = Json::array();
  for (const auto& c : store.calendars(platform::EntityType::event)) {
    list.push_back(calendarObject(c));
  }
  return Json{{"successful", true},
              {"tool", "list_calendars"},
              {"resultCount", list.size()},
              {"calendars", std::move(list)}};
}

}  // namespace kestrune::chronolet
