// The simulated views' tree: the window a view is in, frames that
// autoresize the subviews, and detaching.
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

std::shared_ptr<SimWindow> SimViewCore::windowInternal() const {
  const SimViewLinks* at = this;
  std::shared_ptr<platform::View> hold;
  while (at) {
    if (auto window = at->frameViewOf.lock()) return window;
    hold = at->superviewLink.lock();
    at = dynamic_cast<const SimViewLinks*>(hold.get());
  }
  return nullptr;
}

void SimViewCore::setFrameInternal(const platform::Rect& frame) {
  platform::Size old = frame_.size();
  frame_ = frame;
  if (auto* layer = dynamic_cast<SimLayer*>(layer_.get()))
    layer->setFrameInternal({0, 0, frame.width, frame.height});
  double dw = frame.width - old.width, dh = frame.height - old.height;
  if (dw == 0 && dh == 0) return;
  for (const auto& sub : subviewList) {
    auto& core = dynamic_cast<SimViewCore&>(*sub);
    platform::Rect f = core.frame_;
    if (core.autoresizing_ & platform::kViewWidthSizable) f.width = std::max(0.0, f.width + dw);
    if (core.autoresizing_ & platform::kViewHeightSizable) f.height = std::max(0.0, f.height + dh);
    core.setFrameInternal(f);
  }
}

void simDetachView(platform::View& view) {
  auto& links = dynamic_cast<SimViewLinks&>(view);
  if (auto parent = links.superviewLink.lock()) {
    auto& list = dynamic_cast<SimViewLinks&>(*parent).subviewList;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == &view; }),
        list.end());
  }
  links.superviewLink.reset();
}

}  // namespace kestrune::sim
