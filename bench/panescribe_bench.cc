// panescribe's walk over a large window of the simulated Mac, in process:
// 20,000 elements holding about 1 MB of text, read with the default budget
// (the walk stops once 50,000 characters are collected) and with a budget of
// 5 MB (the whole window). Time per collected character should not grow with
// the amount collected: compare the half and the whole window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "kestrune/support/json.h"
#include "testing/desktop_platform.h"
#include "windowtext/graphemes.h"
#include "windowtext/panescribe.h"

namespace {

using kestrune::Json;
using namespace kestrune::panescribe;

constexpr int kTextsPerGroup = 99;

// `groups` groups of 99 static texts, each about 50 characters (a few with a
// combining mark or an emoji), plus the groups and the window: 100 elements
// and about 5,000 characters per group.
Json largeWindow(int groups) {
  Json children = Json::array();
  for (int g = 0; g < groups; ++g) {
    Json texts = Json::array();
    for (int t = 0; t < kTextsPerGroup; ++t) {
      std::string text =
          "Row " + std::to_string(g) + "." + std::to_string(t) +
          (t % 10 == 0 ? " caf\xC3\xA9\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" : " plain") +
          " the quick brown fox jumps over the dog";
      texts.push_back({{"role", "AXStaticText"}, {"value", text}});
    }
    children.push_back({{"role", "AXGroup"}, {"description", "Section"}, {"children", texts}});
  }
  Json window = {{"role", "AXWindow"}, {"id", "win"}, {"title", "Large"}, {"children", children}};
  Json app = {{"pid", 412},          {"name", "Reader"},
              {"active", true},      {"focusedWindow", "win"},
              {"mainWindow", "win"}, {"children", Json::array({window})}};
  return {
      {"desktop", {{"trusted", true}, {"apps", Json::array({app})}, {"windows", Json::array()}}}};
}

// One simulated desktop per window size, built once.
kestrune::testing::DesktopPlatform& platformFor(int groups) {
  static std::map<int, std::unique_ptr<kestrune::testing::DesktopPlatform>> platforms;
  auto& slot = platforms[groups];
  if (!slot) {
    slot = std::make_unique<kestrune::testing::DesktopPlatform>(
        kestrune::testing::desktopPlatformFor(largeWindow(groups)));
  }
  return *slot;
}

void BM_WindowText(benchmark::State& state) {
  const int groups = static_cast<int>(state.range(0));
  const std::int64_t budget = state.range(1);
  auto& platform = platformFor(groups);
  Desktop desktop{*platform.workspace, *platform.accessibility};
  std::int64_t elements = 0;
  for (auto _ : state) {
    Panescribe panescribe(desktop, 50, budget, true);
    WindowTextResult result = panescribe.extractText(std::nullopt);
    if (!result.success || !result.text) {
      state.SkipWithError("no window text");
      return;
    }
    elements = result.elementCount;
    benchmark::DoNotOptimize(result);
  }
  // Characters as collected (the text before any front cut is what the walk
  // paid for); bytes differ little from characters in this window.
  Panescribe check(desktop, 50, budget, false);
  auto result = check.extractText(std::nullopt);
  std::int64_t characters = countGraphemes(result.text.value_or(""));
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["characters"] = static_cast<double>(characters);
  state.counters["elements_per_s"] = benchmark::Counter(
      static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["characters_per_s"] = benchmark::Counter(
      static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
}

// {groups, budget}: 200 groups = 20,000 elements, about 1 MB of text.
BENCHMARK(BM_WindowText)
    ->Args({200, 50000})
    ->Args({200, 5000000})
    ->Args({100, 5000000})
    ->Args({200, 250000})
    ->Args({200, 500000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
