// Seeded random edit sequences of recurring events through chronolet's
// subcommands (moves of the whole series and of one occurrence, splits,
// renames, start-only and end-only changes, removals of one occurrence and
// of the future; series ended by a count or an until, timed and all-day,
// daily to yearly, on days of the month its months may lack, around the
// days the clocks change, at midnight too, and the day a zone skipped),
// checked against what needs no model of the occurrences the user expects.
// Every sequence also renames each part of its series before and after its
// edits, and moves each part by a distance and back (now and then between
// the edits, and at the end): every listing after such a round trip must be
// the one before it.
//
// Each listed event's step is read from its identifier (`<part>/<place>`)
// against the first step of its part, which the test follows from the
// answers. What a part shows follows from little: the steps its count lets
// in (a day its months lack is none of them, a day the zone skips is one
// that shows nothing) or those up to the last one its until lets in (where
// the series was made, or where a split or a removal of the future ended
// it), less its removed places, and its detached occurrences, each at its
// place. Steps on a day the zone skips or its month lacks show nothing, so a
// move may hide or reveal them. Each occurrence but a detached one lasts as
// the part's first: a timed one as many seconds, an all-day one from the
// first instant of its date for as many whole local days.
//
// The runs are those of chronolet's main, one store opened per run as one
// process opens it, but in this process: a few hundred sequences of
// process starts would outlast the test command's budget.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"
#include "calendar/chronolet.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "platform/sim/calendar/sim_event_store.h"
#include "platform/sim/process_info/sim_process_info.h"
#include "testing/time_zone_for_test.h"

namespace kestrune::chronolet {
namespace {

using chronolet_test::kDay;

// The invariants.
const char* const kTitleOnly = "a title-only change changes no date and no number of occurrences";
const char* const kWholeMove = "a whole-series move keeps the series' steps";
const char* const kSplit = "a split lists every occurrence exactly once across its two parts";
const char* const kDeleted = "an occurrence once deleted never comes back";
const char* const kLetIn = "a part shows every step its count or until lets in, and no other";
const char* const kReaches = "every listed id reaches its event, at a step of its series";
const char* const kEnds = "no occurrence ends before it starts";
const char* const kLasts =
    "an occurrence lasts as its rule says: a timed one as long as the first, an all-day one "
    "from its date's first instant as many whole local days as the first";
const char* const kOthers = "a change touches no other occurrence and no other part";
const char* const kEndOnly = "an end-only change moves no start";
const char* const kRoundTrip =
    "a move and its reverse leave every listing as it was: the same occurrences, dates, titles "
    "and identifiers";

// Days since 1970-01-01 of a civil date.
long long civilDay(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return static_cast<long long>(timegm(&t)) / 86400;
}

// A wall-clock time in the zone under test; fields roll over.
struct Wall {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;

  Wall plus(int days, int minutes = 0, int months = 0) const {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1 + months;
    t.tm_mday = day + days;
    t.tm_hour = hour;
    t.tm_min = minute + minutes;
    std::time_t plain = timegm(&t);
    std::tm out{};
    gmtime_r(&plain, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min};
  }
  // An instant the C library finds for it (in a gap or a repeated hour, one
  // of the readings: it is only an input).
  double instant() const {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
  }
  long long dayNumber() const { return civilDay(year, month, day); }
  long long monthNumber() const { return year * 12LL + month - 1; }
  bool operator==(const Wall&) const = default;
};

Wall wallOf(double instant) {
  auto seconds = static_cast<std::time_t>(instant);
  std::tm t{};
  localtime_r(&seconds, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min};
}

bool sameDay(const Wall& a, const Wall& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

Wall dateOf(const Wall& w) { return {w.year, w.month, w.day}; }

// Whether the zone has the day at all (Pacific/Apia skipped 2011-12-30).
bool dayExists(const Wall& day) {
  Wall noon{day.year, day.month, day.day, 12, 0};
  return sameDay(wallOf(noon.instant()), day);
}

// The first instant of a day the zone has: its midnight, the end of the gap
// that skips it (01:00 in America/Santiago on 2026-09-06), or the earlier of
// two midnights. Every zone here changes its clocks on a quarter hour.
std::optional<double> firstInstantOf(const Wall& day) {
  if (!dayExists(day)) return std::nullopt;
  double at = dateOf(day).instant();
  while (!sameDay(wallOf(at), day)) at += 900;
  while (sameDay(wallOf(at - 900), day)) at -= 900;
  return at;
}

// The local days after `from`'s up to `to`'s: a day the zone skips is none.
long long localDays(Wall from, const Wall& to) {
  long long days = 0;
  for (from = dateOf(from); from.dayNumber() < to.dayNumber();) {
    from = from.plus(1);
    days += dayExists(from);
  }
  return days;
}

// The day `days` local days after `from`'s, counted so.
Wall localDaysAfter(Wall from, long long days) {
  for (from = dateOf(from); days > 0;) {
    from = from.plus(1);
    days -= dayExists(from);
  }
  return from;
}

// The day itself, or the next one the zone has.
Wall dayTheZoneHas(Wall day) {
  for (day = dateOf(day); !dayExists(day);) day = day.plus(1);
  return day;
}

// Epoch seconds of an answer's "YYYY-MM-DDTHH:MM:SS" with "Z" or an offset.
std::optional<double> epochOf(const Json& text) {
  if (!text.is_string()) return std::nullopt;
  std::tm t{};
  int offsetHours = 0, offsetMinutes = 0;
  char sign = 'Z';
  int n = std::sscanf(text.get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &t.tm_year,
                      &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &sign, &offsetHours,
                      &offsetMinutes);
  if (n != 7 && n != 9) return std::nullopt;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  long offset = (offsetHours * 60L + offsetMinutes) * 60;
  return static_cast<double>(timegm(&t) - (sign == '-' ? -offset : sign == '+' ? offset : 0));
}

// One store file; each run is one of chronolet's runs, with a calendar
// store of its own as a process has (the file stays open between runs).
class Store {
 public:
  explicit Store(const Json& events)
      : context_(std::make_shared<sim::SimContext>(sim::SimWorld::fromText(world(events)),
                                                   sim::ActionLog(""), &mainThread_)),
        stores_(context_),
        info_(*context_) {}

  Json run(const std::string& subcommand, const Json& args) {
    return runChronolet({subcommand, args.dump()}, stores_, info_, loop_);
  }

 private:
  std::string world(const Json& events) const {
    Json calendars = Json::array({{{"id", "w"}, {"title", "Work"}, {"default", true}}});
    return Json{
        {"calendar", {{"store", dir_.path()}, {"calendars", calendars}, {"events", events}}}}
        .dump();
  }

  chronolet_test::StoreDir dir_;
  RunLoop loop_;
  platform::RunLoopDispatcher mainThread_{loop_};
  std::shared_ptr<sim::SimContext> context_;
  sim::SimEventStores stores_;
  sim::SimProcessInfo info_;
};

// A part of the series: the original, or one a split made. Its steps count
// from its first one; those it no longer has never show again.
struct Part {
  double first = 0, firstEnd = 0;  // its first occurrence: the event itself
  std::set<long long> removed;
  std::set<long long> detached;         // changed with the span "this"
  std::optional<long long> endsBefore;  // no step from this one on (an until's)
  std::optional<long long> count;       // or this many occurrences

  bool gone(long long step) const {
    return step < 0 || removed.count(step) > 0 || (endsBefore && step >= *endsBefore);
  }
};

struct Listed {
  std::string id, part, title;
  Json startAt, endAt;
  double start = 0, end = 0;
  long long step = 0;

  auto key() const { return std::tie(id, title, startAt, endAt); }
  bool operator<(const Listed& o) const { return key() < o.key(); }
  bool operator==(const Listed& o) const { return key() == o.key(); }
};

struct Rule {
  int days = 0;    // daily and weekly: days per step
  int months = 0;  // monthly and yearly: months per step
};

// A wall-clock time the clocks change at (or skip from) and how many
// minutes they skip or repeat there; a plain day repeats none.
struct ClockChange {
  Wall at;
  int minutes = 0;
};

enum class Change { rename, move, startOnly, endOnly, removeOne, removeFuture };

const char* const kChangeNames[] = {"rename",   "move",       "start-only",
                                    "end-only", "remove-one", "remove-future"};

// How far a move goes in wall-clock time.
struct Shift {
  int days = 0, minutes = 0, months = 0;
};

// An edit a sequence begins with, or one of a round trip: its change,
// whether of one occurrence, and whether from the first; where given, of
// which step of which part, by how much, or to which dates.
struct Planned {
  Change change;
  bool thisOnly;
  bool first;
  std::optional<long long> step = std::nullopt;
  std::string part = "s";
  std::optional<Shift> by = std::nullopt;
  std::optional<double> start = std::nullopt, end = std::nullopt;

  bool explicitMove() const { return by || start; }
};

// A sequence written out: its series and its edits; then each part's round
// trip, by `by` where given.
struct Fixed {
  const char* name;
  const char* zone;
  Rule rule;
  Wall first;  // an hour long
  Json recurrence;
  std::vector<Planned> edits;
  std::optional<Shift> by;
};

// One sequence: a series in a zone, then edits, each checked.
class Sequence {
 public:
  explicit Sequence(unsigned seed, const char* zone, const std::vector<ClockChange>& changes)
      : seed_(seed), random_(seed), roundTripRandom_(~seed), zone_(zone) {
    build(changes);
  }

  // A written-out sequence; what is left to chance (readings of an hour the
  // clocks repeat, the round trip's distance where not given) from `seed`.
  Sequence(const Fixed& fixed, unsigned seed)
      : seed_(seed), random_(seed), roundTripRandom_(~seed), zone_(fixed.zone) {
    rule_ = fixed.rule;
    roundTripBy_ = fixed.by;
    plan_.assign(fixed.edits.begin(), fixed.edits.end());
    const double start = fixed.first.instant();
    begin({{"start", start}, {"end", start + 3600}, {"recurrence", fixed.recurrence}});
  }

  // False when an invariant failed (reported as a test failure).
  bool run(int edits) {
    auto listed = listing();
    expectParts(listed, kLetIn);
    listed = renameEach(listed);
    // Round trips now and then between the edits, while a series still has
    // what a later split or removal of the future takes from it; and at the
    // end.
    for (int i = 0; i < edits && !listed.empty() && failure_.empty(); ++i) {
      listed = edit(listed);
      if (i + 1 < edits && !listed.empty() && (acrossNext_ || pickForRoundTrip(3) == 0)) {
        listed = roundTrips(listed);
      }
    }
    listed = renameEach(listed);
    roundTrips(listed);
    if (failure_.empty()) return true;
    ADD_FAILURE() << failure_ << "\n" << log_.str();
    return false;
  }

  // The written-out edits, then the round trips.
  bool runPlanned() { return run(static_cast<int>(plan_.size())); }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // The round trips and what prepares them draw on a generator of their
  // own, so that the edits of each seed are what they were without them.
  int pickForRoundTrip(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(roundTripRandom_);
  }
  template <typename T>
  const T& pickOf(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
  }

  // A wall-clock time in the window the clocks change in, or a common one.
  Wall timeOn(Wall day) {
    static const int kTimes[][2] = {{0, 0},  {1, 15}, {1, 30}, {1, 45}, {2, 15}, {2, 30},
                                    {2, 45}, {3, 15}, {3, 30}, {9, 0},  {23, 30}};
    if (change_.minutes > 0 && pick(3) != 0) return inWindow(day);
    const auto& t = kTimes[pick(11)];
    day.hour = t[0];
    day.minute = t[1];
    return day;
  }

  Wall inWindow(Wall day) {
    day.hour = change_.at.hour;
    day.minute = change_.at.minute;
    return day.plus(0, 15 * pick(change_.minutes / 15));
  }

  // The instant the store reads a wall-clock time as: the earlier of two
  // readings; one the clocks skip (on a day the zone skips too) moved on by
  // the gap's length, read with the offset before the gap. (The C library
  // may move it either way.)
  static double earliest(const Wall& w) {
    double at = w.instant();
    if (!(wallOf(at) == w)) {
      std::tm t{};
      t.tm_year = w.year - 1900;
      t.tm_mon = w.month - 1;
      t.tm_mday = w.day;
      t.tm_hour = w.hour;
      t.tm_min = w.minute;
      std::time_t plain = timegm(&t);
      std::time_t before = plain - 2 * 86400;
      std::tm local{};
      localtime_r(&before, &local);
      return static_cast<double>(plain - local.tm_gmtoff);
    }
    for (double earlier : {3600.0, 1800.0}) {
      if (wallOf(at - earlier) == w) return at - earlier;
    }
    return at;
  }

  // The instant of a wall-clock time: in an hour the clocks repeat, the
  // later of its two readings half the time.
  double reading(const Wall& w) {
    double at = w.instant();
    if (pick(2) == 0) return at;
    for (double later : {3600.0, 1800.0}) {
      if (wallOf(at + later) == w) return at + later;
    }
    return at;
  }

  void build(const std::vector<ClockChange>& changes) {
    static const char* const kFrequencies[] = {"daily", "weekly", "monthly", "yearly"};
    change_ = pickOf(changes);
    // Around a day the zone skips, mostly series by days, whose places moves
    // bring onto it.
    const bool skipped = change_.minutes >= 24 * 60;
    // Half of those begin by detaching an occurrence and moving the series
    // so that its place lies on the skipped day.
    if (skipped && pick(2) == 0) {
      plan_ = {{Change::rename, true, false}, {Change::move, false, true}};
    }
    int frequency = skipped ? std::vector<int>{0, 0, 1, 2}[pick(4)]
                            : std::vector<int>{0, 0, 0, 1, 1, 2, 2, 2, 3}[pick(9)];
    int interval = frequency <= 1 && pick(4) == 0 ? 2 : 1;
    rule_ = frequency == 0   ? Rule{interval, 0}
            : frequency == 1 ? Rule{7 * interval, 0}
            : frequency == 2 ? Rule{0, interval}
                             : Rule{0, 12 * interval};
    allDay_ = pick(3) == 0;
    Wall anchor = change_.at;
    // Series by months on the day of the change now and then, else on days
    // whose months around them differ in length, up to the 31st.
    const bool onItsDay = !rule_.months || pick(3) == 0;
    const int day = onItsDay ? anchor.day : std::vector<int>{1, 2, 28, 29, 30, 31}[pick(6)];
    if (rule_.months) anchor.day = 1;
    anchor = allDay_ ? dateOf(anchor) : timeOn(anchor);
    // The change falls on step `onChange` (or near it, for series by months).
    const int onChange = pick(4);
    Wall first = stepWall(anchor, -onChange);
    if (rule_.months) {
      first.day = day;
      while (!(first.plus(0) == first)) --first.day;  // its month's last day at most
    }
    const double start = allDay_ ? *firstInstantOf(dayTheZoneHas(first)) : reading(first);
    Json recurrence{{"frequency", kFrequencies[frequency]}, {"interval", interval}};
    Part part;
    part.first = start;
    if (pick(2) == 0) {
      part.count = onChange + 1 + pick(4);
      recurrence["count"] = *part.count;
    } else {
      double until = untilFor(first, start, onChange);
      recurrence["until"] = until;
      part.endsBefore = stepsLetIn(start, until);
    }
    part.firstEnd = allDay_ ? *firstInstantOf(localDaysAfter(wallOf(start), 1 + pick(3) / 2))
                            : start + std::vector<double>{1800, 3600, 5400}[pick(3)];
    begin(
        {{"start", start}, {"end", part.firstEnd}, {"recurrence", recurrence}, {"allDay", allDay_}},
        part);
    prepareRoundTrip(part);
  }

  // A series by months on a day some months lack, ended by a count, begins
  // by removing or detaching the last occurrence the count lets in, and
  // goes on with a round trip across those days: the first move takes that
  // place past the count's reach, the second brings it back.
  void prepareRoundTrip(const Part& part) {
    if (!rule_.months || !part.count || !plan_.empty() || wallOf(part.first).day < 29) return;
    std::optional<long long> last;
    for (long long s = 0; s < 1000 && letIn(part, s); ++s) {
      if (visible(part.first, s)) last = s;
    }
    if (!last) return;
    plan_.push_back(
        {pickForRoundTrip(2) == 0 ? Change::removeOne : Change::rename, true, false, *last});
    acrossNext_ = true;
  }

  // The store with the series "s"; its part as the model knows it (from the
  // event's own count or until when not given).
  void begin(const Json& fields, std::optional<Part> known = std::nullopt) {
    Json event{{"id", "s"}, {"calendar", "w"}, {"title", "S"}};
    event.update(fields);
    const double start = event["start"].get<double>();
    Part part = known.value_or(Part{});
    if (!known) {
      part.first = start;
      part.firstEnd = event["end"].get<double>();
      const Json& recurrence = event["recurrence"];
      if (recurrence.contains("count")) part.count = recurrence["count"].get<long long>();
      if (recurrence.contains("until")) {
        part.endsBefore = stepsLetIn(start, recurrence["until"].get<double>());
      }
    }
    store_.emplace(Json::array({event}));
    parts_["s"] = part;
    // Room for a round trip a month or two earlier after a few moves.
    from_ = start - 150 * kDay;
    to_ = start + (rule_.months >= 12 ? 9 : 2) * 366 * kDay;
    log_ << "seed " << seed_ << " in " << zone_ << ": " << event.dump() << "\n";
  }

  // Just before a step (as a split leaves an until), minutes after the
  // step on the day of the change (in an hour the clocks repeat, a
  // wall-clock time before the step's), at a step or a little after it, or
  // at the start itself.
  double untilFor(const Wall& first, double start, int onChange) {
    const int last = pick(3) == 0 ? pick(5) : std::max(0, onChange - 1 + pick(3));
    const bool window = change_.minutes > 0 && !allDay_;
    const double offsets[] = {0, 1, -1, 1800, 3600};
    switch (int kind = pick(6)) {
      case 0:
      case 1:
      case 2:
      case 3:
        if (kind <= 1 || !window) return stepWall(first, last + 1).instant() - 1;
        return (onChange == 0 ? start : earliest(stepWall(first, onChange))) +
               900.0 * (1 + pick(std::max(1, change_.minutes / 15 - 1)));
      case 4:
        return reading(stepWall(first, last)) + offsets[pick(5)];
      default:
        return start;
    }
  }

  // A step on a day its month lacks rolls over to the next month's days.
  Wall stepWall(const Wall& first, long long step) const {
    return rule_.days ? first.plus(static_cast<int>(step * rule_.days))
                      : first.plus(0, 0, static_cast<int>(step * rule_.months));
  }

  // The wall-clock time a part steps from: its first occurrence's, or its
  // date's midnight for an all-day series.
  Wall stepsFrom(double first) const {
    Wall w = wallOf(first);
    return allDay_ ? dateOf(w) : w;
  }

  // Whether step `step` of a part whose first step lies at `first` falls on
  // a day its month has.
  bool inMonth(double first, long long step) const {
    Wall w = stepsFrom(first);
    return rule_.days || stepWall(w, step).day == w.day;
  }

  // Whether it falls on a day its month and the zone have (otherwise it
  // shows nothing, wherever it belongs).
  bool visible(double first, long long step) const {
    return step >= 0 && inMonth(first, step) && dayExists(stepWall(stepsFrom(first), step));
  }

  // How many of the steps before `step` count towards a count.
  long long indexOf(const Part& part, long long step) const {
    long long index = 0;
    for (long long s = 0; s < step; ++s) index += inMonth(part.first, s);
    return index;
  }

  bool letIn(const Part& part, long long step) const {
    return (!part.endsBefore || step < *part.endsBefore) &&
           (!part.count || indexOf(part, step) < *part.count);
  }

  // How many steps of a series from `start` an until lets in. A step comes
  // at its instant (the earlier reading of an hour the clocks repeat; the
  // series' own start for the first); one on a day the zone skips just
  // before the instant it reads as; one on a day its month lacks at the
  // instant of the day it rolls over to.
  long long stepsLetIn(double start, double until) const {
    const Wall first = stepsFrom(start);
    long long k = 0;
    for (; k < 1000; ++k) {
      Wall w = stepWall(first, k);
      double at = k == 0 ? start : earliest(w) - (dayExists(w) ? 0 : 0.002);
      if (at > until + 0.001) break;
    }
    return k;
  }

  // The steps a part must show, within the listings' range.
  std::set<long long> expectedSteps(const Part& part) const {
    std::set<long long> out;
    const Wall first = stepsFrom(part.first);
    auto inRange = [&](long long s) { return stepWall(first, s).instant() < listedTo_ - 2 * kDay; };
    for (long long s : part.detached) {
      if (inRange(s)) out.insert(s);
    }
    for (long long s = 0; s < 10000 && inRange(s) && letIn(part, s); ++s) {
      if (visible(part.first, s) && !part.removed.count(s)) out.insert(s);
    }
    return out;
  }

  // Every part shows exactly the steps it must.
  void expectParts(const std::vector<Listed>& listed, const char* invariant) {
    for (const auto& [name, part] : parts_) {
      const Wall first = stepsFrom(part.first);
      std::set<long long> shownSteps;
      for (const auto& l : listed) {
        if (l.part == name && stepWall(first, l.step).instant() < listedTo_ - 2 * kDay &&
            !shownSteps.insert(l.step).second) {
          fail(invariant, name + " shows step " + std::to_string(l.step) + " twice");
        }
      }
      auto expected = expectedSteps(part);
      if (shownSteps != expected) {
        fail(invariant, name + " shows steps " + shown(shownSteps) + ", not " + shown(expected));
      }
    }
  }

  // An occurrence lasts as its part's first one: the first is the event
  // itself; a later timed one lasts as many seconds, a later all-day one
  // starts at its date's first instant and lasts as many local days, and at
  // least the one it starts on.
  void expectLength(const Listed& l, const Part& part) {
    if (part.detached.count(l.step)) return;
    auto says = [&](const std::string& what) { fail(kLasts, l.id + " " + what); };
    if (l.step == 0) {
      if (l.start != part.first || l.end != part.firstEnd) says("is not the event itself");
      return;
    }
    if (!allDay_) {
      if (l.end - l.start != part.firstEnd - part.first) says("does not last as the first");
      return;
    }
    long long days = part.firstEnd <= part.first
                         ? 0
                         : std::max(1LL, localDays(wallOf(part.first), wallOf(part.firstEnd)));
    if (firstInstantOf(wallOf(l.start)) != l.start || firstInstantOf(wallOf(l.end)) != l.end ||
        localDays(wallOf(l.start), wallOf(l.end)) != days) {
      says("does not span " + std::to_string(days) + " whole local days");
    }
  }

  // The step of a place in its part, when it is one of the part's steps.
  // The place of a step on a day the zone skips lies just before the instant
  // it reads as, the next day's at its time: a second before a whole minute,
  // here, where every start is on one. That of a step on a day its month
  // lacks lies at the day it rolls over to, in the month after.
  std::optional<long long> stepOf(const Part& part, double place) const {
    Wall a = stepsFrom(part.first), b = wallOf(place);
    if (static_cast<long long>(place) % 60 == 59) b = wallOf(place + 1).plus(-1);
    if (rule_.days) {
      long long days = b.dayNumber() - a.dayNumber();
      if (days % rule_.days != 0) return std::nullopt;
      return days / rule_.days;
    }
    long long months = b.monthNumber() - a.monthNumber();
    if (b.day == a.day) {
      if (months % rule_.months != 0) return std::nullopt;
      return months / rule_.months;
    }
    long long k = (months - 1) / rule_.months;
    if (months < 1 || (months - 1) % rule_.months != 0 || inMonth(part.first, k) ||
        !sameDay(stepWall(a, k), b)) {
      return std::nullopt;
    }
    return k;
  }

  void fail(const std::string& invariant, const std::string& detail) {
    if (failure_.empty()) failure_ = invariant + ": " + detail;
  }

  // Every event of the series' range, in pieces a search covers.
  std::vector<Listed> listing() {
    std::vector<Listed> out;
    std::set<std::string> ids;
    constexpr double kPiece = 3 * 365 * kDay;
    for (double from = from_; from < to_; from += kPiece) {
      listedTo_ = from + kPiece;
      Json answer =
          store_->run("list-events", {{"start", from}, {"end", from + kPiece}, {"limit", 100000}});
      if (answer["successful"] != true) {
        fail(kReaches, "listing failed: " + answer.dump());
        return out;
      }
      for (const auto& e : answer["events"]) {
        Listed l{e.value("id", ""), "", e.value("title", ""), e["start_at"], e["end_at"]};
        auto start = epochOf(l.startAt), end = epochOf(l.endAt);
        if (!start || !end) {
          fail(kReaches, "dates unreadable: " + e.dump());
          return out;
        }
        if (*start < from) continue;  // listed with the piece before
        l.start = *start;
        l.end = *end;
        if (l.end < l.start) fail(kEnds, e.dump());
        if (!ids.insert(l.id).second) fail(kReaches, "shared " + l.id);
        auto slash = l.id.find('/');
        if (slash == std::string::npos || e["recurring"] != true) {
          fail(kReaches, "not an occurrence: " + e.dump());
          return out;
        }
        l.part = l.id.substr(0, slash);
        auto part = parts_.find(l.part);
        if (part == parts_.end()) {
          fail(kReaches, "of no part: " + e.dump());
          return out;
        }
        auto step = stepOf(part->second, std::stod(l.id.substr(slash + 1)));
        if (!step) {
          fail(kReaches, "off its steps: " + e.dump());
          return out;
        }
        l.step = *step;
        if (part->second.gone(l.step)) {
          fail(kDeleted, e.dump() + " is step " + std::to_string(l.step));
        }
        // An occurrence's identifier follows its start.
        if (!part->second.detached.count(l.step) &&
            std::stod(l.id.substr(slash + 1)) != std::floor(l.start)) {
          fail(kReaches, "its place is not its start: " + e.dump());
        }
        expectLength(l, part->second);
        out.push_back(std::move(l));
        reaches(out.back());
      }
    }
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return a.start < b.start; });
    return out;
  }

  // The identifier finds the event as the listing showed it.
  void reaches(const Listed& l) {
    if (looked_.count(l)) return;
    Json got = store_->run("get-event", {{"id", l.id}});
    const Json& e = got["event"];
    if (got["found"] != true || e["start_at"] != l.startAt || e["end_at"] != l.endAt ||
        e["title"] != l.title) {
      fail(kReaches, l.id + " gives " + got.dump());
    }
    looked_.insert(l);
  }

  static std::string shown(const std::set<long long>& steps) {
    std::string out = "{";
    for (long long s : steps) out += " " + std::to_string(s);
    return out + " }";
  }
  static std::string shown(const std::vector<std::pair<Json, Json>>& dates) {
    std::string out = "{";
    for (const auto& [start, end] : dates) out += " " + start.dump() + "/" + end.dump();
    return out + " }";
  }

  static std::vector<std::pair<Json, Json>> datesOf(const std::vector<Listed>& listed) {
    std::vector<std::pair<Json, Json>> out;
    for (const auto& l : listed) out.emplace_back(l.startAt, l.endAt);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Each part renamed from its first occurrence that is still in its place:
  // a rename moves nothing, whatever the series or the edits before it.
  std::vector<Listed> renameEach(std::vector<Listed> listed) {
    std::set<std::string> renamed;
    for (bool more = true; more && failure_.empty();) {
      more = false;
      for (const Listed& l : listed) {
        if (renamed.count(l.part) || parts_[l.part].detached.count(l.step)) continue;
        renamed.insert(l.part);
        listed = edit(std::vector<Listed>(listed), l);
        more = true;
        break;
      }
    }
    return listed;
  }

  // Each part whose first occurrence is still in its place moves by a
  // distance and back, from that occurrence to its own dates: each listing
  // after that is the one before.
  std::vector<Listed> roundTrips(std::vector<Listed> listed) {
    std::vector<std::string> names;
    for (const auto& [name, part] : parts_) names.push_back(name);
    for (const auto& name : names) {
      if (!failure_.empty()) return {};
      auto first = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) {
        return l.part == name && l.step == 0 && !parts_[name].detached.count(0);
      });
      if (first != listed.end()) listed = roundTrip(listed, *first);
    }
    return listed;
  }

  // Days, weeks, months, or an hour (a day for an all-day series); half the
  // time for a series by months on a day some months lack, across those
  // days: onto the 26th to 28th, or the next month's 1st to 3rd.
  Shift randomShift(const Listed& first) {
    const Wall from = wallOf(first.start);
    if (rule_.months && from.day >= 29 &&
        (std::exchange(acrossNext_, false) || pickForRoundTrip(2) == 0)) {
      const int lastDay = Wall{from.year, from.month, 1}.plus(-1, 0, 1).day;
      return pickForRoundTrip(2) == 0 ? Shift{28 - from.day - pickForRoundTrip(3)}
                                      : Shift{lastDay - from.day + 1 + pickForRoundTrip(3)};
    }
    const int sign = pickForRoundTrip(2) == 0 ? -1 : 1;
    switch (pickForRoundTrip(4)) {
      case 0:
        return {sign * (1 + pickForRoundTrip(3))};
      case 1:
        return {sign * 7 * (1 + pickForRoundTrip(2))};
      case 2:
        return {0, 0, sign * (1 + pickForRoundTrip(2))};
      default:
        return allDay_ ? Shift{sign} : Shift{0, sign * 60};
    }
  }

  std::vector<Listed> roundTrip(const std::vector<Listed>& before, const Listed& first) {
    const Shift by = roundTripBy_ ? *roundTripBy_ : randomShift(first);
    log_ << "round trip of " << first.part << " by " << by.days << " days, " << by.minutes
         << " minutes, " << by.months << " months\n";
    plan_.push_front({Change::move, false, true, 0, first.part, by});
    auto moved = edit(before);
    if (!failure_.empty()) return {};
    plan_.push_front(
        {Change::move, false, true, 0, first.part, std::nullopt, first.start, first.end});
    auto after = edit(moved);
    if (!failure_.empty()) return {};
    const bool gap = !allDay_ && gapShowedLater(first);
    auto kept = [&](const std::vector<Listed>& listed) {
      std::vector<std::tuple<std::string, std::string, std::string, std::string>> out;
      for (const auto& l : listed) {
        if (gap && l.part == first.part) {
          // Its steps may take its own wall-clock time: their dates stay.
          out.emplace_back(l.part, l.title, dayText(l.start), "");
        } else {
          out.emplace_back(l.id, l.title, l.startAt.dump(), l.endAt.dump());
        }
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    auto a = kept(before), b = kept(after);
    if (a != b) fail(kRoundTrip, first.part + ": " + differences(a, b));
    return after;
  }

  // Whether a gap in the clocks may have shown the part's first occurrence
  // later than its steps' wall-clock time: the time before it by the gap's
  // length is one the clocks skipped.
  static bool gapShowedLater(const Listed& first) {
    for (int minutes : {30, 60}) {
      Wall before = wallOf(first.start).plus(0, -minutes);
      if (!(wallOf(before.instant()) == before)) return true;
    }
    return false;
  }

  static std::string dayText(double instant) {
    Wall w = wallOf(instant);
    return std::to_string(w.year) + "-" + std::to_string(w.month) + "-" + std::to_string(w.day);
  }

  template <typename T>
  static std::string differences(const std::vector<T>& before, const std::vector<T>& after) {
    auto text = [](const T& t) {
      return std::get<0>(t) + " " + std::get<1>(t) + " " + std::get<2>(t) + " " + std::get<3>(t);
    };
    std::string out;
    for (const auto& t : before) {
      if (!std::binary_search(after.begin(), after.end(), t)) out += "\n  lost " + text(t);
    }
    for (const auto& t : after) {
      if (!std::binary_search(before.begin(), before.end(), t)) out += "\n  gained " + text(t);
    }
    return out;
  }

  // A random change, or a rename of `renaming` and its future.
  std::vector<Listed> edit(const std::vector<Listed>& before,
                           const std::optional<Listed>& renaming = std::nullopt) {
    auto change = static_cast<Change>(std::vector<int>{0, 0, 1, 1, 1, 2, 3, 4, 5}[pick(9)]);
    bool thisOnly = change != Change::removeFuture && pick(3) == 0;
    if (change == Change::removeOne) thisOnly = true;
    // Future changes from a part's first step half the time: whole-series
    // changes; now and then from a detached occurrence, whose place may lie
    // on a day the zone skips.
    std::vector<Listed> firsts, later, detached;
    for (const auto& l : before) {
      (l.step == 0 ? firsts : later).push_back(l);
      if (parts_[l.part].detached.count(l.step)) detached.push_back(l);
    }
    std::optional<Planned> planned;
    if (renaming) {
      change = Change::rename;
      thisOnly = false;
    } else if (!plan_.empty()) {
      planned = plan_.front();
      plan_.pop_front();
      change = planned->change;
      thisOnly = planned->thisOnly;
    }
    std::optional<Listed> named;
    if (planned && planned->step) {
      auto it = std::find_if(before.begin(), before.end(), [&](const Listed& l) {
        return l.part == planned->part && l.step == *planned->step;
      });
      if (it == before.end()) {
        fail(kReaches,
             "step " + std::to_string(*planned->step) + " of " + planned->part + " is not listed");
        return {};
      }
      named = *it;
    }
    const Listed target = renaming                                         ? *renaming
                          : named                                          ? *named
                          : planned && planned->first && !firsts.empty()   ? pickOf(firsts)
                          : planned && !planned->first && !later.empty()   ? pickOf(later)
                          : !thisOnly && !detached.empty() && pick(3) == 0 ? pickOf(detached)
                          : !thisOnly && !firsts.empty() && pick(2) == 0   ? pickOf(firsts)
                                                                           : pickOf(before);
    Json args{{"id", target.id}};
    if (thisOnly) args["span"] = "this";
    // Series by months move by up to a week, into months of other lengths.
    int days = rule_.months ? pick(15) - 7 : allDay_ ? pick(7) - 3 : pick(5) - 2;
    // Around a day the zone skips, a whole-series move now and then brings
    // the place of a detached occurrence onto it.
    if (change_.minutes >= 24 * 60 && !thisOnly && target.step == 0 &&
        (planned ? !planned->explicitMove() : pick(2) == 0)) {
      const Part& part = parts_[target.part];
      for (long long s : part.detached) {
        long long onto = change_.at.dayNumber() - stepWall(stepsFrom(part.first), s).dayNumber();
        if (onto != 0 && onto >= -7 && onto <= 7) days = static_cast<int>(onto);
      }
    }
    const int minutes = allDay_ ? 0 : std::vector<int>{0, 15, -30, 60, -90, 150}[pick(6)];
    std::optional<double> askedStart;
    switch (change) {
      case Change::rename:
        args["title"] = "T" + std::to_string(++titles_);
        break;
      case Change::move:
      case Change::startOnly: {
        int d = days, m = minutes, months = 0;
        if (planned && planned->by) {
          d = planned->by->days;
          m = planned->by->minutes;
          months = planned->by->months;
        }
        if (d == 0 && m == 0 && months == 0) d = 1;
        Wall to = wallOf(target.start).plus(d, m, months);
        if (planned && planned->start) {
          askedStart = *planned->start;
          if (change == Change::move) args["end"] = *planned->end;
        } else if (allDay_) {
          // A date's first instant; as many local days as it spanned, or
          // now and then one or two.
          to = dayTheZoneHas(to);
          askedStart = *firstInstantOf(to);
          long long span = std::max(1LL, localDays(wallOf(target.start), wallOf(target.end)));
          if (!(planned && planned->by) && pick(4) == 0) span = 1 + pick(2);
          if (change == Change::move) args["end"] = *firstInstantOf(localDaysAfter(to, span));
        } else {
          // Now and then into the window the clocks change in.
          if (!(planned && planned->by) && pick(4) == 0) to = timeOn(to);
          askedStart = reading(to);
          if (change == Change::move) args["end"] = *askedStart + (target.end - target.start);
        }
        args["start"] = *askedStart;
        break;
      }
      case Change::endOnly:
        args["end"] =
            allDay_ ? *firstInstantOf(dayTheZoneHas(wallOf(target.end).plus(days == 0 ? 1 : days)))
                    : target.end + (minutes == 0 ? 45 : minutes) * 60;
        break;
      case Change::removeOne:
      case Change::removeFuture:
        break;
    }
    bool removal = change == Change::removeOne || change == Change::removeFuture;
    log_ << kChangeNames[static_cast<int>(change)] << (thisOnly ? " this" : " future") << " of "
         << target.id << " (step " << target.step << ", " << target.startAt.get<std::string>()
         << "): " << args.dump() << "\n";
    Json answer = store_->run(removal ? "delete-event" : "update-event", args);
    log_ << "  -> " << answer.dump() << "\n";
    if (answer["successful"] != true) {
      fail(kReaches, "the change failed");
      return {};
    }
    if (!removal) {
      Json got = store_->run("get-event", {{"id", answer["id"]}});
      if (got["found"] != true || got["event"] != answer["event"]) {
        fail(kReaches, "the answer's id gives " + got.dump());
      }
      if (askedStart && epochOf(answer["event"]["start_at"]) != *askedStart) {
        fail(kReaches, "the answer's start is not the one asked for");
      }
    }
    if (!failure_.empty()) return {};

    // What the change does to the parts, as the answer names them.
    Part& part = parts_[target.part];
    const Part old = part;
    const std::string answered = answer.value("id", "");
    const auto slash = answered.find('/');
    const std::string answeredPart = answered.substr(0, slash);
    // A detached occurrence whose series ended before its place (a series by
    // count moved onto days more of its months have) stands alone: a change
    // of the future from it is a change of it alone.
    const bool alone = !thisOnly && old.detached.count(target.step) && !letIn(old, target.step);
    const bool one = thisOnly || alone;
    bool whole = !one && !removal && target.step == 0;
    bool split = !one && !removal && target.step > 0;
    std::string newPart;
    if (whole || split) {
      if (slash == std::string::npos) {
        fail(kReaches, "the answer names no occurrence");
        return {};
      }
      double place = std::stod(answered.substr(slash + 1));
      auto end = epochOf(answer["event"]["end_at"]);
      if (!end) {
        fail(kReaches, "the answer has no end");
        return {};
      }
      if (whole) {
        if (answeredPart != target.part) {
          fail(kWholeMove, "the answer names another part");
          return {};
        }
        part.first = place;
        part.firstEnd = *end;
      } else {
        if (parts_.count(answeredPart)) {
          fail(kSplit, "the answer names a part there was");
          return {};
        }
        newPart = answeredPart;
        Part rest;
        rest.first = place;
        rest.firstEnd = *end;
        for (long long r : old.removed) {
          if (r >= target.step) rest.removed.insert(r - target.step);
        }
        for (long long d : old.detached) {
          if (d >= target.step) rest.detached.insert(d - target.step);
        }
        if (old.endsBefore) rest.endsBefore = *old.endsBefore - target.step;
        if (old.count) rest.count = *old.count - indexOf(old, target.step);
        endAt(part, target.step);
        parts_[newPart] = rest;
      }
    } else if (removal && one) {
      part.removed.insert(target.step);
      part.detached.erase(target.step);
    } else if (one) {
      part.detached.insert(target.step);
    } else if (change == Change::removeFuture) {
      endAt(part, target.step);
    }

    auto after = listing();
    if (!failure_.empty()) return {};
    // Nothing but the target's part changes (nor anything but the target,
    // for a change of one occurrence); a split adds its new part.
    auto others = [&](const std::string& id = "") {
      auto kept = [&](std::vector<Listed> listed) {
        listed.erase(std::remove_if(listed.begin(), listed.end(),
                                    [&](const Listed& l) {
                                      return id.empty() ? l.part == target.part || l.part == newPart
                                                        : l.id == id;
                                    }),
                     listed.end());
        std::sort(listed.begin(), listed.end());
        return listed;
      };
      if (kept(before) != kept(after)) fail(kOthers, "other events changed");
    };
    // A future change from a detached occurrence gives the series that
    // occurrence's own start and end: a move, whatever was changed.
    const bool fromDetached = !one && old.detached.count(target.step) > 0;
    if (change == Change::rename && !fromDetached && datesOf(before) != datesOf(after)) {
      fail(kTitleOnly, "the dates " + shown(datesOf(before)) + " became " + shown(datesOf(after)));
    }
    if (change == Change::endOnly && !one && !fromDetached) {
      std::vector<Json> a, b;
      for (const auto& l : before) a.push_back(l.startAt);
      for (const auto& l : after) b.push_back(l.startAt);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      if (a != b) fail(kEndOnly, "the starts changed");
    }
    others(one ? target.id : "");
    if (removal && one && store_->run("get-event", {{"id", target.id}})["found"] != false) {
      fail(kDeleted, target.id + " is still found");
    }
    expectParts(after, removal ? kDeleted : whole ? kWholeMove : split ? kSplit : kOthers);
    return after;
  }

  // A part from `step` on is no more: its until lies just before it. Its
  // detached occurrences from there on went with it.
  static void endAt(Part& part, long long step) {
    part.endsBefore = std::min(part.endsBefore.value_or(step), step);
    part.count.reset();
    part.detached.erase(part.detached.lower_bound(step), part.detached.end());
  }

  unsigned seed_;
  std::mt19937 random_;
  std::mt19937 roundTripRandom_;
  const char* zone_;
  Rule rule_;
  ClockChange change_;
  bool allDay_ = false;
  std::optional<Store> store_;
  std::deque<Planned> plan_;
  std::optional<Shift> roundTripBy_;
  bool acrossNext_ = false;  // the next round trip goes across the days some months lack
  std::map<std::string, Part> parts_;
  std::set<Listed> looked_;
  double from_ = 0, to_ = 0;
  double listedTo_ = 0;  // the end of the last listing's range
  int titles_ = 0;
  std::string failure_;
  std::ostringstream log_;
};

struct ZoneDays {
  const char* name;
  const char* zone;
  unsigned seed;  // of the first sequence; the others follow it
  std::vector<ClockChange> changes;
};

void PrintTo(const ZoneDays& z, std::ostream* os) { *os << z.name; }

class ChronoletSeriesProperties : public ::testing::TestWithParam<ZoneDays> {};

// A whole number from the environment, for a longer run by hand.
unsigned fromEnvironment(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* rest = nullptr;
  unsigned long value = std::strtoul(text, &rest, 10);
  return *rest == '\0' && value <= 1000000 ? static_cast<unsigned>(value) : fallback;
}

// 100 sequences per zone, each from its own seed; the first few that fail
// are reported. KESTRUNE_SERIES_SEQUENCES=n runs n per zone instead, and
// KESTRUNE_SERIES_FIRST=k starts each zone's seeds k further on.
TEST_P(ChronoletSeriesProperties, RandomEditsKeepTheInvariants) {
  const ZoneDays& z = GetParam();
  testing::TimeZoneForTest zone(z.zone);
  const unsigned sequences = fromEnvironment("KESTRUNE_SERIES_SEQUENCES", 100);
  const unsigned first = z.seed + fromEnvironment("KESTRUNE_SERIES_FIRST", 0);
  int failed = 0;
  for (unsigned i = 0; i < sequences && failed < 10; ++i) {
    Sequence sequence(first + i, z.zone, z.changes);
    failed += !sequence.run(3 + static_cast<int>((first + i - z.seed) % 4));
  }
}

// Moves and their reverse that once brought a removed occurrence back or
// listed a detached one twice: places a move put past the count's reach.
TEST(ChronoletSeriesRoundTrips, WrittenOutSequencesKeepTheInvariants) {
  const Rule monthly{0, 1};
  const Json countFive{{"frequency", "monthly"}, {"count", 5}};
  const Json countThree{{"frequency", "monthly"}, {"count", 3}};
  const Fixed cases[] = {
      {"the 29th, Jun 29 removed and May 29 detached, moved to Feb 1 and back",
       "UTC",
       monthly,
       {2026, 1, 29, 9},
       countFive,
       {{Change::removeOne, true, false, 5}, {Change::rename, true, false, 4}},
       Shift{3}},
      {"the 31st, Jul 31 removed, moved to Mar 28 and back",
       "Europe/Berlin",
       monthly,
       {2026, 3, 31, 9},
       countThree,
       {{Change::removeOne, true, false, 4}},
       Shift{-3}},
      {"the 31st, Jul 31 detached, moved to Mar 28 and back",
       "Europe/Berlin",
       monthly,
       {2026, 3, 31, 9},
       countThree,
       {{Change::rename, true, false, 4}},
       Shift{-3}},
      {"the 31st after the skipped day, May 31 detached, moved to Dec 24 and back",
       "Pacific/Apia",
       monthly,
       {2011, 12, 31, 9},
       Json{{"frequency", "monthly"}, {"count", 4}},
       {{Change::rename, true, false, 5}},
       Shift{-7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TimeZoneForTest zone(c.zone);
    Sequence(c, 1).runPlanned();
  }
}

// Days the clocks go forward or back, at midnight too (America/Santiago), the
// day Pacific/Apia skipped (a world of its own as well), and a day without a
// change; the hours the clocks repeat twice as often.
INSTANTIATE_TEST_SUITE_P(
    SevenWorlds, ChronoletSeriesProperties,
    ::testing::Values(
        ZoneDays{"Europe_Berlin",
                 "Europe/Berlin",
                 1000,
                 {{{2026, 3, 29, 2}, 60},
                  {{2026, 10, 25, 2}, 60},
                  {{2026, 10, 25, 2}, 60},
                  {{2027, 3, 28, 2}, 60},
                  {{2026, 6, 10, 9}}}},
        ZoneDays{"America_New_York",
                 "America/New_York",
                 2000,
                 {{{2026, 3, 8, 2}, 60},
                  {{2026, 11, 1, 1}, 60},
                  {{2026, 11, 1, 1}, 60},
                  {{2027, 3, 14, 2}, 60},
                  {{2026, 6, 10, 9}}}},
        ZoneDays{"Australia_Lord_Howe",
                 "Australia/Lord_Howe",
                 3000,
                 {{{2026, 4, 5, 1, 30}, 30},
                  {{2026, 4, 5, 1, 30}, 30},
                  {{2026, 10, 4, 2}, 30},
                  {{2026, 6, 10, 9}}}},
        ZoneDays{"Pacific_Apia",
                 "Pacific/Apia",
                 4000,
                 {{{2011, 12, 30, 0}, 24 * 60},
                  {{2020, 4, 5, 3}, 60},
                  {{2020, 4, 5, 3}, 60},
                  {{2020, 9, 27, 3}, 60},
                  {{2020, 6, 10, 9}}}},
        ZoneDays{"Pacific_Apia_skipped_day", "Pacific/Apia", 7000, {{{2011, 12, 30, 0}, 24 * 60}}},
        ZoneDays{"America_Santiago",
                 "America/Santiago",
                 6000,
                 {{{2026, 9, 6, 0}, 60},
                  {{2026, 4, 4, 23}, 60},
                  {{2026, 4, 4, 23}, 60},
                  {{2027, 9, 5, 0}, 60},
                  {{2026, 6, 10, 9}}}},
        ZoneDays{"UTC",
                 "UTC",
                 5000,
                 {{{2026, 8, 1, 9}}, {{2026, 1, 28, 9}}, {{2028, 2, 27, 9}}, {{2026, 6, 10, 9}}}}),
    [](const ::testing::TestParamInfo<ZoneDays>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::chronolet
