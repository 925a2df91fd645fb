#include "platform/sim/addon/surfaces/sim_materials.h"

#include "kestrune/platform/platform_exception.h"
#include "platform/sim/addon/surfaces/sim_paths.h"

namespace kestrune::sim {
namespace {

Json colorJson(const platform::Color& c) { return SimLayer::colorToJson(c); }

}  // namespace

SimMaterials::SimMaterials(SimAddonContext& context, std::shared_ptr<SimAppKit> kit)
    : context_(context), kit_(std::move(kit)) {}

SimMaterials::State& SimMaterials::stateOf(platform::View& view) {
  auto& node = dynamic_cast<SimNode&>(view);
  auto it = states_.find(node.objectId());
  if (it == states_.end()) {
    prune();
    it = states_.emplace(node.objectId(), State{}).first;
    it->second.owner = std::shared_ptr<const void>(node.shared_from_this(), &node);
  }
  return it->second;
}

void SimMaterials::prune() {
  for (auto it = states_.begin(); it != states_.end();) {
    it = it->second.owner.expired() ? states_.erase(it) : std::next(it);
  }
}

void SimMaterials::requireSelector(SimNode& node, std::string_view selector) const {
  if (!node.simClass()->selectorSignature(selector)) {
    throw platform::PlatformException(
        "NSInvalidArgumentException",
        "unrecognized selector sent to instance: " + std::string(selector));
  }
}

void SimMaterials::setColorForKey(platform::View& view, std::string_view key,
                                  const platform::Color& color) {
  auto& node = dynamic_cast<SimNode&>(view);
  node.enterKeyValueSet(key);
  kit_->record({{"op", "object.setValueForKey"},
                {"object", node.objectId()},
                {"key", key},
                {"value", colorJson(color)}});
  stateOf(view).values[std::string(key)] = colorJson(color);
}

void SimMaterials::setTintColor(platform::View& view, const platform::Color& color) {
  auto& node = dynamic_cast<SimNode&>(view);
  kit_->enter("Object.invoke:setTintColor:");
  requireSelector(node, "setTintColor:");
  stateOf(view).values["setTintColor:"] = colorJson(color);
}

void SimMaterials::setGlassPath(platform::View& view, platform::PathRef path) {
  auto& node = dynamic_cast<SimNode&>(view);
  kit_->enter("Object.invoke:_setPath:");
  requireSelector(node, "_setPath:");
  ++glassPathsSet_;
  // The elements, not the path: the description keeps no path alive.
  stateOf(view).values["_setPath:"] = describePath(path);
}

std::shared_ptr<platform::View> SimMaterials::contentView(platform::View& view) {
  auto& node = dynamic_cast<SimNode&>(view);
  kit_->enter("Object.invoke:contentView");
  requireSelector(node, "contentView");
  const Json appkit = context_.section("appkit");
  const std::string mode = appkit.value("glassContentView", std::string("none"));
  auto& core = dynamic_cast<SimViewCore&>(view);
  if (mode == "container") {
    auto parent = core.superviewInternal();
    return parent ? dynamic_cast<SimViewCore&>(*parent).superviewInternal() : nullptr;
  }
  if (mode != "own") return nullptr;
  State& state = stateOf(view);
  if (auto own = state.ownContent.lock()) return own;
  // Held by the glass view as its subview, so it lives exactly as long.
  auto own = kit_->createView(kit_->classNamed("NSView"), view.bounds());
  view.addSubview(own);
  state.ownContent = own;
  return own;
}

void SimMaterials::setAppearance(platform::View& view, std::string_view name) {
  kit_->enter("View.setAppearance");
  auto& node = dynamic_cast<SimNode&>(view);
  kit_->record({{"op", "view.setAppearance"}, {"view", node.objectId()}, {"name", name}});
  stateOf(view).values["appearance"] = name;
}

void SimMaterials::setEffect(platform::VisualEffectView& view, int material, int blendingMode,
                             int state) {
  kit_->enter("VisualEffectView.setEffect");
  auto& node = dynamic_cast<SimNode&>(view);
  kit_->record({{"op", "view.setEffect"},
                {"view", node.objectId()},
                {"material", material},
                {"blendingMode", blendingMode},
                {"state", state}});
  Json& values = stateOf(view).values;
  values["material"] = material;
  values["blendingMode"] = blendingMode;
  values["state"] = state;
}

Json SimMaterials::describe(std::uint64_t viewId) const {
  auto it = states_.find(viewId);
  if (it == states_.end() || it->second.owner.expired()) return nullptr;
  return it->second.values;
}

}  // namespace kestrune::sim
