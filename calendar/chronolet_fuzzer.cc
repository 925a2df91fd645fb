// The command-line argument object and every reader and text rule that
// input from it reaches: no crash, no hang, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calendar/chronolet.h"
#include "calendar/chronolet_args.h"
#include "calendar/chronolet_calendars.h"
#include "calendar/chronolet_events.h"
#include "calendar/chronolet_text.h"

using namespace kestrune;
using namespace kestrune::chronolet;

namespace {

std::vector<Calendar> sampleCalendars() {
  std::vector<Calendar> out;
  const char* titles[] = {"Work", "Home", "Team Meetings", "ann@example.com", "Calendar", "X"};
  int i = 0;
  for (const char* t : titles) {
    Calendar c;
    c.identifier = std::to_string(i++);
    c.title = t;
    c.sourceTitle = i % 2 ? std::optional<std::string>("iCloud") : std::nullopt;
    out.push_back(c);
  }
  return out;
}

void text(const std::string& s) {
  static const auto kCalendars = sampleCalendars();
  (void)matchCalendars(kCalendars, s, kCalendars[1]);
  (void)strippingCalendarWord(normalizeName(s));
  (void)emailLocalPart(s);
  (void)findMeetingLink(s);
  (void)firstCharacters(s, 2000);
  (void)characterCount(s);
  (void)parseUrl(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // As the program reads its command line: bytes that are not UTF-8 replaced.
  std::string decoded = withReplacementCharacters(input);
  if (withReplacementCharacters(decoded) != decoded) __builtin_trap();
  Json args = parseArgs({"list-events", decoded});
  for (const char* key :
       {"start", "end", "limit", "all_day", "query", "title", "calendar", "url"}) {
    (void)dateArg(args, key);
    (void)limitArg(args, key, 25);
    (void)boolArg(args, key);
    if (auto s = stringArg(args, key)) text(*s);
  }
  (void)spanArg(args);
  text(input);
  // Any stored text makes an answer line.
  if (answerLine(Json{{"title", input}}) == R"({"error":"serialize_failed"})") __builtin_trap();
  return 0;
}
