#include "platform/sim/addon/surfaces/sim_core_animation.h"

#include <algorithm>

#include "kestrune/platform/platform_exception.h"
#include "platform/sim/addon/surfaces/sim_paths.h"

namespace kestrune::sim {
namespace {

Json colorJson(const platform::Color& c) { return SimLayer::colorToJson(c); }

Json pointJson(platform::Point p) { return {p.x, p.y}; }

std::shared_ptr<SimClass> classOr(SimAppKit& kit, const char* name) {
  if (auto cls = kit.simClass(name)) return cls;
  return kit.simClass("CALayer");
}

}  // namespace

// --- shape layers ---

SimShapeLayer::SimShapeLayer(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                             SimCoreAnimation& ca)
    : SimLayerBase(std::move(kit), std::move(cls)), ca_(ca) {}

void SimShapeLayer::setFrame(const platform::Rect& frame) {
  SimLayerBase::setFrame(frame);
  ca_.noteLayerChange();
}

platform::PathRef SimShapeLayer::path() const {
  enter("path");
  return path_;
}

void SimShapeLayer::setPath(platform::PathRef path) {
  enter("setPath");
  path_ = std::move(path);
  ca_.noteLayerChange();
}

std::optional<platform::Color> SimShapeLayer::fillColor() const {
  enter("fillColor");
  return fill_;
}

void SimShapeLayer::setFillColor(std::optional<platform::Color> color) {
  enter("setFillColor");
  fill_ = color;
  ca_.noteLayerChange();
}

Json SimShapeLayer::describe() const {
  Json out = SimLayerBase::describe();
  out["path"] = describePath(path_);
  out["fillColor"] = fill_ ? colorJson(*fill_) : Json(nullptr);
  return out;
}

// --- gradient layers ---

SimGradientLayer::SimGradientLayer(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                                   SimCoreAnimation& ca)
    : SimLayerBase(std::move(kit), std::move(cls)), ca_(ca) {}

void SimGradientLayer::setFrame(const platform::Rect& frame) {
  SimLayerBase::setFrame(frame);
  ca_.noteLayerChange();
}

void SimGradientLayer::setColors(std::vector<platform::Color> colors) {
  enter("setColors");
  colors_ = std::move(colors);
  ca_.noteLayerChange();
}

void SimGradientLayer::setLocations(std::vector<double> locations) {
  enter("setLocations");
  locations_ = std::move(locations);
  ca_.noteLayerChange();
}

platform::Point SimGradientLayer::startPoint() const {
  enter("startPoint");
  return start_;
}

void SimGradientLayer::setStartPoint(platform::Point point) {
  enter("setStartPoint");
  start_ = point;
  ca_.noteLayerChange();
}

platform::Point SimGradientLayer::endPoint() const {
  enter("endPoint");
  return end_;
}

void SimGradientLayer::setEndPoint(platform::Point point) {
  enter("setEndPoint");
  end_ = point;
  ca_.noteLayerChange();
}

void SimGradientLayer::setAutoresizingMask(unsigned mask) {
  enter("setAutoresizingMask");
  autoresizing_ = mask;
}

Json SimGradientLayer::describe() const {
  Json out = SimLayerBase::describe();
  Json colors = Json::array();
  for (const auto& c : colors_) colors.push_back(colorJson(c));
  out["colors"] = std::move(colors);
  out["locations"] = locations_;
  out["startPoint"] = pointJson(start_);
  out["endPoint"] = pointJson(end_);
  out["autoresizingMask"] = autoresizing_;
  return out;
}

// --- the area ---

SimCoreAnimation::SimCoreAnimation(SimAddonContext& context, std::shared_ptr<SimAppKit> kit)
    : context_(context), kit_(std::move(kit)) {}

std::shared_ptr<platform::ShapeLayer> SimCoreAnimation::createShapeLayer() {
  kit_->enter("CAShapeLayer.new");
  return makeSimObject<SimShapeLayer>(kit_, classOr(*kit_, "CAShapeLayer"), *this);
}

std::shared_ptr<platform::GradientLayer> SimCoreAnimation::createGradientLayer() {
  kit_->enter("CAGradientLayer.new");
  return makeSimObject<SimGradientLayer>(kit_, classOr(*kit_, "CAGradientLayer"), *this);
}

platform::LayerShadow SimCoreAnimation::shadow(const platform::Layer& layer) const {
  kit_->enter("Layer.shadow");
  auto id = dynamic_cast<const SimNode&>(layer).objectId();
  auto it = shadows_.find(id);
  return it == shadows_.end() ? platform::LayerShadow{} : it->second.value;
}

void SimCoreAnimation::setShadow(platform::Layer& layer, const platform::LayerShadow& shadow) {
  kit_->enter("Layer.setShadow");
  prune();
  auto& node = dynamic_cast<SimNode&>(layer);
  Shadow& entry = shadows_[node.objectId()];
  entry.owner = std::shared_ptr<const void>(node.shared_from_this(), &node);
  entry.value = shadow;
  // The path's elements are kept, not the path: a description must not keep
  // the path alive past the layer's own reference (live counts).
  entry.pathElements = describePath(shadow.path);
  entry.value.path.reset();
  noteLayerChange();
}

void SimCoreAnimation::prune() {
  for (auto it = shadows_.begin(); it != shadows_.end();) {
    it = it->second.owner.expired() ? shadows_.erase(it) : std::next(it);
  }
}

Json SimCoreAnimation::describeShadow(std::uint64_t layerId) const {
  auto it = shadows_.find(layerId);
  if (it == shadows_.end() || it->second.owner.expired()) return nullptr;
  const platform::LayerShadow& s = it->second.value;
  return {{"color", s.color ? colorJson(*s.color) : Json(nullptr)},
          {"offset", {s.offset.width, s.offset.height}},
          {"radius", s.radius},
          {"opacity", s.opacity},
          {"path", it->second.pathElements}};
}

void SimCoreAnimation::beginTransaction() {
  kit_->enter("CATransaction.begin");
  disabled_.push_back(false);
  stats_.depth = static_cast<int>(disabled_.size());
}

void SimCoreAnimation::setDisableActions(bool disable) {
  kit_->enter("CATransaction.setDisableActions");
  if (!disabled_.empty()) disabled_.back() = disable;
}

void SimCoreAnimation::commitTransaction() {
  kit_->enter("CATransaction.commit");
  if (disabled_.empty()) return;
  const bool disabled = std::find(disabled_.begin(), disabled_.end(), true) != disabled_.end();
  disabled_.pop_back();
  stats_.depth = static_cast<int>(disabled_.size());
  ++stats_.commits;
  if (disabled) ++stats_.commitsWithActionsDisabled;
}

double SimCoreAnimation::mediaTime() const {
  return static_cast<double>(context_.mainQueue().nowNs()) / 1e9;
}

void SimCoreAnimation::noteLayerChange() {
  if (std::find(disabled_.begin(), disabled_.end(), true) == disabled_.end()) {
    ++stats_.implicitChanges;
  }
}

}  // namespace kestrune::sim
