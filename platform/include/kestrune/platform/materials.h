// The material views behind the notch surfaces and notification cards: the
// system glass view of macOS 26 (looked up by class name, configured through
// key-value coding and private selectors that a given system may not answer)
// and NSVisualEffectView, plus the named appearances.
//
// Integer and boolean keys go through Object::setValueForKey and integer
// selectors through Object::invoke; what needs a colour, a path or an
// appearance goes through here. Every call may raise a PlatformException.
#pragma once

#include <memory>
#include <string_view>

#include "kestrune/platform/appkit_geometry.h"
#include "kestrune/platform/paths.h"
#include "kestrune/platform/views.h"

namespace kestrune::platform {

inline constexpr std::string_view kGlassEffectViewClass = "NSGlassEffectView";
inline constexpr std::string_view kVisualEffectViewClass = "NSVisualEffectView";
inline constexpr std::string_view kAppearanceAqua = "NSAppearanceNameAqua";
inline constexpr std::string_view kAppearanceDarkAqua = "NSAppearanceNameDarkAqua";

// NSVisualEffectView settings used here.
inline constexpr int kMaterialPopover = 6;
inline constexpr int kBlendingBehindWindow = 0;
inline constexpr int kEffectStateActive = 1;

class Materials {
 public:
  virtual ~Materials() = default;

  // setValue:forKey: with an NSColor (raises for a key the view does not take).
  virtual void setColorForKey(View& view, std::string_view key, const Color& color) = 0;
  // setTintColor: (send only when the view answers it).
  virtual void setTintColor(View& view, const Color& color) = 0;
  // The glass view's private _setPath: (send only when the view answers it).
  virtual void setGlassPath(View& view, PathRef path) = 0;
  // The view's own contentView (send only when the view answers it).
  virtual std::shared_ptr<View> contentView(View& view) = 0;
  // setAppearance: with [NSAppearance appearanceNamed:name].
  virtual void setAppearance(View& view, std::string_view name) = 0;
  // NSVisualEffectView's material, blending mode and state.
  virtual void setEffect(VisualEffectView& view, int material, int blendingMode, int state) = 0;
};

}  // namespace kestrune::platform
