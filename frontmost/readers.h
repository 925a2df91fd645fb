// The readers behind each frontmost-application record: icon, focused window,
// browser address and the Dock. Each asks the system afresh, keeps no state
// and turns every failure into an absent value or a fixed default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frontmost/values.h"
#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/image_canvas.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"

namespace kestrune::frontsentry {

// Levels 0 to 9 below the window, the first 50 children of each element.
inline constexpr int kMaxUrlDepth = 9;
inline constexpr std::size_t kMaxUrlChildren = 50;
inline constexpr std::int64_t kDockLayer = 20;
inline constexpr const char* kDockBundleId = "com.apple.dock";
inline constexpr const char* kIconDataUrlPrefix = "data:image/png;base64,";

// The platform areas the readers ask.
struct Readers {
  platform::Workspace& workspace;
  platform::WindowList& windowList;
  platform::Accessibility& accessibility;
  platform::ImageCanvases& canvases;
};

struct FocusedWindow {
  std::optional<std::string> title;
  std::int32_t windowId = 0;
  Rect frame;  // zeros where unreadable
};

std::optional<std::string> appIconDataUrl(const platform::RunningApplication& application,
                                          platform::ImageCanvases& canvases);
FocusedWindow readFocusedWindow(platform::Accessibility& ax, std::int32_t pid);
std::optional<std::string> readBrowserUrl(platform::Accessibility& ax,
                                          const platform::RunningApplication& application);
// The first address in the element's subtree, depth first. An element met
// again (children that lead back to an ancestor, a shared subtree) is not
// searched again unless it is met at a shallower level than before: its
// deeper search could find nothing the first one missed. So each element is
// read at most once per level, and the answer is the one a plain search of
// the tree would give.
std::optional<std::string> findUrlInElement(platform::Accessibility& ax,
                                            const platform::AXElement& element, int depth);
bool isDockVisible(platform::WindowList& windows);
std::optional<Rect> readDockBounds(const Readers& readers);
std::string dockSignature(const Readers& readers);

}  // namespace kestrune::frontsentry
