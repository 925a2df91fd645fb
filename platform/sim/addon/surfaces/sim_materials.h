// Simulated material views: what the glass surfaces set on the system glass
// view and on visual-effect views that a plain view cannot hold (colours by
// key, the private path, appearances, effect settings). Whether a view takes
// a key or answers a selector comes from its class (the world's "appkit"
// classes), as for every object; the values set are kept beside the view and
// shown in its description.
//
// World keys ("appkit" section):
//   "glassContentView": "none" | "own" | "container"   what a glass view's
//       contentView gives: nil (the default), a view of its own, or the view
//       two levels up (the surfaces' container, a tree the surfaces refuse)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kestrune/platform/materials.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimMaterials : public platform::Materials {
 public:
  SimMaterials(SimAddonContext& context, std::shared_ptr<SimAppKit> kit);

  void setColorForKey(platform::View& view, std::string_view key,
                      const platform::Color& color) override;
  void setTintColor(platform::View& view, const platform::Color& color) override;
  void setGlassPath(platform::View& view, platform::PathRef path) override;
  std::shared_ptr<platform::View> contentView(platform::View& view) override;
  void setAppearance(platform::View& view, std::string_view name) override;
  void setEffect(platform::VisualEffectView& view, int material, int blendingMode,
                 int state) override;

  // What was set on the view with that object id (null when nothing).
  Json describe(std::uint64_t viewId) const;
  std::int64_t glassPathsSet() const { return glassPathsSet_; }

 private:
  struct State {
    std::weak_ptr<const void> owner;
    Json values = Json::object();
    std::weak_ptr<platform::View> ownContent;
  };
  State& stateOf(platform::View& view);
  void requireSelector(SimNode& node, std::string_view selector) const;
  void prune();

  SimAddonContext& context_;
  std::shared_ptr<SimAppKit> kit_;
  std::map<std::uint64_t, State> states_;
  std::int64_t glassPathsSet_ = 0;
};

}  // namespace kestrune::sim
