// Simulated Core Graphics paths: the elements kept exactly as added, each
// path counted live ("path") for as long as anything holds it.
#pragma once

#include <memory>
#include <vector>

#include "kestrune/platform/paths.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimPath : public platform::MutablePath {
 public:
  explicit SimPath(SimAddonContext& context);
  SimPath(SimAddonContext& context, std::vector<platform::PathElement> elements);

  std::vector<platform::PathElement> elements() const override { return elements_; }
  void moveTo(platform::Point to) override;
  void addLineTo(platform::Point to) override;
  void addCurveTo(platform::Point control1, platform::Point control2, platform::Point to) override;
  void addArc(platform::Point centre, double radius, double startAngle, double endAngle,
              bool clockwise) override;
  void closeSubpath() override;

 private:
  void add(platform::PathElement element);

  LiveToken live_;
  std::vector<platform::PathElement> elements_;
};

class SimPaths : public platform::Paths {
 public:
  explicit SimPaths(SimAddonContext& context) : context_(context) {}

  std::shared_ptr<platform::MutablePath> createMutablePath() override;
  platform::PathRef createPathWithRect(const platform::Rect& rect) override;
  platform::PathRef createPathWithRoundedRect(const platform::Rect& rect, double cornerWidth,
                                              double cornerHeight) override;

 private:
  SimAddonContext& context_;
};

// A path for the test side: [{"op": "move", "x":, "y":}, {"op": "curve",
// "c1": [x, y], "c2": [x, y], "x":, "y":}, {"op": "arc", "cx", "cy", "r",
// "start", "end", "clockwise"}, {"op": "rect", "x", "y", "w", "h"},
// {"op": "roundedRect", ..., "rw", "rh"}, {"op": "close"}]; null for none.
Json describePath(const platform::PathRef& path);

}  // namespace kestrune::sim
