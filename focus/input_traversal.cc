#include "focus/input_traversal.h"

#include "focus/element_signature.h"
#include "focus/geometry.h"
#include "focus/glintscope_constants.h"

namespace kestrune::glintscope {

namespace {

std::vector<std::string> names(const auto& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

const std::vector<std::string>& walkAttributeNames() {
  static const std::vector<std::string> kList = names(kWalkAttributes);
  return kList;
}

const std::vector<std::string>& boxAttributeNames() {
  static const std::vector<std::string> kList = names(kBoxAttributes);
  return kList;
}

const std::string* stringOf(const std::optional<platform::AXAttributeValue>& value) {
  return value ? value->asString() : nullptr;
}

std::optional<std::string_view> viewOf(const std::string* s) {
  if (s == nullptr) return std::nullopt;
  return std::string_view(*s);
}

void addBox(TraversalContext& context, std::string id, const ScreenRect& visible,
            std::string role) {
  if (!context.visited.insert(id).second) return;
  InputMapBox box;
  box.id = std::move(id);
  box.x = visible.x;
  box.y = visible.y;
  box.width = visible.width;
  box.height = visible.height;
  box.role = std::move(role);
  box.appName = context.appName;
  context.boxes.push_back(std::move(box));
}

void collectEditable(platform::Accessibility& ax, const AXElement& element, const std::string& role,
                     TraversalContext& context) {
  auto values = copyAttributeValues(ax, element, boxAttributeNames());
  auto position = values[0] ? values[0]->asPoint() : std::nullopt;
  auto size = values[1] ? values[1]->asSize() : std::nullopt;
  if (!position || !size) return;
  ScreenRect frame{position->x, position->y, size->width, size->height};
  auto visible = visibleBoxRect(frame, context.displayFrame, context.visibleFrame);
  if (!visible) return;
  std::string id = elementSignature(role, frame, viewOf(stringOf(values[2])), std::nullopt,
                                    viewOf(stringOf(values[3])));
  addBox(context, std::move(id), *visible, role);
}

// A terminal's (or editor's) focused element gets a box even without an
// editable role: its text view usually reports none.
void applyTerminalRule(platform::Accessibility& ax, const WindowJob& job, const AXElement& focused,
                       const std::optional<std::string>& windowTitle, TraversalContext& context) {
  auto frame = elementFrame(ax, focused);
  if (!frame) frame = frameFromAncestors(ax, focused, 8);
  if (!frame) return;
  std::string role =
      copyStringAttribute(ax, focused, "AXRole").value_or(std::string(kTerminalInputRole));
  bool large = widthOf(*frame) > 80 && heightOf(*frame) > 20;
  if (!isEditableElement(ax, focused, role) && !large) return;
  for (const ScreenRect& piece : job.visibleFrames) {
    auto identifier = copyStringAttribute(ax, focused, "AXIdentifier");
    auto visible = visibleBoxRect(*frame, context.displayFrame, piece);
    if (!visible) continue;
    std::string id =
        elementSignature(kTerminalInputRole, frame, identifier, std::nullopt, windowTitle);
    addBox(context, std::move(id), *visible, std::string(kTerminalInputRole));
  }
}

}  // namespace

void traverseForInputs(TimedAccessibility& ax, const AXElement& element, TraversalContext& context,
                       std::int64_t depth) {
  // An application that did not answer once will not answer the next
  // request either: each would cost another time-out.
  if (ax.timedOut()) return;
  if (depth > kMaxTraversalDepth) return;
  if (context.boxes.size() >= kMaxBoxesPerJob) return;
  if (context.elementBudget <= 0) return;
  --context.elementBudget;

  auto values = copyAttributeValues(ax, element, walkAttributeNames());
  const std::string* roleText = stringOf(values[0]);
  std::string role = roleText ? *roleText : std::string();
  if (isEditableRole(role)) {
    collectEditable(ax, element, role, context);
    return;
  }
  if (isSkipRole(role)) return;
  if (!values[1]) return;
  auto children = values[1]->asElementArray();
  if (!children) return;
  for (const AXElement& child : *children) traverseForInputs(ax, child, context, depth + 1);
}

void processWindowJob(platform::Accessibility& platformAx, const WindowJob& job,
                      const ScreenRect& display, std::vector<InputMapBox>& slot) {
  TimedAccessibility ax(platformAx);
  TraversalContext context;
  context.appName = job.appName;
  context.displayFrame = display;
  context.visibleFrame = display;
  context.elementBudget = kInitialElementBudget;

  AXElement focused = focusedElement(ax, job.appElement).element;
  platform::AXCopyResult windowsRead = ax.copyAttributeValue(job.appElement, "AXWindows");
  auto windows = windowsRead.ok() ? windowsRead.value.asElementArray() : std::nullopt;
  if (!windows) {
    slot.clear();
    return;
  }
  for (const AXElement& window : *windows) {
    if (ax.timedOut()) break;
    if (readBooleanTrue(ax, window, "AXMinimized")) continue;
    auto title = copyStringAttribute(ax, window, "AXTitle");
    if (focused && (job.isTerminalHost || isTerminalLike(job.appName, title))) {
      applyTerminalRule(ax, job, focused, title, context);
    }
    for (const ScreenRect& piece : job.visibleFrames) {
      context.visibleFrame = piece;
      traverseForInputs(ax, window, context, 0);
    }
  }
  slot = std::move(context.boxes);
}

}  // namespace kestrune::glintscope
