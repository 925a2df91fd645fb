// chronolet as the host runs it: the real binary on a store file, its one
// answer line, its exit status and what it did to the calendar store.
#include <gtest/gtest.h>

#include "calendar/calendar_world.h"

namespace kestrune::chronolet_test {
namespace {

const char* const kDenied =
    "Kestrune needs Full Calendar access. Enable it under System Settings \u2192 Privacy & "
    "Security \u2192 Calendars \u2192 Kestrune \u2192 Full Access.";

Json range(double start, double end, Json extra = Json::object()) {
  Json args{{"start", start}, {"end", end}};
  args.update(extra);
  return args;
}

Json week(Json extra = Json::object()) { return range(kMonday, kMonday + 7 * kDay, extra); }

std::vector<std::string> titles(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& e : answer.value("events", Json::array())) out.push_back(e.value("title", ""));
  return out;
}

// Work (default) and Home in one account, a read-only subscription, and a
// few events in the first week of 2026.
CalendarWorld officeWorld() {
  CalendarWorld world;
  world
      .calendar(
          calendarSpec("work", "Work",
                       {{"source", "iCloud"}, {"default", true}, {"color", {0.2, 0.4, 0.6, 1.0}}}))
      .calendar(calendarSpec("home", "Home", {{"source", "iCloud"}}))
      .calendar(
          calendarSpec("hol", "Holidays",
                       {{"writable", false}, {"type", 3}, {"source", "Subscribed Calendars"}}))
      .event(eventSpec("a", "work", "Design review", kMonday + 9 * kHour,
                       {{"location", "Room 1"}, {"notes", "Agenda at https://docs.example.com/x"}}))
      .event(eventSpec("b", "home", "Dentist", kMonday + 8 * kHour))
      .event(eventSpec("c", "hol", "Epiphany", kMonday + kDay, {{"allDay", true}}))
      .event(eventSpec("r", "work", "Weekly sync", kMonday + 11 * kHour,
                       {{"recurrence", {{"frequency", "weekly"}, {"count", 4}}}}));
  return world;
}

// --- Command line, answer line and access ---------------------------------

TEST(ChronoletCommandLine, UnknownOrMissingSubcommands) {
  CalendarWorld world = officeWorld();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "Unknown subcommand: "},
      {{"Access"}, "Unknown subcommand: Access"},
      {{"ACCESS", "{}"}, "Unknown subcommand: ACCESS"},
      {{"list_events"}, "Unknown subcommand: list_events"},
      {{""}, "Unknown subcommand: "},
      {{"list-events "}, "Unknown subcommand: list-events "},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Json answer = world.run(args).answer;
    EXPECT_EQ(answer,
              (Json{{"successful", false}, {"error", "unknown_command"}, {"message", message}}));
  }
}

TEST(ChronoletCommandLine, AccessIgnoresItsArgumentAndLaterOnes) {
  CalendarWorld world = officeWorld();
  for (std::vector<std::string> args : {std::vector<std::string>{"access"},
                                        {"access", "not json"},
                                        {"access", "[1]"},
                                        {"access", R"({"x":1})", "extra", "more"}}) {
    EXPECT_EQ(world.run(args).answer,
              (Json{{"successful", true}, {"access", "full"}, {"has_full_access", true}}));
  }
}

TEST(ChronoletCommandLine, ArgumentThatIsNotAnObjectIsEmpty) {
  CalendarWorld world = officeWorld();
  for (std::string arg : {"[1,2]", "17", "\"text\"", "{not json", "", "{\"start\":1} trailing"}) {
    SCOPED_TRACE(arg);
    Json answer = world.run({"list-events", arg}).answer;
    EXPECT_EQ(answer["error"], "bad_args");
    EXPECT_EQ(answer["message"], "list-events needs start and end epoch seconds.");
  }
  // Arguments after the second are not read.
  Json answer = world.run({"list-events", week().dump(), "{\"limit\":1}"}).answer;
  EXPECT_EQ(answer["resultCount"], 4);
}

TEST(ChronoletAccess, NamesByStatusAndSystemVersion) {
  struct Case {
    Json status;
    const char* before14;
    const char* from14;
  };
  const Case cases[] = {{0, "denied", "not_determined"}, {1, "denied", "restricted"},
                        {2, "denied", "denied"},         {3, "full", "full"},
                        {4, "denied", "write_only"},     {9, "denied", "other"}};
  for (const auto& c : cases) {
    for (const char* version : {"13.6.1", "14.0", "15.2"}) {
      SCOPED_TRACE(c.status.dump() + " on " + version);
      CalendarWorld world;
      world.access({{"status", c.status}, {"answer", "never"}}).osVersion(version);
      auto run = world.run({"access"});
      bool modern = std::string(version) != "13.6.1";
      EXPECT_EQ(run.answer, (Json{{"successful", true},
                                  {"access", modern ? c.from14 : c.before14},
                                  {"has_full_access", c.status == 3}}));
      EXPECT_TRUE(actionsNamed(run.result, "calendar-access-request").empty());
    }
  }
}

TEST(ChronoletAccess, RequestAccessAsksTheWayOfTheSystemAndReportsTheAnswer) {
  struct Case {
    const char* version;
    const char* answer;
    const char* api;
    const char* reported;
  };
  const Case cases[] = {{"14.1", "granted", "full-access", "full"},
                        {"13.5", "granted", "event", "full"},
                        {"14.1", "refused", "full-access", "denied"},
                        {"15.0", "late", "full-access", "full"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.answer);
    CalendarWorld world = officeWorld();
    world.access({{"status", "not_determined"}, {"answer", c.answer}, {"delay", 0.3}})
        .osVersion(c.version);
    auto run = world.run({"request-access"});
    EXPECT_EQ(run.answer["successful"], true);
    EXPECT_EQ(run.answer["access"], c.reported);
    auto requests = actionsNamed(run.result, "calendar-access-request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["api"], c.api);
    // The user's answer stays with the store for the next process.
    EXPECT_EQ(world.run({"access"}).answer["access"], c.reported);
  }
}

TEST(ChronoletAccess, RequestAccessWithFullAccessAsksNothing) {
  CalendarWorld world = officeWorld();
  auto run = world.run({"request-access", "{}"});
  EXPECT_EQ(run.answer["access"], "full");
  EXPECT_TRUE(actionsNamed(run.result, "calendar-access-request").empty());
}

TEST(ChronoletAccess, EveryDataCommandChecksAccessFirst) {
  const std::vector<std::string> commands = {"list-calendars", "list-events",  "search-events",
                                             "get-event",      "create-event", "update-event",
                                             "delete-event"};
  for (const char* status : {"denied", "restricted", "write_only", "not_determined"}) {
    CalendarWorld world = officeWorld();
    world.access({{"status", status}, {"answer", "refused"}});
    for (const auto& command : commands) {
      SCOPED_TRACE(command + " " + status);
      // No arguments at all: access is refused before they are looked at.
      auto run = world.run({command});
      EXPECT_EQ(
          run.answer,
          (Json{{"successful", false}, {"error", "calendar_access_denied"}, {"message", kDenied}}));
      EXPECT_EQ(actionsNamed(run.result, "calendar-access-request").size(), 1u);
    }
  }
}

TEST(ChronoletAccess, AGrantInsideTheWaitLetsTheCommandRun) {
  for (const char* status : {"denied", "not_determined", "write_only"}) {
    CalendarWorld world = officeWorld();
    world.access({{"status", status}, {"answer", "late"}, {"delay", 0.4}});
    auto run = world.run({"list-calendars"});
    EXPECT_EQ(run.answer["successful"], true) << status;
    EXPECT_EQ(actionsNamed(run.result, "calendar-access-request").size(), 1u);
  }
}

TEST(ChronoletAccess, AnUnansweredRequestGivesUpAfterTwelveSeconds) {
  CalendarWorld world = officeWorld();
  world.access({{"status", "not_determined"}, {"answer", "never"}});
  auto begin = std::chrono::steady_clock::now();
  // The run is stopped after 30 s, far short of the 120 s of "request-access"'s
  // wait: only a program that gives up at its own deadline answers.
  auto run = world.run({"list-calendars"}, std::chrono::milliseconds(30000));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.answer["error"], "calendar_access_denied");
  EXPECT_GE(waited, 11.5);
}

// --- Argument rules -------------------------------------------------------

TEST(ChronoletArguments, DateReaders) {
  CalendarWorld world = officeWorld();
  struct Case {
    Json start;
    bool accepted;
  };
  const double s = kMonday;
  const Case cases[] = {
      {s, true},
      {Json(1.7675712e9), true},
      {"1767571200", true},
      {"1.7675712e9", true},
      {"1767571200.5", true},
      {"-5", true},
      {"", false},
      {" 1767571200", false},
      {"1767571200 ", false},
      {"\t1", false},
      {"12abc", false},
      {"abc", false},
      {nullptr, false},
      {true, false},
      {Json::array(), false},
      {Json::object(), false},
      {"inf", false},
      {"nan", false},
      {1e300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start.dump());
    Json answer = world.answer("list-events", {{"start", c.start}, {"end", s + 7 * kDay}});
    if (c.accepted) {
      EXPECT_EQ(answer["successful"], true);
    } else {
      EXPECT_EQ(answer["error"], "bad_args");
    }
  }
  // The same instant written three ways.
  for (Json start : {Json(s), Json(1.7675712e9), Json("1767571200"), Json("17675712e2")}) {
    Json created = world.answer("create-event", {{"title", "Same"}, {"start", start}});
    EXPECT_EQ(created["event"]["start_at"], "2026-01-05T00:00:00Z") << start.dump();
  }
}

TEST(ChronoletArguments, LimitRule) {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}));
  for (int i = 0; i < 30; ++i) {
    world.event(
        eventSpec("e" + std::to_string(i), "w", "Event " + std::to_string(i), kMonday + i * kHour));
  }
  struct Case {
    Json limit;
    int listed;
    int searched;
  };
  const Case cases[] = {{nullptr, 25, 20},
                        {0, 1, 1},
                        {-7, 1, 1},
                        {3, 3, 3},
                        {3.0, 3, 3},
                        {2.5, 25, 20},
                        {"3", 25, 20},
                        {true, 25, 20},
                        {1e3, 30, 30},
                        {Json(9223372036854775807LL), 30, 30},
                        {Json(18446744073709551615ULL), 25, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    Json args = week();
    if (!c.limit.is_null()) args["limit"] = c.limit;
    EXPECT_EQ(world.answer("list-events", args)["resultCount"], c.listed);
    args["query"] = "event";
    Json searched = world.answer("search-events", args);
    EXPECT_EQ(searched["resultCount"], c.searched);
    EXPECT_EQ(searched["scannedCount"], 30);
  }
}

TEST(ChronoletArguments, StringsAreTakenAsTheyCome) {
  CalendarWorld world = officeWorld();
  EXPECT_EQ(world.answer("get-event", {{"id", ""}})["message"], "get-event needs id.");
  EXPECT_EQ(world.answer("get-event", {{"id", 7}})["message"], "get-event needs id.");
  Json created = world.answer("create-event", {{"title", "   "}, {"start", kMonday}});
  EXPECT_EQ(created["event"]["title"], "   ");
  EXPECT_EQ(world.answer("create-event", {{"title", ""}, {"start", kMonday}})["message"],
            "create-event needs a title.");
}

// --- Error rows -------------------------------------------------------------

TEST(ChronoletErrors, MissingArgumentsInTableOrder) {
  CalendarWorld world = officeWorld();
  struct Case {
    const char* command;
    Json args;
    const char* message;
  };
  const Case cases[] = {
      {"list-events", Json::object(), "list-events needs start and end epoch seconds."},
      {"list-events", {{"start", 1}}, "list-events needs start and end epoch seconds."},
      {"list-events", {{"end", 1}}, "list-events needs start and end epoch seconds."},
      {"search-events", {{"start", 1}, {"end", 2}}, "search-events needs a query."},
      {"search-events", Json::object(), "search-events needs a query."},
      {"search-events",
       {{"query", "x"}, {"start", 1}},
       "search-events needs start and end epoch seconds."},
      {"get-event", Json::object(), "get-event needs id."},
      {"create-event", {{"start", 1}}, "create-event needs a title."},
      {"create-event", Json::object(), "create-event needs a title."},
      {"create-event", {{"title", "T"}, {"start", "soon"}}, "create-event needs a start."},
      {"update-event", {{"title", "T"}}, "update-event needs id."},
      {"delete-event", {{"span", "this"}}, "delete-event needs id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(world.answer(c.command, c.args),
              (Json{{"successful", false}, {"error", "bad_args"}, {"message", c.message}}));
  }
}

TEST(ChronoletErrors, StoreRefusalsAndMissingEvents) {
  CalendarWorld world = officeWorld();
  const char* gone = "No event with that id. Re-read the event to get a current id.";
  for (const char* command : {"update-event", "delete-event"}) {
    EXPECT_EQ(world.answer(command, {{"id", "nope"}}),
              (Json{{"successful", false}, {"error", "not_found"}, {"message", gone}}));
  }
  Json updated = world.answer("update-event", {{"id", "c"}, {"title", "Mine now"}});
  EXPECT_EQ(updated["error"], "save_failed");
  EXPECT_FALSE(updated.value("message", "").empty());
  Json removed = world.answer("delete-event", {{"id", "c"}});
  EXPECT_EQ(removed["error"], "delete_failed");
  EXPECT_FALSE(removed.value("message", "").empty());
  EXPECT_EQ(world.answer("get-event", {{"id", "c"}})["event"]["title"], "Epiphany");
  // An end before the start is the store's to refuse.
  Json inverted = world.answer("create-event",
                               {{"title", "Backwards"}, {"start", kMonday}, {"end", kMonday - 60}});
  EXPECT_EQ(inverted["error"], "save_failed");
}

TEST(ChronoletErrors, NoWritableCalendar) {
  CalendarWorld world;
  world.calendar(calendarSpec("hol", "Holidays", {{"writable", false}}));
  EXPECT_EQ(world.answer("create-event", {{"title", "T"}, {"start", kMonday}}),
            (Json{{"successful", false},
                  {"error", "no_writable_calendar"},
                  {"message", "No writable calendar is available."}}));
  // A read-only default calendar is still taken; the store then refuses.
  CalendarWorld readOnlyDefault;
  readOnlyDefault.calendar(
      calendarSpec("hol", "Holidays", {{"writable", false}, {"default", true}}));
  EXPECT_EQ(readOnlyDefault.answer("create-event", {{"title", "T"}, {"start", kMonday}})["error"],
            "save_failed");
}

// --- Calendars --------------------------------------------------------------

TEST(ChronoletCalendars, ListsEveryCalendarWithItsRecord) {
  CalendarWorld world = officeWorld();
  world
      .calendar(
          calendarSpec("bd", "Birthdays", {{"type", 4}, {"writable", false}, {"color", {0.5}}}))
      .calendar(calendarSpec("x", "Odd", {{"type", 17}, {"color", {1.2, -0.1, 0.5, 1}}}))
      .calendar(calendarSpec("y", "Plain", {{"type", "caldav"}, {"color", Json::object()}}));
  Json answer = world.answer("list-calendars", Json::object());
  EXPECT_EQ(answer["tool"], "list_calendars");
  EXPECT_EQ(answer["resultCount"], 6);
  EXPECT_EQ(answer["calendars"][0], (Json{{"name", "Work"},
                                          {"id", "work"},
                                          {"writable", true},
                                          {"type", "local"},
                                          {"color", "#336699"}}));
  EXPECT_EQ(answer["calendars"][2]["type"], "subscription");
  EXPECT_EQ(answer["calendars"][2]["writable"], false);
  EXPECT_TRUE(answer["calendars"][2]["color"].is_null());
  EXPECT_EQ(answer["calendars"][3]["type"], "birthday");
  EXPECT_TRUE(answer["calendars"][3]["color"].is_null());
  EXPECT_EQ(answer["calendars"][4]["type"], "other");
  EXPECT_EQ(answer["calendars"][4]["color"], "#FF0080");
  EXPECT_EQ(answer["calendars"][5]["type"], "caldav");
  EXPECT_TRUE(answer["calendars"][5]["color"].is_null());

  CalendarWorld empty;
  EXPECT_EQ(empty.answer("list-calendars", Json::object()), (Json{{"successful", true},
                                                                  {"tool", "list_calendars"},
                                                                  {"resultCount", 0},
                                                                  {"calendars", Json::array()}}));
}

TEST(ChronoletCalendars, ListEventsByCalendarName) {
  CalendarWorld world = officeWorld();
  world.calendar(calendarSpec("work2", "Work", {{"source", "Exchange"}}))
      .event(eventSpec("w2", "work2", "Other work", kMonday + 7 * kHour));
  struct Case {
    Json name;
    std::vector<std::string> titles;
    bool unmatched;
  };
  const Case cases[] = {
      {" WORK ", {"Other work", "Design review", "Weekly sync"}, false},
      {"work calendar", {"Other work", "Design review", "Weekly sync"}, false},
      {"icloud", {"Dentist", "Design review", "Weekly sync"}, false},
      {"   ", {"Other work", "Dentist", "Design review", "Weekly sync", "Epiphany"}, false},
      {"Gym", {"Other work", "Dentist", "Design review", "Weekly sync", "Epiphany"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.dump());
    Json answer =
        world.answer("list-events", range(kMonday, kMonday + 2 * kDay, {{"calendar", c.name}}));
    EXPECT_EQ(answer["calendar"], c.name);
    EXPECT_EQ(titles(answer), c.titles);
    EXPECT_EQ(answer.contains("calendar_unmatched"), c.unmatched);
    if (c.unmatched) {
      EXPECT_EQ(answer["calendar_unmatched"], true);
      EXPECT_EQ(answer["requested_calendar"], c.name);
      EXPECT_EQ(answer["available_calendars"], (Json{"Work", "Home", "Holidays", "Work"}));
    }
  }
  EXPECT_TRUE(world.answer("list-events", range(kMonday, kMonday + kDay))["calendar"].is_null());
}

TEST(ChronoletCalendars, CreateAndUpdatePickTheNamedWritableCalendar) {
  CalendarWorld world;
  world.calendar(calendarSpec("w-ex", "Work", {{"source", "Exchange"}}))
      .calendar(calendarSpec("w-ic", "Work", {{"source", "iCloud"}, {"default", true}}))
      .calendar(calendarSpec("home", "Home", {{"source", "iCloud"}}))
      .calendar(calendarSpec("hol", "Holidays", {{"writable", false}}))
      .event(eventSpec("a", "w-ex", "Design review", kMonday))
      .event(eventSpec("b", "home", "Dentist", kMonday + kHour));
  // Two calendars titled Work: the default one is moved to the front.
  Json created =
      world.answer("create-event", {{"title", "T"}, {"start", kMonday}, {"calendar", "work"}});
  EXPECT_EQ(created["event"]["calendar"], "Work");
  EXPECT_FALSE(created.contains("calendar_fallback"));
  Json inDefault =
      world.answer("list-events", range(kMonday, kMonday + 1, {{"calendar", "icloud"}}));
  EXPECT_EQ(titles(inDefault), (std::vector<std::string>{"T"}));
  Json both = world.answer("list-events", range(kMonday, kMonday + 1, {{"calendar", "Work"}}));
  EXPECT_EQ(titles(both), (std::vector<std::string>{"Design review", "T"}));

  // A read-only calendar is not a match for writing: default plus the flags.
  Json fallback =
      world.answer("create-event", {{"title", "U"}, {"start", kMonday}, {"calendar", "Holidays"}});
  EXPECT_EQ(fallback["event"]["calendar"], "Work");
  EXPECT_EQ(fallback["calendar_fallback"], true);
  EXPECT_EQ(fallback["requested_calendar"], "Holidays");
  EXPECT_EQ(fallback["available_calendars"], (Json{"Work", "Work", "Home"}));
  Json blanks =
      world.answer("create-event", {{"title", "V"}, {"start", kMonday}, {"calendar", "  "}});
  EXPECT_EQ(blanks["calendar_fallback"], true);
  EXPECT_EQ(blanks["requested_calendar"], "  ");

  Json moved = world.answer("update-event", {{"id", "a"}, {"calendar", "icloud"}});
  EXPECT_EQ(moved["event"]["calendar"], "Work");
  Json inICloud =
      world.answer("list-events", range(kMonday, kMonday + 1, {{"calendar", "iCloud"}}));
  // U and V fell back to the default calendar, which is in iCloud too.
  EXPECT_EQ(titles(inICloud), (std::vector<std::string>{"Design review", "T", "U", "V"}));
  Json kept = world.answer("update-event", {{"id", "b"}, {"calendar", "Nowhere"}});
  EXPECT_EQ(kept["successful"], true);
  EXPECT_EQ(kept["event"]["calendar"], "Home");
  EXPECT_EQ(kept["calendar_fallback"], true);
  EXPECT_EQ(kept["available_calendars"], (Json{"Work", "Work", "Home"}));
}

TEST(ChronoletCalendars, NamesAndSearchesCompareCanonicallyEquivalentTextLowerCased) {
  CalendarWorld world;
  world.calendar(calendarSpec("cafe", "Caf\u00e9", {{"default", true}}))
      .calendar(calendarSpec("two", "Cafe\u0301 Two"))
      .event(eventSpec("s", "cafe", "\u039F\u0394\u039F\u03A3 tour", kMonday + 9 * kHour))
      .event(eventSpec("i", "cafe", "Trip", kMonday + 10 * kHour,
                       {{"location", "\u0130zmir"}, {"notes", "Kaffee in der Stra\u00dfe"}}))
      .event(eventSpec("c", "cafe", "Class reunion", kMonday + 11 * kHour))
      .event(eventSpec("f", "cafe", "\uFB01nance review", kMonday + 12 * kHour))
      .calendar(calendarSpec("j", "\u01F0ournal"))
      .event(eventSpec("w", "j", "\u1E98ave \u1E97ide", kMonday + 13 * kHour));
  Json created = world.answer(
      "create-event", {{"title", "Tea"}, {"start", kMonday}, {"calendar", "Caf\u00e9 Two"}});
  EXPECT_EQ(created["event"]["calendar"], "Cafe\u0301 Two");
  EXPECT_FALSE(created.contains("calendar_fallback"));
  Json listed = world.answer("list-events", week({{"calendar", "CAFE\u0301 TWO"}}));
  EXPECT_EQ(titles(listed), (std::vector<std::string>{"Tea"}));
  // A capital with no precomposed form, lower-cased, is the small letter.
  Json journal = world.answer("list-events", week({{"calendar", "J\u030COURNAL"}}));
  EXPECT_EQ(titles(journal), (std::vector<std::string>{"\u1E98ave \u1E97ide"}));
  EXPECT_FALSE(journal.contains("calendar_unmatched")) << journal.dump();
  const std::pair<const char*, std::vector<std::string>> searches[] = {
      {"\u03BF\u03B4\u03BF\u03C2", {"\u039F\u0394\u039F\u03A3 tour"}},
      {"i\u0307zmir", {"Trip"}},
      {"STRASSE", {}},
      {"STRA\u00dfE", {"Trip"}},
      {"\u00df", {"Trip"}},
      {"fi", {}},
      {"\uFB01", {"\uFB01nance review"}},
      {"Cafe\u0301", {}},
      {"W\u030AAVE T\u0308IDE", {"\u1E98ave \u1E97ide"}},
  };
  for (const auto& [query, expected] : searches) {
    SCOPED_TRACE(query);
    EXPECT_EQ(titles(world.answer("search-events", week({{"query", query}}))), expected);
  }
}

TEST(ChronoletCalendars, DefaultIsFirstWritableWhenTheStoreHasNone) {
  CalendarWorld world;
  world.calendar(calendarSpec("hol", "Holidays", {{"writable", false}}))
      .calendar(calendarSpec("p", "Personal"))
      .calendar(calendarSpec("q", "Projects"));
  Json created = world.answer("create-event", {{"title", "T"}, {"start", kMonday}});
  EXPECT_EQ(created["event"]["calendar"], "Personal");
}

// --- Event commands ---------------------------------------------------------

TEST(ChronoletEvents, ListEventsSortsAndDescribesEvents) {
  CalendarWorld world = officeWorld();
  Json answer = world.answer("list-events", week());
  EXPECT_EQ(answer["tool"], "list_events");
  EXPECT_EQ(answer["resultCount"], 4);
  EXPECT_EQ(titles(answer),
            (std::vector<std::string>{"Dentist", "Design review", "Weekly sync", "Epiphany"}));
  EXPECT_EQ(answer["events"][1], (Json{{"id", "a"},
                                       {"calendar", "Work"},
                                       {"title", "Design review"},
                                       {"all_day", false},
                                       {"recurring", false},
                                       {"location", "Room 1"},
                                       {"notes", "Agenda at https://docs.example.com/x"},
                                       {"start_at", "2026-01-05T09:00:00Z"},
                                       {"end_at", "2026-01-05T10:00:00Z"},
                                       {"meeting_link", "https://docs.example.com/x"}}));
  EXPECT_EQ(answer["events"][2]["recurring"], true);
  // An inverted range is passed on; the store finds nothing in it.
  Json inverted = world.answer("list-events", range(kMonday + kDay, kMonday));
  EXPECT_EQ(inverted["successful"], true);
  EXPECT_EQ(inverted["resultCount"], 0);
}

TEST(ChronoletEvents, SearchMatchesTitleLocationAndFullNotes) {
  std::string longNotes(2100, 'x');
  longNotes += " Secret Word";
  CalendarWorld world = officeWorld();
  world.event(eventSpec("n", "home", "Plain", kMonday + 12 * kHour, {{"notes", longNotes}}))
      .event(eventSpec("l", "home", "Other", kMonday + 13 * kHour, {{"location", "Secret Base"}}));
  Json found = world.answer("search-events", week({{"query", "SECRET"}}));
  EXPECT_EQ(found["tool"], "search_events");
  EXPECT_EQ(found["query"], "SECRET");
  EXPECT_EQ(titles(found), (std::vector<std::string>{"Plain", "Other"}));
  EXPECT_EQ(found["scannedCount"], 6);
  EXPECT_EQ(found["events"][0]["notes"].get<std::string>().size(), 2000u);
  Json byTitle = world.answer("search-events", week({{"query", "design REVIEW"}}));
  EXPECT_EQ(titles(byTitle), (std::vector<std::string>{"Design review"}));
  Json none = world.answer("search-events", week({{"query", "zzz"}}));
  EXPECT_EQ(none["resultCount"], 0);
  EXPECT_EQ(none["scannedCount"], 6);
  EXPECT_EQ(none["events"], Json::array());
}

TEST(ChronoletEvents, GetEvent) {
  CalendarWorld world = officeWorld();
  Json found = world.answer("get-event", {{"id", "a"}});
  EXPECT_EQ(found["successful"], true);
  EXPECT_EQ(found["found"], true);
  EXPECT_EQ(found["event"]["title"], "Design review");
  EXPECT_FALSE(found.contains("tool"));
  EXPECT_EQ(world.answer("delete-event", {{"id", "a"}})["successful"], true);
  EXPECT_EQ(world.answer("get-event", {{"id", "a"}}),
            (Json{{"successful", true}, {"found", false}}));
}

TEST(ChronoletEvents, CreateWithDefaultsAndEveryField) {
  CalendarWorld world = officeWorld();
  Json plain = world.answer("create-event", {{"title", "Lunch"}, {"start", kMonday + 12 * kHour}});
  EXPECT_EQ(plain["tool"], "create_event");
  std::string id = plain["id"];
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(plain["event"]["id"], id);
  EXPECT_EQ(plain["event"]["calendar"], "Work");
  EXPECT_EQ(plain["event"]["all_day"], false);
  EXPECT_EQ(plain["event"]["end_at"], "2026-01-05T13:00:00Z");
  EXPECT_TRUE(plain["event"].contains("external_id"));
  // It outlives the process that made it.
  EXPECT_EQ(world.answer("get-event", {{"id", id}})["event"]["title"], "Lunch");

  Json full = world.answer("create-event", {{"title", "Call"},
                                            {"start", kMonday},
                                            {"end", kMonday + 600},
                                            {"location", "Phone"},
                                            {"notes", "dial in"},
                                            {"url", "https://zoom.example.com/j/1?pwd=a%20b"},
                                            {"calendar", "Home"}});
  EXPECT_EQ(full["event"]["calendar"], "Home");
  EXPECT_EQ(full["event"]["end_at"], "2026-01-05T00:10:00Z");
  EXPECT_EQ(full["event"]["location"], "Phone");
  EXPECT_EQ(full["event"]["notes"], "dial in");
  EXPECT_EQ(full["event"]["url"], "https://zoom.example.com/j/1?pwd=a%20b");
  EXPECT_EQ(full["event"]["meeting_link"], "https://zoom.example.com/j/1?pwd=a%20b");

  for (const char* bad : {"not a url", "http://x/%zz", "http://bad\"quote"}) {
    Json dropped = world.answer("create-event", {{"title", "U"}, {"start", kMonday}, {"url", bad}});
    EXPECT_EQ(dropped["successful"], true) << bad;
    EXPECT_FALSE(dropped["event"].contains("url")) << bad;
  }
}

TEST(ChronoletEvents, AllDayEndIsTheNextCalendarDayAcrossDaylightSaving) {
  struct Case {
    const char* tz;
    double start;  // local midnight before a change
    const char* startAt;
    const char* endAt;
    double hours;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1743289200, "2025-03-30T00:00:00+01:00", "2025-03-31T00:00:00+02:00", 23},
      {"Europe/Berlin", 1761429600, "2025-10-26T00:00:00+02:00", "2025-10-27T00:00:00+01:00", 25},
      {"America/New_York", 1741410000, "2025-03-08T00:00:00-05:00", "2025-03-09T00:00:00-05:00",
       24},
      {"America/New_York", 1741496400, "2025-03-09T00:00:00-05:00", "2025-03-10T00:00:00-04:00",
       23},
      {"America/New_York", 1762056000, "2025-11-02T00:00:00-04:00", "2025-11-03T00:00:00-05:00",
       25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.startAt);
    CalendarWorld world = officeWorld();
    world.timeZone(c.tz);
    Json created =
        world.answer("create-event", {{"title", "Trip"}, {"start", c.start}, {"all_day", true}});
    EXPECT_EQ(created["event"]["all_day"], true);
    EXPECT_EQ(created["event"]["start_at"], c.startAt);
    EXPECT_EQ(created["event"]["end_at"], c.endAt);
    // The stored length, read back through a listing in whole hours.
    Json listed = world.answer("list-events", range(c.start, c.start + 1, {{"calendar", "Work"}}));
    ASSERT_EQ(listed["resultCount"], 1);
    EXPECT_EQ(listed["events"][0]["end_at"], c.endAt);
    (void)c.hours;
  }
}

// The zone files carry the rule for the years after their last listed
// change; the dates of 2038 and later follow it, also when TZ names the file
// by its path.
TEST(ChronoletEvents, DatesAfter2037FollowTheZonesDaylightSaving) {
  for (const char* tz : {"Europe/Berlin", ":/usr/share/zoneinfo/Europe/Berlin"}) {
    SCOPED_TRACE(tz);
    CalendarWorld world;
    world.timeZone(tz)
        .calendar(calendarSpec("w", "Work", {{"default", true}}))
        .event(eventSpec("s", "w", "Series", 2152857600,  // 2038-03-22T08:00:00Z
                         {{"recurrence", {{"frequency", "weekly"}, {"count", 3}}}}));
    Json summer = world.answer("create-event", {{"title", "Noon"}, {"start", 2161598400}});
    EXPECT_EQ(summer["event"]["start_at"], "2038-07-01T14:00:00+02:00");
    EXPECT_EQ(summer["event"]["end_at"], "2038-07-01T15:00:00+02:00");
    Json allDay =
        world.answer("create-event", {{"title", "Trip"}, {"start", 2153343600}, {"all_day", true}});
    EXPECT_EQ(allDay["event"]["start_at"], "2038-03-28T00:00:00+01:00");
    EXPECT_EQ(allDay["event"]["end_at"], "2038-03-29T00:00:00+02:00");
    Json listed = world.answer("list-events", range(2152857600 - kDay, 2152857600 + 20 * kDay,
                                                    {{"calendar", "Work"}, {"limit", 10}}));
    std::vector<std::string> starts;
    for (const auto& e : listed["events"]) starts.push_back(e["start_at"]);
    EXPECT_EQ(starts,
              (std::vector<std::string>{"2038-03-22T09:00:00+01:00", "2038-03-28T00:00:00+01:00",
                                        "2038-03-29T09:00:00+02:00", "2038-04-05T09:00:00+02:00"}));
  }
}

TEST(ChronoletEvents, UpdateRepairsTheEndAndKeepsEmptyFields) {
  CalendarWorld world = officeWorld();
  Json moved = world.answer("update-event", {{"id", "a"}, {"start", kMonday + 20 * kHour}});
  EXPECT_EQ(moved["tool"], "update_event");
  EXPECT_EQ(moved["id"], "a");
  EXPECT_EQ(moved["event"]["start_at"], "2026-01-05T20:00:00Z");
  EXPECT_EQ(moved["event"]["end_at"], "2026-01-05T21:00:00Z");
  Json same = world.answer("update-event", {{"id", "a"}, {"end", kMonday + 20 * kHour}});
  EXPECT_EQ(same["event"]["end_at"], "2026-01-05T21:00:00Z");
  Json edited = world.answer(
      "update-event",
      {{"id", "a"}, {"title", "Review"}, {"location", ""}, {"notes", ""}, {"all_day", true}});
  EXPECT_EQ(edited["event"]["title"], "Review");
  EXPECT_EQ(edited["event"]["location"], "Room 1");
  EXPECT_EQ(edited["event"]["all_day"], true);
  EXPECT_EQ(world.answer("get-event", {{"id", "a"}})["event"]["title"], "Review");
}

TEST(ChronoletEvents, RecurringUpdatesAndRemovalsFollowTheSpan) {
  CalendarWorld world = officeWorld();
  auto occurrences = [&] {
    return titles(
        world.answer("list-events", range(kMonday, kMonday + 35 * kDay, {{"calendar", "Work"}})));
  };
  Json listed = world.answer("list-events", range(kMonday + 7 * kDay, kMonday + 8 * kDay));
  std::string second = listed["events"][0]["id"];
  // Default span: this and future occurrences.
  Json renamed = world.answer("update-event", {{"id", second}, {"title", "Sync v2"}});
  EXPECT_EQ(renamed["successful"], true);
  EXPECT_EQ(occurrences(), (std::vector<std::string>{"Design review", "Weekly sync", "Sync v2",
                                                     "Sync v2", "Sync v2"}));
  // Only this one.
  listed = world.answer("list-events", range(kMonday + 14 * kDay, kMonday + 15 * kDay));
  std::string third = listed["events"][0]["id"];
  EXPECT_EQ(world.answer("update-event",
                         {{"id", third}, {"title", "Moved"}, {"span", "this"}})["successful"],
            true);
  EXPECT_EQ(occurrences(), (std::vector<std::string>{"Design review", "Weekly sync", "Sync v2",
                                                     "Moved", "Sync v2"}));
  // Removal of one occurrence, then of the rest of the series.
  listed = world.answer("list-events", range(kMonday + 21 * kDay, kMonday + 22 * kDay));
  Json gone = world.answer("delete-event", {{"id", listed["events"][0]["id"]}, {"span", "this"}});
  EXPECT_EQ(gone, (Json{{"successful", true},
                        {"tool", "delete_event"},
                        {"id", listed["events"][0]["id"]},
                        {"title", "Sync v2"},
                        {"calendar", "Work"}}));
  EXPECT_EQ(occurrences(),
            (std::vector<std::string>{"Design review", "Weekly sync", "Sync v2", "Moved"}));
  EXPECT_EQ(world.answer("delete-event", {{"id", "r"}, {"span", "This"}})["successful"], true);
  EXPECT_EQ(occurrences(), (std::vector<std::string>{"Design review", "Sync v2", "Moved"}));
}

TEST(ChronoletEvents, FutureChangesRefusedAreRetriedForThisOccurrence) {
  CalendarWorld world;
  world.calendar(calendarSpec("ex", "Exchange", {{"default", true}, {"futureChanges", false}}))
      .event(eventSpec("s", "ex", "Standup", kMonday,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 3}}}}));
  auto run = world.run({"update-event", Json{{"id", "s"}, {"title", "Changed"}}.dump()});
  EXPECT_EQ(run.answer["successful"], true);
  auto saves = actionsNamed(run.result, "calendar-save-event");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0]["span"], 1);
  EXPECT_EQ(saves[0]["ok"], false);
  EXPECT_EQ(saves[1]["span"], 0);
  EXPECT_EQ(saves[1]["ok"], true);
  Json listed = world.answer("list-events", range(kMonday, kMonday + 3 * kDay));
  EXPECT_EQ(titles(listed), (std::vector<std::string>{"Changed", "Standup", "Standup"}));
  // With "this" there is one save and no retry.
  auto once =
      world.run({"update-event",
                 Json{{"id", listed["events"][1]["id"]}, {"title", "X"}, {"span", "this"}}.dump()});
  EXPECT_EQ(actionsNamed(once.result, "calendar-save-event").size(), 1u);
}

TEST(ChronoletEvents, DeleteEventAnswer) {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(Json{{"id", "untitled"}, {"calendar", "w"}, {"start", kMonday}});
  EXPECT_EQ(world.answer("delete-event", {{"id", "untitled"}}), (Json{{"successful", true},
                                                                      {"tool", "delete_event"},
                                                                      {"id", "untitled"},
                                                                      {"title", "event"},
                                                                      {"calendar", "Work"}}));
  EXPECT_EQ(world.answer("get-event", {{"id", "untitled"}})["found"], false);
}

TEST(ChronoletEvents, EventObjectNotesLinksAndAttendees) {
  std::string exact;
  for (int i = 0; i < 2000; ++i) exact += "e\u0301";  // one character, two code points
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("exact", "w", "Exact", kMonday, {{"notes", exact}}))
      .event(eventSpec("over", "w", "Over", kMonday,
                       {{"notes", exact + "\U0001F600 https://meet.example.com/late"}}))
      .event(eventSpec(
          "url", "w", "Url", kMonday,
          {{"url", "https://first.example.com/a"}, {"notes", "see https://second.example.com"}}))
      .event(eventSpec(
          "stop", "w", "Stop", kMonday,
          {{"notes", "<HTTPS://Meet.Example.com/room?x=1>and (http://b.example.com/x) "}}))
      .event(eventSpec("loc", "w", "Loc", kMonday,
                       {{"location", "http://loc.example.com/'q"}, {"externalId", ""}}))
      .event(eventSpec("people", "w", "People", kMonday,
                       {{"attendees",
                         {{{"name", "Ann"}, {"url", "MAILTO:Ann@Example.COM"}},
                          {{"url", "tel:+123"}},
                          {{"name", ""}, {"url", "mailto:"}},
                          {{"url", "mailto:bob@example.com"}},
                          {{"name", "Cy"}, {"url", "https://cy.example.com"}},
                          {{"name", "3:30 - Room 2"}, {"url", "mailto:4:x@example.com"}}}}}));
  auto event = [&](const char* id) { return world.answer("get-event", {{"id", id}})["event"]; };
  EXPECT_EQ(event("exact")["notes"], exact);
  EXPECT_EQ(event("over")["notes"], exact);
  EXPECT_EQ(event("over")["meeting_link"], "https://meet.example.com/late");
  EXPECT_EQ(event("url")["meeting_link"], "https://first.example.com/a");
  EXPECT_EQ(event("stop")["meeting_link"], "HTTPS://Meet.Example.com/room?x=1");
  EXPECT_EQ(event("loc")["meeting_link"], "http://loc.example.com/");
  EXPECT_EQ(event("loc")["external_id"], "");
  EXPECT_FALSE(event("exact").contains("external_id"));
  EXPECT_FALSE(event("exact").contains("meeting_link"));
  EXPECT_FALSE(event("exact").contains("attendees"));
  EXPECT_EQ(event("people")["attendees"],
            (Json{{{"name", "Ann"}, {"email", "Ann@Example.COM"}},
                  {{"email", "bob@example.com"}},
                  {{"name", "Cy"}},
                  {{"name", "3:30 - Room 2"}, {"email", "4:x@example.com"}}}));
}

TEST(ChronoletEvents, HostileNotesStayQuick) {
  std::string notes;
  for (int i = 0; i < 20000; ++i) notes += "http://";
  notes += std::string(100000, 'a');
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("h", "w", "Hostile", kMonday, {{"notes", notes}}));
  Json event = world.answer("get-event", {{"id", "h"}})["event"];
  EXPECT_EQ(event["meeting_link"].get<std::string>().substr(0, 14), "http://http://");
  EXPECT_EQ(event["notes"].get<std::string>().size(), 2000u);
}

TEST(ChronoletEvents, RecurrenceKeepsTheWallClockAcrossDaylightSaving) {
  struct Case {
    const char* tz;
    double start;
    Json recurrence;
    std::vector<std::string> starts;
  };
  const Case cases[] = {
      {"Europe/Berlin",
       1742803200,
       {{"frequency", "weekly"}, {"count", 3}},
       {"2025-03-24T09:00:00+01:00", "2025-03-31T09:00:00+02:00", "2025-04-07T09:00:00+02:00"}},
      {"America/New_York",
       1741010400,
       {{"frequency", "weekly"}, {"count", 2}},
       {"2025-03-03T09:00:00-05:00", "2025-03-10T09:00:00-04:00"}},
      {"UTC",
       1769853600,
       {{"frequency", "monthly"}, {"count", 3}},
       {"2026-01-31T10:00:00Z", "2026-03-31T10:00:00Z", "2026-05-31T10:00:00Z"}},
      {"UTC",
       1769853600,
       {{"frequency", "daily"}, {"interval", 2}, {"until", 1769853600 + 5 * kDay}},
       {"2026-01-31T10:00:00Z", "2026-02-02T10:00:00Z", "2026-02-04T10:00:00Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    CalendarWorld world;
    world.timeZone(c.tz)
        .calendar(calendarSpec("w", "Work", {{"default", true}}))
        .event(eventSpec("s", "w", "Series", c.start, {{"recurrence", c.recurrence}}));
    Json listed = world.answer("list-events", range(c.start - kDay, c.start + 400 * kDay));
    std::vector<std::string> starts;
    for (const auto& e : listed["events"]) starts.push_back(e["start_at"]);
    EXPECT_EQ(starts, c.starts);
    // Each occurrence can be read back by the identifier it was listed with.
    for (const auto& e : listed["events"]) {
      EXPECT_EQ(world.answer("get-event", {{"id", e["id"]}})["event"]["start_at"], e["start_at"]);
    }
  }
}

TEST(ChronoletStore, SeededOnceWhenManyProcessesMakeIt) {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}));
  for (int i = 0; i < 3; ++i)
    world.event(eventSpec("e" + std::to_string(i), "w", "E", kMonday + i));
  std::string args = range(kMonday, kMonday + kDay).dump();
  testing::RunOptions options =
      world.options({"-c", "for i in 1 2 3 4 5 6 7 8; do \"$1\" list-events \"$2\" & done; wait",
                     "sh", testing::programPath("chronolet"), args});
  auto result = testing::runProgram("/bin/sh", options, std::chrono::milliseconds(30000));
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 8u) << result.err;
  for (const auto& line : lines)
    EXPECT_EQ(parseJson(line).value.value_or(Json())["resultCount"], 3);
  EXPECT_EQ(actionsNamed(result, "calendar-store-seeded").size(), 1u);
  // Seeds reach a new store only.
  world.event(eventSpec("late", "w", "Late", kMonday + 10));
  EXPECT_EQ(world.answer("list-events", range(kMonday, kMonday + kDay))["resultCount"], 3);
}

TEST(ChronoletStore, AStoreThatCannotBeOpenedIsTheStandInsFailure) {
  testing::RunOptions options;
  options.args = {"list-calendars"};
  options.world = Json{{"calendar", {{"store", "/proc/self/no-such-dir/calendar.sqlite"}}}};
  auto result = testing::runProgram(testing::programPath("chronolet"), options);
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("kestrune-sim: calendar store: ", 0), 0u) << result.err;
}

TEST(ChronoletStore, ASearchCoversAtMostFourYears) {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("near", "w", "Near", kMonday + 100 * kDay))
      .event(eventSpec("far", "w", "Far", kMonday + 5 * 366 * kDay))
      .event(eventSpec("daily", "w", "Daily", kMonday, {{"recurrence", {{"frequency", "daily"}}}}));
  Json all = world.answer(
      "list-events",
      {{"start", 0}, {"end", 253402300799.0}, {"limit", 100000}, {"calendar", "Work"}});
  EXPECT_EQ(all["resultCount"], 0);  // four years from 1970 hold none of them
  Json recent = world.answer(
      "search-events",
      {{"query", "a"}, {"start", kMonday}, {"end", kMonday + 10 * 366 * kDay}, {"limit", 100000}});
  EXPECT_EQ(recent["scannedCount"], 1 + 1461);
  EXPECT_EQ(recent["resultCount"], 1 + 1461);
}

}  // namespace
}  // namespace kestrune::chronolet_test
