#include "focus/ax_helpers.h"

#include "focus/glintscope_constants.h"

namespace kestrune::glintscope {

void setAxTimeout(platform::Accessibility& ax, const AXElement& element) {
  ax.setMessagingTimeout(element, kAxMessagingTimeout);
}

AXElement readFocusedWindow(platform::Accessibility& ax, const AXElement& appElement) {
  platform::AXCopyResult read = ax.copyAttributeValue(appElement, "AXFocusedWindow");
  if (!read.ok()) return {};
  if (const AXElement* window = read.value.asElement()) return *window;
  return {};
}

std::optional<ScreenRect> frameFromAncestors(platform::Accessibility& ax, const AXElement& element,
                                             int limit) {
  AXElement current = element;
  for (int examined = 0; examined < limit && current; ++examined) {
    auto frame = elementFrame(ax, current);
    if (frame && frame->width > 8 && frame->height > 8) return frame;
    platform::AXCopyResult parent = ax.copyAttributeValue(current, "AXParent");
    if (!parent.ok()) return std::nullopt;
    const AXElement* next = parent.value.asElement();
    current = next ? *next : AXElement{};
  }
  return std::nullopt;
}

bool isEditableElement(platform::Accessibility& ax, const AXElement& element,
                       std::string_view role) {
  if (isEditableRole(role)) return true;
  platform::AXSettableResult settable = ax.isAttributeSettable(element, "AXValue");
  return settable.ok() && settable.settable;
}

bool readBooleanTrue(platform::Accessibility& ax, const AXElement& element,
                     const std::string& attribute) {
  platform::AXCopyResult read = ax.copyAttributeValue(element, attribute);
  return read.ok() && read.value.asBoolean().value_or(false);
}

std::optional<std::string> applicationName(platform::Workspace& workspace, std::int32_t pid) {
  for (const auto& app : workspace.runningApplications()) {
    if (app && app->processIdentifier() == pid) return app->localizedName();
  }
  return std::nullopt;
}

}  // namespace kestrune::glintscope
