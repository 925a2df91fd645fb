#include "native/lumenframe/src/glass_views.h"

namespace kestrune::lumenframe {

using ViewRef = std::shared_ptr<platform::View>;

bool sameView(const ViewRef& a, const ViewRef& b) { return a && b && a.get() == b.get(); }

bool isSuperview(const ViewRef& parent, const ViewRef& child) {
  return parent && child && sameView(child->superview(), parent);
}

bool layerHasNoMask(const ViewRef& view) {
  auto layer = view ? view->layer() : nullptr;
  return layer && !layer->mask();
}

bool layerMaskIs(const ViewRef& view, const std::shared_ptr<platform::ShapeLayer>& mask) {
  auto layer = view ? view->layer() : nullptr;
  return layer && mask && layer->mask().get() == static_cast<platform::Layer*>(mask.get());
}

ViewRef makeLayeredView(SurfacePlatform& p, const platform::Rect& frame,
                        const LayeredViewOptions& options) {
  auto view = p.windows.createView(p.runtime.classNamed("NSView"), frame);
  view->setWantsLayer(true);
  if (options.unclippedLayer) {
    if (auto layer = view->layer()) layer->setMasksToBounds(false);
  }
  if (options.autoresizingMask) view->setAutoresizingMask(*options.autoresizingMask);
  return view;
}

}  // namespace kestrune::lumenframe
