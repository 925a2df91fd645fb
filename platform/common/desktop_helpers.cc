#include "kestrune/platform/desktop_helpers.h"

namespace kestrune::platform {

AXElement applicationElement(Accessibility& ax, std::int32_t pid) {
  return ax.applicationElement(pid);
}

std::optional<std::string> copyStringAttribute(Accessibility& ax, const AXElement& element,
                                               const std::string& attribute) {
  AXCopyResult read = ax.copyAttributeValue(element, attribute);
  if (!read.ok()) return std::nullopt;
  if (const std::string* s = read.value.asString()) return *s;
  return std::nullopt;
}

FocusedElementRead focusedElement(Accessibility& ax, const AXElement& applicationElement) {
  AXCopyResult read = ax.copyAttributeValue(applicationElement, "AXFocusedUIElement");
  FocusedElementRead result;
  result.error = read.error;
  if (read.ok()) {
    if (const AXElement* e = read.value.asElement()) result.element = *e;
  }
  return result;
}

std::optional<ScreenRect> elementFrame(Accessibility& ax, const AXElement& element) {
  AXCopyResult position = ax.copyAttributeValue(element, "AXPosition");
  if (!position.ok()) return std::nullopt;
  auto point = position.value.asPoint();
  if (!point) return std::nullopt;
  AXCopyResult size = ax.copyAttributeValue(element, "AXSize");
  if (!size.ok()) return std::nullopt;
  auto extent = size.value.asSize();
  if (!extent) return std::nullopt;
  return ScreenRect{point->x, point->y, extent->width, extent->height};
}

std::vector<AXElement> copyChildren(Accessibility& ax, const AXElement& element) {
  AXCopyResult read = ax.copyAttributeValue(element, "AXChildren");
  if (!read.ok()) return {};
  return read.value.asElementArray().value_or(std::vector<AXElement>{});
}

std::vector<std::optional<AXAttributeValue>> copyAttributeValues(
    Accessibility& ax, const AXElement& element, const std::vector<std::string>& attributes) {
  std::vector<std::optional<AXAttributeValue>> entries(attributes.size());
  AXMultipleCopyResult read = ax.copyMultipleAttributeValues(element, attributes, 0);
  if (!read.ok()) return entries;
  for (std::size_t i = 0; i < entries.size() && i < read.values.size(); ++i) {
    if (!read.values[i].asErrorMarker()) entries[i] = std::move(read.values[i]);
  }
  return entries;
}

namespace {

struct RoleAndChildren {
  std::string role;
  std::vector<AXElement> children;
};

RoleAndChildren readRoleAndChildren(Accessibility& ax, const AXElement& element, bool together) {
  RoleAndChildren result;
  if (together) {
    auto values = copyAttributeValues(ax, element, {"AXRole", "AXChildren"});
    if (values[0] && values[0]->isString()) result.role = *values[0]->asString();
    if (values[1]) {
      result.children = values[1]->asElementArray().value_or(std::vector<AXElement>{});
    }
    return result;
  }
  result.role = copyStringAttribute(ax, element, "AXRole").value_or("");
  return result;
}

// Returns false when the visitor stopped the walk.
bool walk(
    Accessibility& ax, const AXElement& element, std::int64_t depth, const WalkOptions& options,
    const std::function<WalkStep(const AXElement&, const std::string&, std::int64_t)>& visit) {
  if (depth > options.maxDepth) return true;
  RoleAndChildren node = readRoleAndChildren(ax, element, options.readRoleAndChildrenTogether);
  if (options.skipRoles.count(node.role) > 0) return true;
  WalkStep step = visit(element, node.role, depth);
  if (step == WalkStep::stop) return false;
  if (step == WalkStep::leaf) return true;
  if (!options.readRoleAndChildrenTogether) node.children = copyChildren(ax, element);
  std::size_t count = 0;
  for (const auto& child : node.children) {
    if (count++ >= options.maxChildren) break;
    if (!walk(ax, child, depth + 1, options, visit)) return false;
  }
  return true;
}

}  // namespace

bool walkElementTree(Accessibility& ax, const AXElement& root, const WalkOptions& options,
                     const std::function<WalkStep(const AXElement& element, const std::string& role,
                                                  std::int64_t depth)>& visit) {
  return walk(ax, root, 0, options, visit);
}

std::optional<std::vector<WindowInfo>> copyWindowList(WindowList& windows, std::uint32_t options) {
  return windows.copyWindowList(options, kNullWindowId);
}

std::optional<ScreenRect> windowBounds(const WindowInfo& entry) {
  if (!entry.bounds) return std::nullopt;
  const WindowBoundsInfo& b = *entry.bounds;
  if (!b.x || !b.y || !b.width || !b.height) return std::nullopt;
  return ScreenRect{*b.x, *b.y, *b.width, *b.height};
}

}  // namespace kestrune::platform
