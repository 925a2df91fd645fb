// The simulated desktop on arbitrary worlds and control changes: the first
// line is the world, every further line one change (the world's time-out is
// cut to a microsecond so that slow applications cost nothing). Loading may refuse the
// world (WorldError) and changes may fail; nothing may crash, and reads of
// every element must keep working after each change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestrune/platform/desktop_helpers.h"
#include "platform/sim/desktop/sim_desktop.h"

namespace {

using namespace kestrune;

void readEverything(sim::DesktopSim& sim, platform::Accessibility& ax) {
  auto workspace = sim.makeWorkspace();
  int budget = 2000;
  for (const auto& app : workspace->runningApplications()) {
    platform::WalkOptions options;
    options.maxDepth = 64;
    platform::walkElementTree(
        ax, ax.applicationElement(app->processIdentifier()), options,
        [&](const platform::AXElement& e, const std::string&, std::int64_t) {
          platform::elementFrame(ax, e);
          ax.copyAttributeNames(e);
          ax.copyParameterizedAttributeValue(
              e, "AXStringForRange",
              platform::AXAttributeValue::value(platform::AXValue::range(0, 3)));
          return --budget > 0 ? platform::WalkStep::enter : platform::WalkStep::stop;
        });
    platform::focusedElement(ax, ax.applicationElement(app->processIdentifier()));
  }
  sim.makeWindowList()->copyWindowList(17, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string_view worldText = input.substr(0, newline);
  std::shared_ptr<sim::DesktopSim> desktop;
  try {
    auto parsed = parseJsonObject(worldText);
    if (!parsed.value) return 0;
    // Slow and hung applications would only make the fuzzer sleep.
    if (auto it = parsed.value->find("desktop"); it != parsed.value->end() && it->is_object()) {
      (*it)["messagingTimeout"] = 1e-6;
    }
    auto world = sim::SimWorld::fromText(parsed.value->dump());
    auto context = std::make_shared<sim::SimContext>(
        sim::SimContext{std::move(world), sim::ActionLog(""), nullptr});
    desktop = sim::DesktopSim::create(context);
  } catch (const sim::WorldError&) {
    return 0;
  }
  auto ax = desktop->makeAccessibility();
  readEverything(*desktop, *ax);
  while (newline != std::string_view::npos) {
    std::size_t start = newline + 1;
    newline = input.find('\n', start);
    auto line = input.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    auto change = parseJsonObject(line);
    if (!change.value) continue;
    desktop->applyControl(*change.value);
    readEverything(*desktop, *ax);
  }
  return 0;
}
