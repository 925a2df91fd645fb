// Small readers over the accessibility interface and the window list, shared
// by the programs that look at the screen. Every failure of the interface
// becomes an absent value; callers that report an error code read it from
// the interface themselves (or from focusedElement).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/geometry.h"
#include "kestrune/platform/window_list.h"

namespace kestrune::platform {

AXElement applicationElement(Accessibility& ax, std::int32_t pid);

// The value when the read succeeds and gives a string (an empty string is a
// present value), else nothing.
std::optional<std::string> copyStringAttribute(Accessibility& ax, const AXElement& element,
                                               const std::string& attribute);

struct FocusedElementRead {
  AXError error = AXError::failure;  // of the "AXFocusedUIElement" read
  AXElement element;                 // null when the read failed or gave no element
};
FocusedElementRead focusedElement(Accessibility& ax, const AXElement& applicationElement);

// "AXPosition" then "AXSize", two single reads; a frame only when both read
// and convert (a point and a size).
std::optional<ScreenRect> elementFrame(Accessibility& ax, const AXElement& element);

// "AXChildren" when it is a list of elements, in order; else empty.
std::vector<AXElement> copyChildren(Accessibility& ax, const AXElement& element);

// Several attributes in one request: one entry per name, in order; an entry
// is absent when its read failed (an error marker), and every entry is absent
// when the request fails.
std::vector<std::optional<AXAttributeValue>> copyAttributeValues(
    Accessibility& ax, const AXElement& element, const std::vector<std::string>& attributes);

// A bounded depth-first walk: children in order, depth 0 for the root.
struct WalkOptions {
  std::int64_t maxDepth = 26;  // an element deeper than this is not visited
  // Elements with these roles are neither handed to the visitor nor entered.
  std::unordered_set<std::string> skipRoles;
  // Read "AXRole" and "AXChildren" of each element in one request (true) or
  // with two single reads.
  bool readRoleAndChildrenTogether = true;
  // Only the first this many children of an element are walked.
  std::size_t maxChildren = SIZE_MAX;
};

enum class WalkStep {
  enter,  // walk the element's children
  leaf,   // do not enter the element
  stop,   // end the whole walk
};

// `visit` gets each element with its role ("" when it has none) and depth.
// Returns false when the walk was stopped by the visitor.
bool walkElementTree(Accessibility& ax, const AXElement& root, const WalkOptions& options,
                     const std::function<WalkStep(const AXElement& element, const std::string& role,
                                                  std::int64_t depth)>& visit);

// The window list under `options` (WindowListOption bits), relative to no
// window; nothing when it is unavailable.
std::optional<std::vector<WindowInfo>> copyWindowList(
    WindowList& windows,
    std::uint32_t options = kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements);

// The entry's bounds when all four values are present.
std::optional<ScreenRect> windowBounds(const WindowInfo& entry);

}  // namespace kestrune::platform
