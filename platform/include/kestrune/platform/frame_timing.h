// What drives an animation frame by frame on the main run loop: a window's
// display link (macOS 14 and later; a window may give none) or a repeating
// timer, both scheduled in the common modes.
#pragma once

#include <functional>
#include <memory>

#include "kestrune/platform/views.h"

namespace kestrune::platform {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Stops the callbacks for good; the callback being run, if any, finishes.
  virtual void invalidate() = 0;
};

class DisplayLink : public FrameSource {
 public:
  // addToRunLoop:forMode: with the main run loop and the common modes.
  virtual void addToMainRunLoop() = 0;
};

class FrameTiming {
 public:
  virtual ~FrameTiming() = default;
  // displayLinkWithTarget:selector: of `window`; null when it gives none. The
  // link holds `fire` (its target) until it is released; it fires at the
  // frame rate of the window's screen once added to the run loop.
  virtual std::shared_ptr<DisplayLink> displayLink(Window& window, std::function<void()> fire) = 0;
  // A repeating timer every `interval` seconds, added to the main run loop
  // for the common modes.
  virtual std::shared_ptr<FrameSource> scheduleRepeatingTimer(double interval,
                                                              std::function<void()> fire) = 0;
};

}  // namespace kestrune::platform
