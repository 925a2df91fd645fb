// The view checks both notch surfaces verify their trees with, and the plain
// layer-backed view they build them from.
#pragma once

#include <memory>
#include <optional>

#include "kestrune/platform/layers.h"
#include "kestrune/platform/views.h"
#include "native/lumenframe/src/glass_common.h"

namespace kestrune::lumenframe {

// Both present and the same view.
bool sameView(const std::shared_ptr<platform::View>& a, const std::shared_ptr<platform::View>& b);
// `child` sits directly in `parent` (both present).
bool isSuperview(const std::shared_ptr<platform::View>& parent,
                 const std::shared_ptr<platform::View>& child);
// The view has a layer, and the layer no mask.
bool layerHasNoMask(const std::shared_ptr<platform::View>& view);
// The view's layer is masked by exactly `mask`.
bool layerMaskIs(const std::shared_ptr<platform::View>& view,
                 const std::shared_ptr<platform::ShapeLayer>& mask);

struct LayeredViewOptions {
  // The layer may draw past the view's bounds (masksToBounds set off).
  bool unclippedLayer = false;
  // Set at once when given.
  std::optional<unsigned> autoresizingMask;
};

// An "NSView" that wants a layer, then, in this order, what `options` ask.
std::shared_ptr<platform::View> makeLayeredView(SurfacePlatform& p, const platform::Rect& frame,
                                                const LayeredViewOptions& options);

}  // namespace kestrune::lumenframe
