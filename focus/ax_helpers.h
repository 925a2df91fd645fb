// glintscope's layer over the accessibility interface. Every failure of the
// interface becomes an absent value; the callers that report an error code
// read it themselves (focusedElement gives it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "focus/role_rules.h"
#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/desktop_helpers.h"
#include "kestrune/platform/screen.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"

namespace kestrune::glintscope {

using platform::AXElement;
using platform::ScreenRect;

// The platform areas glintscope reads, borrowed from main.
struct Desktop {
  platform::Accessibility& ax;
  platform::WindowList& windows;
  platform::Workspace& workspace;
  platform::Screen& screen;
};

using platform::applicationElement;
using platform::copyAttributeValues;
using platform::copyStringAttribute;
using platform::elementFrame;
using platform::focusedElement;

// Later requests through this reference give up after 0.25 s.
void setAxTimeout(platform::Accessibility& ax, const AXElement& element);

// "AXFocusedWindow" of an application element, or a null handle.
AXElement readFocusedWindow(platform::Accessibility& ax, const AXElement& appElement);

// The first frame wider and taller than 8 points of the element or of its
// ancestors, examining at most `limit` elements (the element included).
std::optional<ScreenRect> frameFromAncestors(platform::Accessibility& ax, const AXElement& element,
                                             int limit = 8);

// True for an editable role, or when "AXValue" is reported settable.
bool isEditableElement(platform::Accessibility& ax, const AXElement& element,
                       std::string_view role);

// A boolean attribute read as true ("AXMinimized", for instance); a failed
// read or another type is false.
bool readBooleanTrue(platform::Accessibility& ax, const AXElement& element,
                     const std::string& attribute);

// The localized name of the first running application with that pid.
std::optional<std::string> applicationName(platform::Workspace& workspace, std::int32_t pid);

}  // namespace kestrune::glintscope
