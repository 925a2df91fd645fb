// chronolet's rules behind the interfaces: name matching pass by pass, the
// colour and text rules, the answer line, and the access waits (with short
// deadlines, on the stand-in store).
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"
#include "calendar/chronolet.h"
#include "calendar/chronolet_args.h"
#include "calendar/chronolet_calendars.h"
#include "calendar/chronolet_text.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "platform/sim/calendar/sim_event_store.h"
#include "platform/sim/process_info/sim_process_info.h"

namespace kestrune::chronolet {
namespace {

Calendar cal(std::string id, std::string title, std::optional<std::string> source = std::nullopt) {
  Calendar c;
  c.identifier = std::move(id);
  c.title = std::move(title);
  c.sourceTitle = std::move(source);
  return c;
}

std::vector<std::string> ids(const std::vector<Calendar>& calendars) {
  std::vector<std::string> out;
  for (const auto& c : calendars) out.push_back(c.identifier);
  return out;
}

TEST(ChronoletMatching, PassesInOrder) {
  const std::vector<Calendar> store = {
      cal("work", "Work", "iCloud"),
      cal("cal", "Calendar", "iCloud"),
      cal("home", "Home", "Exchange"),
      cal("ann", "ann@example.com", "Exchange"),
      cal("bob", "Bob", "bob@example.org"),
      cal("team", "Team", "Google"),
      cal("archive", "Team Meetings Archive", "Google"),
      cal("xy", "XY", "Google"),
      cal("accent", "Caf\u00e9", "Google"),
  };
  struct Case {
    const char* request;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Pass 1: exact after normalising case and blanks.
      {"  WORK\t", {"work"}},
      {"home\n", {"home"}},
      // Pass 2: without a leading or trailing word "calendar".
      {"Work Calendar", {"work"}},
      {"calendar   work", {"work"}},
      {"calendar calendar", {"cal"}},
      {"calendar", {"cal"}},
      // Pass 3: the account's title.
      {"icloud", {"work", "cal"}},
      {"GOOGLE", {"team", "archive", "xy", "accent"}},
      // Pass 4: e-mail forms either way round.
      {"ann", {"ann"}},
      {"bob@example.net", {"bob"}},
      {"ann@other.org", {"ann"}},
      {"bob@localhost", {}},
      // Pass 5: word sets, shorter titles first.
      {"team meetings", {"team", "archive"}},
      {"meetings archive team extra", {"team", "archive"}},
      {"xy", {"xy"}},  // exact still works for short names
      {"xy z", {}},    // the title is too short for the fuzzy pass
      {"te", {}},
      {"cafe", {}},  // accents matter
      {"caf\u00c9", {"accent"}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(ids(matchCalendars(store, c.request, std::nullopt)), c.expected);
  }
  EXPECT_TRUE(matchCalendars({}, "work", std::nullopt).empty());
}

TEST(ChronoletMatching, PreferredCalendarMovesToTheFrontExceptInTheFuzzyPass) {
  const std::vector<Calendar> store = {cal("w1", "Work", "Exchange"), cal("w2", "Work", "iCloud"),
                                       cal("h", "Home", "iCloud"), cal("t", "Team Alpha"),
                                       cal("t2", "Team")};
  EXPECT_EQ(ids(matchCalendars(store, "work", cal("w2", "Work"))),
            (std::vector<std::string>{"w2", "w1"}));
  EXPECT_EQ(ids(matchCalendars(store, "icloud", cal("h", "Home"))),
            (std::vector<std::string>{"h", "w2"}));
  EXPECT_EQ(ids(matchCalendars(store, "work", cal("zz", "Other"))),
            (std::vector<std::string>{"w1", "w2"}));
  EXPECT_EQ(ids(matchCalendars(store, "team alpha beta", cal("t", "Team Alpha"))),
            (std::vector<std::string>{"t2", "t"}));
}

TEST(ChronoletMatching, CanonicallyEquivalentTextMatchesLowerCasedNotCaseFolded) {
  const std::vector<Calendar> store = {
      cal("cafe", "Caf\u00e9"),
      cal("cafe-two", "Cafe\u0301 Two"),
      cal("odos", "\u039F\u0394\u039F\u03A3"),  // capitals, no final form
      cal("izmir", "\u0130zmir"),
      cal("strasse", "Stra\u00dfe"),
  };
  struct Case {
    const char* request;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Caf\u00e9 Two", {"cafe-two"}},         // precomposed against decomposed: exact
      {"CAFE\u0301", {"cafe"}},                // decomposed against precomposed
      {"\u03BF\u03B4\u03BF\u03C2", {"odos"}},  // final sigma
      {"I\u0307ZMIR", {"izmir"}},              // capital I with a combining dot above
      {"i\u0307zmir", {"izmir"}},
      {"STRASSE", {}},  // lower-cased, not folded: the sharp s stays
      {"STRA\u00dfE", {"strasse"}},
      {"cafe", {}},  // accents still matter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(ids(matchCalendars(store, c.request, std::nullopt)), c.expected);
  }
  EXPECT_EQ(composedLowercase("Cafe\u0301 \u03A3\u03A3"), "caf\u00e9 \u03C3\u03C2");
  EXPECT_EQ(composedLowercase("\u03A3'\u03A3. \u0130"), "\u03C3'\u03C2. i\u0307");
  EXPECT_EQ(composedLowercase("\uFB01NANCE \u00df"), "\uFB01nance \u00df");
  EXPECT_EQ(composedLowercase(std::string("a\xff")), "a\uFFFD");
}

// Letters whose small form is precomposed and whose capital is not: the
// capital lower-cases to the letter and its mark, which compose again.
TEST(ChronoletMatching, LetterCaseDoesNotMatterWhereOnlyTheSmallLetterIsPrecomposed) {
  struct Case {
    const char* capital;  // letter and combining mark
    const char* small;    // one precomposed character
  };
  const Case cases[] = {
      {"J\u030C", "\u01F0"},  // caron
      {"T\u0308", "\u1E97"},  // diaeresis
      {"W\u030A", "\u1E98"},  // ring above
      {"Y\u030A", "\u1E99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.small);
    std::string upper = std::string(c.capital) + "OURNAL";
    std::string lower = std::string(c.small) + "ournal";
    EXPECT_EQ(composedLowercase(upper), lower);
    EXPECT_EQ(composedLowercase(lower), lower);
    EXPECT_EQ(composedLowercase(std::string(c.capital) + "\u0323X"),
              composedLowercase(std::string(c.small) + "\u0323x"));  // marks reordered
    const std::vector<Calendar> store = {cal("small", lower), cal("capital", upper + " Two")};
    EXPECT_EQ(ids(matchCalendars(store, upper, std::nullopt)), (std::vector<std::string>{"small"}));
    EXPECT_EQ(ids(matchCalendars(store, lower + " two", std::nullopt)),
              (std::vector<std::string>{"capital"}));
  }
}

TEST(ChronoletMatching, NameHelpers) {
  EXPECT_EQ(normalizeName("  Mixed\u2003Case \n\tName\u2028"), "mixed case name");
  EXPECT_EQ(normalizeName(" \t\n"), "");
  EXPECT_EQ(emailLocalPart("ann@example.com"), "ann");
  EXPECT_EQ(emailLocalPart("@ann@@example.com@"), "ann");
  EXPECT_EQ(emailLocalPart("ann@localhost"), std::nullopt);
  EXPECT_EQ(emailLocalPart("a@b@c.d"), std::nullopt);
  EXPECT_EQ(strippingCalendarWord("calendar"), std::nullopt);
  EXPECT_EQ(strippingCalendarWord("calendar work calendar"), "work calendar");
  EXPECT_EQ(strippingCalendarWord("my work"), std::nullopt);
}

TEST(ChronoletCalendars, HexColor) {
  auto color = [](std::vector<double> c) {
    return std::optional<platform::CalendarColor>(platform::CalendarColor{std::move(c)});
  };
  EXPECT_EQ(hexColor(color({1.0, 0.5, 0.0, 1.0})), "#FF8000");
  EXPECT_EQ(hexColor(color({1.5, -0.2, 0.002, 0.3})), "#FF0001");
  EXPECT_EQ(hexColor(color({0.5, 1.0})), std::nullopt);
  EXPECT_EQ(hexColor(color({NAN, 0, 0})), std::nullopt);
  EXPECT_EQ(hexColor(color({INFINITY, -INFINITY, 0})), "#FF0000");
  EXPECT_EQ(hexColor(platform::CalendarColor{}), std::nullopt);
  EXPECT_EQ(hexColor(std::nullopt), std::nullopt);
}

TEST(ChronoletText, CharactersAreGraphemeClusters) {
  std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(characterCount(family + "e\u0301x"), 3u);
  EXPECT_EQ(firstCharacters(family + "e\u0301x", 2), family + "e\u0301");
  EXPECT_EQ(firstCharacters("abc", 5), "abc");
  EXPECT_EQ(firstCharacters("abc", 0), "");
  EXPECT_EQ(characterCount(std::string("a\xff\xfe"
                                       "b",
                                       4)),
            4u);
  EXPECT_EQ(lowercased("\u00c9T\u00c9 Stra\u00dfe"), "\u00e9t\u00e9 stra\u00dfe");
}

TEST(ChronoletText, MeetingLinkStopsWhereAddressesEnd) {
  EXPECT_EQ(findMeetingLink("x https://a.example/p?q=1&r=2 y"), "https://a.example/p?q=1&r=2");
  EXPECT_EQ(findMeetingLink("HtTp://A.example/\u00a0rest"), "HtTp://A.example/");
  EXPECT_EQ(findMeetingLink("[http://a.example/x]"), "http://a.example/x");
  EXPECT_EQ(findMeetingLink("\"http://a.example/x\""), "http://a.example/x");
  EXPECT_EQ(findMeetingLink("http:// nothing"), std::nullopt);
  EXPECT_EQ(findMeetingLink("ftp://a.example"), std::nullopt);
  // Bytes that are not UTF-8 neither crash nor hang the search.
  (void)findMeetingLink("https://\xff\xfe x");
  // Every white-space character of the name rule ends an address too.
  for (std::string space : {"\v", "\u0085", "\f", "\u2028", "\u3000"}) {
    SCOPED_TRACE(::testing::PrintToString(space));
    EXPECT_EQ(findMeetingLink("https://a.example/x" + space + "y"), "https://a.example/x");
    EXPECT_EQ(splitAtWhitespace("a" + space + "b"), (std::vector<std::string>{"a", "b"}));
  }
  EXPECT_EQ(findMeetingLink("http://) then https://b.example"), "https://b.example");
}

TEST(ChronoletText, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(withReplacementCharacters("caf\xc3\xa9"), "caf\u00e9");
  EXPECT_EQ(withReplacementCharacters(std::string("a\xff\xc3(\0z", 6)),
            std::string("a\uFFFD\uFFFD(\0z", 10));
  EXPECT_EQ(withReplacementCharacters("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
}

TEST(ChronoletAnswer, LineIsCompactOrTheBareSerializeFailure) {
  EXPECT_EQ(answerLine(Json{{"successful", true}, {"n", 1}}), R"({"successful":true,"n":1})");
  EXPECT_EQ(answerLine(Json{{"successful", true}, {"x", NAN}}), R"({"error":"serialize_failed"})");
  // Text that is not UTF-8 (another program's, in the store) is written with
  // replacement characters rather than losing the whole answer.
  EXPECT_EQ(answerLine(Json{{"title", std::string("a\xff")}}), "{\"title\":\"a\uFFFD\"}");
}

TEST(ChronoletArgs, Readers) {
  EXPECT_EQ(parseArgs({"x"}), Json::object());
  EXPECT_EQ(parseArgs({"x", R"({"a":1})", "junk"}), (Json{{"a", 1}}));
  EXPECT_EQ(parseArgs({"x", std::string(200, '[') + std::string(200, ']')}), Json::object());
  Json args{{"d", "12.5e1"}, {"n", nullptr}, {"s", " "}, {"b", false}, {"span", "this"}};
  EXPECT_EQ(dateArg(args, "d"), 125.0);
  EXPECT_EQ(dateArg(args, "n"), std::nullopt);
  EXPECT_EQ(dateArg(Json{{"d", std::string("12\0", 3)}}, "d"), std::nullopt);
  EXPECT_EQ(stringArg(args, "s"), " ");
  EXPECT_EQ(boolArg(args, "b"), false);
  EXPECT_EQ(boolArg(Json{{"b", 1}}, "b"), std::nullopt);
  EXPECT_EQ(spanArg(args), platform::Span::thisEvent);
  EXPECT_EQ(spanArg(Json{{"span", "THIS"}}), platform::Span::futureEvents);
  EXPECT_EQ(spanArg(Json{{"span", 0}}), platform::Span::futureEvents);
  EXPECT_EQ(spanArg(Json::object()), platform::Span::futureEvents);
}

// The two waits, shortened: the answers never come.
class ChronoletAccessWait : public ::testing::Test {
 protected:
  Json run(const std::string& subcommand, Deadlines deadlines) {
    Json world{
        {"calendar",
         {{"store", dir_.path()}, {"access", {{"status", "not_determined"}, {"answer", "never"}}}}},
        {"system", {{"osVersion", "14.4"}}}};
    auto context = std::make_shared<sim::SimContext>(
        sim::SimContext{sim::SimWorld::fromText(world.dump()), sim::ActionLog(""), &mainThread_});
    sim::SimEventStores stores(context);
    sim::SimProcessInfo info(*context);
    return runChronolet({subcommand}, stores, info, loop_, deadlines);
  }
  chronolet_test::StoreDir dir_;
  RunLoop loop_;
  platform::RunLoopDispatcher mainThread_{loop_};
};

TEST_F(ChronoletAccessWait, RequestAccessReportsTheStatusWhenItsWaitEnds) {
  auto begin = std::chrono::steady_clock::now();
  Json answer =
      run("request-access", {std::chrono::milliseconds(50), std::chrono::milliseconds(300)});
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(answer,
            (Json{{"successful", true}, {"access", "not_determined"}, {"has_full_access", false}}));
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST_F(ChronoletAccessWait, EnsureAccessGivesUpAtItsDeadline) {
  // The other wait is 300 times longer: waiting it out, or anything near it,
  // is told apart from the right one with room to spare.
  const Deadlines deadlines{std::chrono::milliseconds(200), std::chrono::milliseconds(60000)};
  auto begin = std::chrono::steady_clock::now();
  Json answer = run("list-events", deadlines);
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(answer["error"], "calendar_access_denied");
  EXPECT_GE(waited, deadlines.access);
  EXPECT_LT(waited, deadlines.accessRequest / 2);
}

}  // namespace
}  // namespace kestrune::chronolet
