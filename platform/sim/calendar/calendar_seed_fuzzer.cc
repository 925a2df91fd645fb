// The calendar section of a world file, from seeds to the occurrences of
// every series they hold: no crash, no hang, whatever the numbers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/calendar/calendar_seed.h"

namespace {

std::string fixedId() { return "id"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool kZoned = [] { return setenv("TZ", "Europe/Berlin", 1) == 0; }();
  (void)kZoned;
  auto parsed = kestrune::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.value) return 0;
  kestrune::LocalFields today{2025, 3, 29, 0, 0, 0};
  auto seed = kestrune::sim::seedFromWorld(*parsed.value, today, fixedId);
  for (const auto& row : seed.events) {
    if (!row.recurrence) continue;
    kestrune::sim::Series series(row.start, row.end, *row.recurrence);
    int visits = 0;
    for (double from : {row.start, row.start + 1e9, row.end - 1e10}) {
      series.forEach(from, [&](long long, double) { return ++visits % 40 != 0; });
    }
    (void)series.indexAt(row.start + 86400);
  }
  return 0;
}
