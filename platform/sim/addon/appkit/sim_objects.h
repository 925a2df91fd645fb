// The simulated kit's objects: classes with method and selector tables, and
// the generic parts of every object (identity, associated objects, selectors
// answered from the class, invocation, key-value coding), layers, views and
// windows. Other areas extend them: SimLayerBase<ShapeLayer>, a glass view
// deriving from SimViewBase<View> with its own invokeBuiltIn, and so on.
//
// Interface calls (from the addon) go through SimAppKit::enter() and may fail
// on request; the stand-in's own bookkeeping uses the *Internal accessors,
// which never fail and are never logged.
//
// Layers and the view interface are defined here; the rest in one file each:
// sim_classes.cc, sim_nodes.cc (every object), sim_views.cc (the view tree),
// sim_screens.cc and sim_windows.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/platform/platform_exception.h"
#include "kestrune/platform/views.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/appkit/sim_appkit.h"

namespace kestrune::sim {

// Built-in and world classes.
enum class SimClassKind { object, view, visualEffectView, window, layer };

// How an object takes a key-value key: sets it, raises, or has no such key
// (which raises NSUnknownKeyException, as the platform does).
enum class SimKeyState { ok, raise, absent };

class SimClass : public platform::RuntimeClass, public std::enable_shared_from_this<SimClass> {
 public:
  SimClass(SimAppKit& kit, std::string name, std::shared_ptr<SimClass> superclass,
           SimClassKind kind);

  // RuntimeClass
  std::string name() const override;
  std::shared_ptr<platform::RuntimeClass> superclass() const override;
  std::optional<platform::Method> instanceMethod(std::string_view selector) const override;
  bool addMethod(std::string_view selector, platform::ImplementationRef implementation,
                 std::string typeEncoding) override;
  platform::ImplementationRef replaceMethod(std::string_view selector,
                                            platform::ImplementationRef implementation,
                                            std::string typeEncoding) override;
  void setAssociatedObject(const void* key, platform::Value value) override;
  platform::Value associatedObject(const void* key) const override;

  // Stand-in side.
  const std::string& className() const { return name_; }
  std::shared_ptr<SimClass> simSuperclass() const { return superclass_; }
  SimClassKind kind() const { return kind_; }
  bool isKindOf(std::string_view name) const;
  std::optional<platform::Method> methodInternal(std::string_view selector) const;
  // Answers the boolean getter through the method table; `fallback` when no
  // class in the chain has the method.
  bool callGetter(platform::Object& self, std::string_view selector, bool fallback) const;
  void setOwnMethod(const std::string& selector, platform::Method method);
  void removeOwnMethod(const std::string& selector);
  // Selectors answered (with or without a method signature), through the
  // chain; a refused selector is not answered here even when a superclass does.
  void setSelector(const std::string& selector, bool hasSignature);
  void refuseSelector(const std::string& selector);
  void removeSelector(const std::string& selector);
  std::optional<bool> selectorSignature(std::string_view selector) const;
  void setKeyState(const std::string& key, SimKeyState state);
  SimKeyState keyState(std::string_view key) const;
  Json describe() const;

 private:
  SimAppKit& kit_;
  std::string name_;
  std::shared_ptr<SimClass> superclass_;
  SimClassKind kind_;
  std::map<std::string, platform::Method, std::less<>> methods_;
  enum class Answer { withSignature, withoutSignature, refused };
  std::map<std::string, Answer, std::less<>> selectors_;
  std::map<std::string, SimKeyState, std::less<>> keys_;
  std::vector<std::pair<const void*, platform::Value>> associated_;
};

Json valueToJson(const platform::Value& value);

// What every simulated object has, whatever its interface.
class SimNode : public std::enable_shared_from_this<SimNode> {
 public:
  SimNode(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls, std::string liveKind);
  virtual ~SimNode();
  SimNode(const SimNode&) = delete;
  SimNode& operator=(const SimNode&) = delete;

  std::uint64_t objectId() const { return id_; }
  SimAppKit& kit() const { return *kit_; }
  const std::shared_ptr<SimAppKit>& kitRef() const { return kit_; }
  const std::shared_ptr<SimClass>& simClass() const { return class_; }
  // Values set through selectors and key-value coding, by selector or key.
  const std::map<std::string, platform::Value, std::less<>>& recordedValues() const {
    return values_;
  }
  // A description for tests; subclasses add their own fields.
  virtual Json describe() const;
  // How setting a key-value key begins on any object: the interface call
  // entered (it may fail on request), then the key refused as the platform
  // refuses one the class does not take (SimKeyState).
  void enterKeyValueSet(std::string_view key) const;

 protected:
  // Object operations shared by every interface.
  platform::Value invokeSelector(platform::Object& self, std::string_view selector,
                                 std::span<const platform::Value> arguments);
  void setKeyValue(std::string_view key, const platform::Value& value);
  bool answersSelector(std::string_view selector) const;
  void setAssociated(const void* key, platform::Value value);
  platform::Value associated(const void* key) const;
  // A selector with behaviour of its own; nothing when the generic behaviour
  // applies (a setter records its argument, a getter returns it).
  virtual std::optional<platform::Value> invokeBuiltIn(std::string_view selector,
                                                       std::span<const platform::Value> arguments) {
    return std::nullopt;
  }
  void describeCommon(Json& out) const;

  std::map<std::string, platform::Value, std::less<>> values_;

 private:
  std::shared_ptr<SimAppKit> kit_;
  std::shared_ptr<SimClass> class_;
  std::string liveKind_;
  std::uint64_t id_;
  std::vector<std::pair<const void*, platform::Value>> associated_;
};

// The Object part of interface I, on a SimNode.
template <class I>
class SimObjectBase : public I, public SimNode {
 public:
  using SimNode::SimNode;

  std::shared_ptr<platform::RuntimeClass> runtimeClass() const override {
    kit().enter("Object.class");
    return simClass();
  }
  bool isKindOfClass(std::string_view className) const override {
    kit().enter("Object.isKindOfClass");
    return simClass()->isKindOf(className);
  }
  bool respondsToSelector(std::string_view selector) const override {
    kit().enter("Object.respondsToSelector");
    return answersSelector(selector);
  }
  bool hasMethodSignature(std::string_view selector) const override {
    kit().enter("Object.methodSignature");
    return simClass()->selectorSignature(selector).value_or(false);
  }
  platform::Value invoke(std::string_view selector,
                         std::span<const platform::Value> arguments) override {
    return invokeSelector(*this, selector, arguments);
  }
  void setValueForKey(std::string_view key, const platform::Value& value) override {
    setKeyValue(key, value);
  }
  void setAssociatedObject(const void* key, platform::Value value) override {
    setAssociated(key, std::move(value));
  }
  platform::Value associatedObject(const void* key) const override { return associated(key); }
};

// Tree links of layers, apart from the interface so that any layer type can
// take part in one tree.
struct SimLayerLinks {
  virtual ~SimLayerLinks() = default;
  std::vector<std::shared_ptr<platform::Layer>> sublayerList;
  std::weak_ptr<platform::Layer> superlayerLink;
};

template <class I = platform::Layer>
class SimLayerBase : public SimObjectBase<I>, public SimLayerLinks {
 public:
  SimLayerBase(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls)
      : SimObjectBase<I>(std::move(kit), std::move(cls), "layer") {}

  platform::Rect frame() const override { return enter("frame"), frame_; }
  void setFrame(const platform::Rect& frame) override { enter("setFrame"), frame_ = frame; }
  platform::Rect bounds() const override {
    return enter("bounds"), platform::Rect{0, 0, frame_.width, frame_.height};
  }
  double cornerRadius() const override { return enter("cornerRadius"), cornerRadius_; }
  void setCornerRadius(double radius) override {
    change("setCornerRadius", radius), cornerRadius_ = radius;
  }
  bool masksToBounds() const override { return enter("masksToBounds"), masksToBounds_; }
  void setMasksToBounds(bool masks) override {
    change("setMasksToBounds", masks), masksToBounds_ = masks;
  }
  platform::CornerCurve cornerCurve() const override { return enter("cornerCurve"), cornerCurve_; }
  void setCornerCurve(platform::CornerCurve curve) override {
    change("setCornerCurve",
           curve == platform::CornerCurve::continuous ? "continuous" : "circular");
    cornerCurve_ = curve;
  }
  float opacity() const override { return enter("opacity"), opacity_; }
  void setOpacity(float opacity) override { change("setOpacity", opacity), opacity_ = opacity; }
  std::optional<platform::Color> backgroundColor() const override {
    return enter("backgroundColor"), background_;
  }
  void setBackgroundColor(std::optional<platform::Color> color) override {
    enter("setBackgroundColor");
    background_ = color;
  }
  std::shared_ptr<platform::Layer> mask() const override { return enter("mask"), mask_; }
  void setMask(std::shared_ptr<platform::Layer> mask) override {
    enter("setMask"), mask_ = std::move(mask);
  }
  std::vector<std::shared_ptr<platform::Layer>> sublayers() const override {
    return enter("sublayers"), SimLayerLinks::sublayerList;
  }
  void addSublayer(std::shared_ptr<platform::Layer> layer) override {
    enter("addSublayer");
    if (!layer) return;
    detach(*layer);
    dynamic_cast<SimLayerLinks&>(*layer).superlayerLink = selfLayer();
    SimLayerLinks::sublayerList.push_back(std::move(layer));
  }
  void removeFromSuperlayer() override {
    enter("removeFromSuperlayer");
    detach(*this);
  }

  // Stand-in side.
  void setFrameInternal(const platform::Rect& frame) { frame_ = frame; }
  const platform::Rect& frameInternal() const { return frame_; }
  std::shared_ptr<platform::Layer> maskInternal() const { return mask_; }
  Json describe() const override {
    Json out = SimNode::describe();
    out["frame"] = {frame_.x, frame_.y, frame_.width, frame_.height};
    out["cornerRadius"] = cornerRadius_;
    out["masksToBounds"] = masksToBounds_;
    out["cornerCurve"] =
        cornerCurve_ == platform::CornerCurve::continuous ? "continuous" : "circular";
    out["opacity"] = opacity_;
    if (background_) out["backgroundColor"] = colorToJson(*background_);
    if (mask_) out["mask"] = dynamic_cast<const SimNode&>(*mask_).describe();
    Json subs = Json::array();
    for (const auto& layer : SimLayerLinks::sublayerList)
      subs.push_back(dynamic_cast<const SimNode&>(*layer).describe());
    out["sublayers"] = std::move(subs);
    return out;
  }

  static Json colorToJson(const platform::Color& c) {
    const char* space = c.space == platform::ColorSpace::sRGB            ? "sRGB"
                        : c.space == platform::ColorSpace::calibratedRGB ? "calibratedRGB"
                                                                         : "calibratedWhite";
    return {{"space", space}, {"components", {c.red, c.green, c.blue, c.alpha}}};
  }

 protected:
  void enter(const char* op) const { this->kit().enter(std::string("Layer.") + op); }
  template <class V>
  void change(const char* op, const V& value) const {
    enter(op);
    this->kit().record(
        {{"op", std::string("layer.") + op}, {"layer", this->objectId()}, {"value", value}});
  }
  std::shared_ptr<platform::Layer> selfLayer() {
    return std::dynamic_pointer_cast<platform::Layer>(SimNode::shared_from_this());
  }
  static void detach(platform::Layer& layer) {
    auto& links = dynamic_cast<SimLayerLinks&>(layer);
    if (auto parent = links.superlayerLink.lock()) {
      auto& list = dynamic_cast<SimLayerLinks&>(*parent).sublayerList;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const auto& l) { return l.get() == &layer; }),
                 list.end());
    }
    links.superlayerLink.reset();
  }

 private:
  platform::Rect frame_;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  platform::CornerCurve cornerCurve_ = platform::CornerCurve::circular;
  float opacity_ = 1;
  std::optional<platform::Color> background_;
  std::shared_ptr<platform::Layer> mask_;
};
using SimLayer = SimLayerBase<>;

// Tree links of views (see SimLayerLinks).
class SimViewLinks {
 public:
  virtual ~SimViewLinks() = default;
  std::vector<std::shared_ptr<platform::View>> subviewList;
  std::weak_ptr<platform::View> superviewLink;
  std::weak_ptr<SimWindow> frameViewOf;  // set on a window's frame view only
};

// The view operations; I is View or a subclass interface of it.
class SimViewCore : public SimViewLinks {
 public:
  explicit SimViewCore(SimNode& node) : node_(node) {}

  std::shared_ptr<SimWindow> windowInternal() const;
  std::shared_ptr<platform::View> superviewInternal() const { return superviewLink.lock(); }
  const platform::Rect& frameInternal() const { return frame_; }
  void setFrameInternal(const platform::Rect& frame);  // autoresizes the subviews
  bool hiddenInternal() const { return hidden_; }
  std::shared_ptr<platform::Layer> layerInternal() const { return wantsLayer_ ? layer_ : nullptr; }
  int needsDisplayCount() const { return needsDisplay_; }
  const std::vector<std::string>& draggedTypes() const { return draggedTypes_; }
  const std::shared_ptr<platform::DraggingDestination>& destinationInternal() const {
    return destination_;
  }

 protected:
  SimNode& node_;
  platform::Rect frame_;
  bool hidden_ = false;
  double alpha_ = 1;
  unsigned autoresizing_ = 0;
  bool wantsLayer_ = false;
  std::shared_ptr<platform::Layer> layer_;
  int needsDisplay_ = 0;
  std::vector<std::string> draggedTypes_;
  std::shared_ptr<platform::DraggingDestination> destination_;
  bool hitTestPassesThrough_ = false;
};

// Detaches `view` from its superview (stand-in side, no log).
void simDetachView(platform::View& view);

template <class I = platform::View>
class SimViewBase : public SimObjectBase<I>, public SimViewCore {
 public:
  SimViewBase(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
              const platform::Rect& frame)
      : SimObjectBase<I>(std::move(kit), std::move(cls), "view"),
        SimViewCore(static_cast<SimNode&>(*this)) {
    frame_ = frame;
  }
  // Registers the view's address for native handles; call once it is shared.
  void publish() {
    this->kit().registerView(
        address(), std::dynamic_pointer_cast<platform::View>(SimNode::shared_from_this()));
  }
  ~SimViewBase() override { this->kit().unregisterView(address()); }
  std::uintptr_t address() const {
    return reinterpret_cast<std::uintptr_t>(static_cast<const platform::View*>(this));
  }

  std::shared_ptr<platform::Window> window() const override;
  std::shared_ptr<platform::View> superview() const override {
    return enter("superview"), superviewLink.lock();
  }
  std::vector<std::shared_ptr<platform::View>> subviews() const override {
    return enter("subviews"), subviewList;
  }
  void addSubview(std::shared_ptr<platform::View> view) override {
    addSubview(std::move(view), platform::Ordering::above, nullptr);
  }
  void addSubview(std::shared_ptr<platform::View> view, platform::Ordering place,
                  std::shared_ptr<platform::View> relativeTo) override {
    enter("addSubview");
    if (!view || view.get() == static_cast<platform::View*>(this)) return;
    this->kit().record({{"op", "view.addSubview"},
                        {"view", this->objectId()},
                        {"subview", dynamic_cast<SimNode&>(*view).objectId()},
                        {"place", place == platform::Ordering::below ? "below" : "above"}});
    simDetachView(*view);
    auto it = subviewList.end();
    if (relativeTo) {
      auto rel = std::find(subviewList.begin(), subviewList.end(), relativeTo);
      if (rel != subviewList.end()) it = place == platform::Ordering::below ? rel : rel + 1;
    } else if (place == platform::Ordering::below) {
      it = subviewList.begin();
    }
    dynamic_cast<SimViewLinks&>(*view).superviewLink =
        std::dynamic_pointer_cast<platform::View>(SimNode::shared_from_this());
    subviewList.insert(it, std::move(view));
  }
  void removeFromSuperview() override {
    enter("removeFromSuperview");
    this->kit().record({{"op", "view.removeFromSuperview"}, {"view", this->objectId()}});
    simDetachView(*this);
  }
  bool isDescendantOf(const platform::View& other) const override {
    enter("isDescendantOf");
    const platform::View* at = this;
    std::shared_ptr<platform::View> hold;
    while (at) {
      if (at == &other) return true;
      hold = dynamic_cast<const SimViewLinks&>(*at).superviewLink.lock();
      at = hold.get();
    }
    return false;
  }
  platform::Rect frame() const override { return enter("frame"), frame_; }
  void setFrame(const platform::Rect& frame) override {
    enter("setFrame");
    this->kit().record({{"op", "view.setFrame"},
                        {"view", this->objectId()},
                        {"frame", {frame.x, frame.y, frame.width, frame.height}}});
    setFrameInternal(frame);
  }
  platform::Rect bounds() const override {
    return enter("bounds"), platform::Rect{0, 0, frame_.width, frame_.height};
  }
  bool isHidden() const override { return enter("isHidden"), hidden_; }
  void setHidden(bool hidden) override { enter("setHidden"), hidden_ = hidden; }
  double alphaValue() const override { return enter("alphaValue"), alpha_; }
  void setAlphaValue(double alpha) override { enter("setAlphaValue"), alpha_ = alpha; }
  unsigned autoresizingMask() const override { return enter("autoresizingMask"), autoresizing_; }
  void setAutoresizingMask(unsigned mask) override {
    enter("setAutoresizingMask"), autoresizing_ = mask;
  }
  bool wantsLayer() const override { return enter("wantsLayer"), wantsLayer_; }
  void setWantsLayer(bool wants) override {
    enter("setWantsLayer");
    wantsLayer_ = wants;
    if (wants && !layer_) {
      auto layer = std::make_shared<SimLayer>(this->kitRef(), this->kit().simClass("CALayer"));
      layer->setFrameInternal({0, 0, frame_.width, frame_.height});
      layer_ = std::move(layer);
    }
  }
  std::shared_ptr<platform::Layer> layer() const override {
    return enter("layer"), layerInternal();
  }
  void setNeedsDisplay(bool needs) override {
    enter("setNeedsDisplay"), needsDisplay_ += needs ? 1 : 0;
  }
  void registerForDraggedTypes(const std::vector<std::string>& types) override {
    enter("registerForDraggedTypes");
    draggedTypes_ = types;
  }
  void setDraggingDestination(std::shared_ptr<platform::DraggingDestination> destination) override {
    enter("setDraggingDestination");
    destination_ = std::move(destination);
  }
  void setHitTestPassesThrough(bool passes) override {
    enter("setHitTestPassesThrough");
    hitTestPassesThrough_ = passes;
  }
  platform::VisualEffectView* asVisualEffectView() override { return nullptr; }

  Json describe() const override {
    Json out = SimNode::describe();
    out["frame"] = {frame_.x, frame_.y, frame_.width, frame_.height};
    out["hidden"] = hidden_;
    out["alpha"] = alpha_;
    out["autoresizingMask"] = autoresizing_;
    out["wantsLayer"] = wantsLayer_;
    out["needsDisplay"] = needsDisplay_;
    if (!draggedTypes_.empty()) out["draggedTypes"] = draggedTypes_;
    if (destination_) out["dragDestination"] = true;
    if (hitTestPassesThrough_) out["hitTestPassesThrough"] = true;
    if (auto layer = layerInternal())
      out["layer"] = dynamic_cast<const SimNode&>(*layer).describe();
    Json subs = Json::array();
    for (const auto& v : subviewList) subs.push_back(dynamic_cast<const SimNode&>(*v).describe());
    out["subviews"] = std::move(subs);
    return out;
  }

 protected:
  void enter(const char* op) const { this->kit().enter(std::string("View.") + op); }
};
using SimView = SimViewBase<>;

class SimVisualEffectView : public SimViewBase<platform::VisualEffectView> {
 public:
  using SimViewBase::SimViewBase;
  bool hasMaskImage() const override { return enter("maskImage"), maskImage_; }
  void clearMaskImage() override {
    enter("setMaskImage");
    kit().record({{"op", "view.setMaskImage"}, {"view", objectId()}, {"value", nullptr}});
    maskImage_ = false;
  }
  platform::VisualEffectView* asVisualEffectView() override { return this; }
  void setMaskImageInternal(bool present) { maskImage_ = present; }
  Json describe() const override {
    Json out = SimViewBase::describe();
    out["maskImage"] = maskImage_;
    return out;
  }

 private:
  bool maskImage_ = false;
};

class SimScreen : public platform::Screen {
 public:
  SimScreen(SimAppKit& kit, const Json& spec);
  platform::Rect frame() const override;
  platform::Rect visibleFrame() const override;
  std::optional<platform::EdgeInsets> safeAreaInsets() const override;
  std::optional<int> maximumFramesPerSecond() const override;
  const platform::Rect& frameInternal() const { return frame_; }
  Json describe() const;

 private:
  SimAppKit& kit_;
  platform::Rect frame_;
  platform::Rect visible_;
  std::optional<platform::EdgeInsets> safeArea_;
  std::optional<int> fps_;
};

class SimWindow : public SimObjectBase<platform::Window> {
 public:
  SimWindow(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
            const platform::Rect& frame);
  // Makes the frame view; call once the window is shared.
  void publish();
  ~SimWindow() override;

  platform::Rect frame() const override;
  void setFrame(const platform::Rect& frame, bool display) override;
  std::shared_ptr<platform::View> contentView() const override;
  void setContentView(std::shared_ptr<platform::View> view) override;
  std::shared_ptr<platform::Screen> screen() const override;
  platform::Point convertPointToScreen(platform::Point point) const override;
  void displayIfNeeded() override;
  int level() const override;
  void setLevel(int level) override;
  std::uint64_t collectionBehavior() const override;
  void setCollectionBehavior(std::uint64_t behavior) override;
  bool isExcludedFromWindowsMenu() const override;
  void setExcludedFromWindowsMenu(bool excluded) override;
  bool isVisible() const override;
  void orderFrontRegardless() override;
  void orderOut() override;
  void makeKeyAndOrderFront() override;
  bool isKeyWindow() const override;
  void resignKeyWindow() override;
  void setBackgroundColor(const platform::Color& color) override;
  void setOpaque(bool opaque) override;
  void setHasShadow(bool shadow) override;
  void setReleasedWhenClosed(bool released) override;
  bool ignoresMouseEvents() const override;
  void setIgnoresMouseEvents(bool ignores) override;
  void setAcceptsMouseMovedEvents(bool accepts) override;
  void addChildWindow(std::shared_ptr<platform::Window> child, platform::Ordering place) override;
  void removeChildWindow(const std::shared_ptr<platform::Window>& child) override;

  // Stand-in side.
  const platform::Rect& frameInternal() const { return frame_; }
  void setFrameInternal(const platform::Rect& frame);
  std::shared_ptr<platform::View> contentViewInternal() const { return content_.lock(); }
  void setContentViewInternal(std::shared_ptr<platform::View> view);
  const std::shared_ptr<SimView>& frameView() const { return frameView_; }
  bool visibleInternal() const { return visible_; }
  void setVisibleInternal(bool visible) { visible_ = visible; }
  bool ignoresMouseInternal() const { return ignoresMouse_; }
  int levelInternal() const { return level_; }
  bool canBecomeKeyInternal();
  std::shared_ptr<SimScreen> screenInternal() const;
  std::shared_ptr<SimWindow> parentInternal() const { return parent_.lock(); }
  void closedByHost();
  Json describe() const override;

 protected:
  std::optional<platform::Value> invokeBuiltIn(std::string_view selector,
                                               std::span<const platform::Value> arguments) override;

 private:
  void enter(const char* op) const;
  void change(const char* op, Json value) const;

  platform::Rect frame_;
  std::shared_ptr<SimView> frameView_;
  std::weak_ptr<platform::View> content_;
  int level_ = 0;
  std::uint64_t collection_ = 0;
  bool excludedFromMenu_ = false;
  bool visible_ = false;
  bool ignoresMouse_ = false;
  bool acceptsMouseMoved_ = false;
  bool opaque_ = true;
  bool shadow_ = true;
  bool releasedWhenClosed_ = true;
  std::optional<platform::Color> background_;
  double privateCornerRadius_ = 0;
  int displayCount_ = 0;
  std::vector<std::weak_ptr<platform::Window>> children_;
  std::weak_ptr<SimWindow> parent_;
};

template <class I>
std::shared_ptr<platform::Window> SimViewBase<I>::window() const {
  enter("window");
  return windowInternal();
}

// Makes a shared object and publishes it (views: the handle registry).
template <class T, class... A>
std::shared_ptr<T> makeSimObject(A&&... args) {
  auto object = std::make_shared<T>(std::forward<A>(args)...);
  if constexpr (requires { object->publish(); }) object->publish();
  return object;
}

}  // namespace kestrune::sim
