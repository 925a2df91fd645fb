// Windows, panels, views, layers and screens of the application kit, as the
// addons reach into the host's windows. Frames are in AppKit coordinates
// (appkit_geometry.h). Objects are shared; identity is by pointer. A view
// holds its subviews and layer strongly and its superview and window weakly;
// a window holds its content view strongly.
//
// Layers here carry what every layer has; shape and gradient layers, paths,
// transactions and the glass and effect materials extend these types in their
// own headers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/appkit_geometry.h"
#include "kestrune/platform/drag_and_drop.h"
#include "kestrune/platform/objc_runtime.h"

namespace kestrune::platform {

class View;
class Window;

enum class CornerCurve { circular, continuous };

class Layer : public Object {
 public:
  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  virtual Rect bounds() const = 0;
  virtual double cornerRadius() const = 0;
  virtual void setCornerRadius(double radius) = 0;
  virtual bool masksToBounds() const = 0;
  virtual void setMasksToBounds(bool masks) = 0;
  virtual CornerCurve cornerCurve() const = 0;
  virtual void setCornerCurve(CornerCurve curve) = 0;
  virtual float opacity() const = 0;
  virtual void setOpacity(float opacity) = 0;
  virtual std::optional<Color> backgroundColor() const = 0;
  virtual void setBackgroundColor(std::optional<Color> color) = 0;
  virtual std::shared_ptr<Layer> mask() const = 0;
  virtual void setMask(std::shared_ptr<Layer> mask) = 0;
  virtual std::vector<std::shared_ptr<Layer>> sublayers() const = 0;
  virtual void addSublayer(std::shared_ptr<Layer> layer) = 0;
  virtual void removeFromSuperlayer() = 0;
};

// NSAutoresizingMaskOptions bits.
enum AutoresizingMask : unsigned {
  kViewNotSizable = 0,
  kViewWidthSizable = 1u << 1,
  kViewHeightSizable = 1u << 4,
};

// NSWindowOrderingMode, also used for positioned subviews.
enum class Ordering { below = -1, out = 0, above = 1 };

class VisualEffectView;

class View : public Object {
 public:
  virtual std::shared_ptr<Window> window() const = 0;
  virtual std::shared_ptr<View> superview() const = 0;
  virtual std::vector<std::shared_ptr<View>> subviews() const = 0;
  // Moves `view` out of its old superview first; it goes on top.
  virtual void addSubview(std::shared_ptr<View> view) = 0;
  // Below or above `relativeTo`; relative to null: at the back or the front.
  virtual void addSubview(std::shared_ptr<View> view, Ordering place,
                          std::shared_ptr<View> relativeTo) = 0;
  virtual void removeFromSuperview() = 0;
  virtual bool isDescendantOf(const View& other) const = 0;  // true for itself

  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  virtual Rect bounds() const = 0;
  virtual bool isHidden() const = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual double alphaValue() const = 0;
  virtual void setAlphaValue(double alpha) = 0;
  virtual unsigned autoresizingMask() const = 0;
  virtual void setAutoresizingMask(unsigned mask) = 0;
  virtual bool wantsLayer() const = 0;
  virtual void setWantsLayer(bool wants) = 0;
  virtual std::shared_ptr<Layer> layer() const = 0;  // null until the view wants one
  virtual void setNeedsDisplay(bool needs) = 0;
  virtual void registerForDraggedTypes(const std::vector<std::string>& types) = 0;
  // The view's own answers to a drag (a view subclass's dragging methods);
  // held strongly by the view, so it must not hold the view strongly.
  virtual void setDraggingDestination(std::shared_ptr<DraggingDestination> destination) = 0;
  // hitTest: answers nil for every point, so clicks pass through.
  virtual void setHitTestPassesThrough(bool passes) = 0;

  // This view as an NSVisualEffectView, or null for any other kind of view.
  virtual VisualEffectView* asVisualEffectView() = 0;
};

class VisualEffectView : public View {
 public:
  virtual bool hasMaskImage() const = 0;
  virtual void clearMaskImage() = 0;  // maskImage = nil
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual Rect frame() const = 0;
  virtual Rect visibleFrame() const = 0;
  virtual std::optional<EdgeInsets> safeAreaInsets() const = 0;   // macOS 12 and later
  virtual std::optional<int> maximumFramesPerSecond() const = 0;  // may be unknown
};

// NSWindowCollectionBehavior bits.
enum CollectionBehavior : std::uint64_t {
  kCollectionCanJoinAllSpaces = 1u << 0,
  kCollectionMoveToActiveSpace = 1u << 1,
  kCollectionStationary = 1u << 4,
  kCollectionIgnoresCycle = 1u << 6,
  kCollectionFullScreenAuxiliary = 1u << 8,
};

class Window : public Object {
 public:
  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame, bool display) = 0;
  virtual std::shared_ptr<View> contentView() const = 0;
  // Detaches the old content view and frames the new one to the content size.
  virtual void setContentView(std::shared_ptr<View> view) = 0;
  virtual std::shared_ptr<Screen> screen() const = 0;  // null when off every screen
  virtual Point convertPointToScreen(Point point) const = 0;
  virtual void displayIfNeeded() = 0;

  virtual int level() const = 0;
  virtual void setLevel(int level) = 0;
  virtual std::uint64_t collectionBehavior() const = 0;
  virtual void setCollectionBehavior(std::uint64_t behavior) = 0;
  virtual bool isExcludedFromWindowsMenu() const = 0;
  virtual void setExcludedFromWindowsMenu(bool excluded) = 0;

  virtual bool isVisible() const = 0;
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  // Key status follows once the application is active and the window's
  // class answers canBecomeKeyWindow with YES.
  virtual void makeKeyAndOrderFront() = 0;
  virtual bool isKeyWindow() const = 0;
  virtual void resignKeyWindow() = 0;

  virtual void setBackgroundColor(const Color& color) = 0;
  virtual void setOpaque(bool opaque) = 0;
  virtual void setHasShadow(bool shadow) = 0;
  virtual void setReleasedWhenClosed(bool released) = 0;
  virtual bool ignoresMouseEvents() const = 0;
  virtual void setIgnoresMouseEvents(bool ignores) = 0;
  virtual void setAcceptsMouseMovedEvents(bool accepts) = 0;
  virtual void addChildWindow(std::shared_ptr<Window> child, Ordering place) = 0;
  virtual void removeChildWindow(const std::shared_ptr<Window>& child) = 0;
};

// NSWindowStyleMask bits used here.
enum WindowStyle : std::uint64_t {
  kWindowStyleBorderless = 0,
  kWindowStyleNonactivatingPanel = 1u << 7,
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The view at a native handle's address; null when no live view has it
  // (a stale, forged or zero address).
  virtual std::shared_ptr<View> viewAtAddress(std::uintptr_t address) = 0;
  // A view of `viewClass` (NSView or a subclass, e.g. NSVisualEffectView).
  virtual std::shared_ptr<View> createView(const std::shared_ptr<RuntimeClass>& viewClass,
                                           const Rect& frame) = 0;
  // A panel of `panelClass` (NSPanel or a subclass) with that content rectangle.
  virtual std::shared_ptr<Window> createPanel(const std::shared_ptr<RuntimeClass>& panelClass,
                                              const Rect& contentRect, std::uint64_t styleMask) = 0;
  virtual std::shared_ptr<Screen> mainScreen() = 0;
  virtual std::vector<std::shared_ptr<Screen>> screens() = 0;
};

}  // namespace kestrune::platform
