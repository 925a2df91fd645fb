#include "focus/focus_input.h"

#include <cmath>
#include <string_view>
#include <unordered_set>

#include "focus/ax_helpers.h"
#include "focus/element_signature.h"
#include "focus/geometry.h"
#include "focus/glintscope_constants.h"
#include "focus/role_rules.h"
#include "focus/window_at_point.h"
#include "kestrune/platform/desktop_helpers.h"

namespace kestrune::glintscope {
namespace {

using platform::Accessibility;
using platform::AXAttributeValue;
using platform::AXElement;
using platform::AXError;
using platform::ScreenRect;

const std::vector<std::string> kWalkAttributeNames(kWalkAttributes.begin(), kWalkAttributes.end());
const std::vector<std::string> kBoxAttributeNames(kBoxAttributes.begin(), kBoxAttributes.end());

ScreenRect grown(const ScreenRect& r, double by) {
  return ScreenRect{r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

double distanceTo(const ScreenRect& r, double x, double y) {
  double dx = std::fmax(0.0, std::fmax(minX(r) - x, x - maxX(r)));
  double dy = std::fmax(0.0, std::fmax(minY(r) - y, y - maxY(r)));
  return std::hypot(dx, dy);
}

struct CollectState {
  TimedAccessibility& ax;
  std::int64_t budget = kInitialElementBudget;
  std::unordered_set<std::string> seen;
  std::vector<EditableTarget> targets;
};

void collectFrom(CollectState& state, const AXElement& element, std::int64_t depth) {
  if (state.ax.timedOut()) return;
  if (depth > kMaxTraversalDepth || state.targets.size() >= kMaxEditableTargets ||
      state.budget <= 0) {
    return;
  }
  --state.budget;
  auto node = platform::copyAttributeValues(state.ax, element, kWalkAttributeNames);
  std::string role = node[0] && node[0]->isString() ? *node[0]->asString() : std::string();
  if (isEditableRole(role)) {
    auto box = platform::copyAttributeValues(state.ax, element, kBoxAttributeNames);
    auto position = box[0] ? box[0]->asPoint() : std::nullopt;
    auto size = box[1] ? box[1]->asSize() : std::nullopt;
    if (!position || !size) return;
    ScreenRect frame{position->x, position->y, size->width, size->height};
    if (frame.width >= kTargetMinWidth && frame.height >= kTargetMinHeight) {
      auto text = [&](std::size_t i) -> std::optional<std::string> {
        if (box[i] && box[i]->isString()) return *box[i]->asString();
        return std::nullopt;
      };
      std::string signature = elementSignature(role, frame, text(2), std::nullopt, text(3));
      if (state.seen.insert(signature).second) {
        state.targets.push_back(EditableTarget{element, frame, role});
      }
    }
    return;
  }
  if (isSkipRole(role)) return;
  if (!node[1]) return;
  auto children = node[1]->asElementArray();
  if (!children) return;
  for (const AXElement& child : *children) collectFrom(state, child, depth + 1);
}

Json failure(std::string reason) { return Json{{"focused", false}, {"reason", std::move(reason)}}; }

Json failure(std::string reason, const char* tier) {
  Json result = failure(std::move(reason));
  result["tier"] = tier;
  return result;
}

Json success(const char* method, const char* tier, const std::string& role) {
  return Json{{"focused", true}, {"method", method}, {"tier", tier}, {"role", role}};
}

// UTF-16 code units of a UTF-8 text: four-byte sequences need two.
std::int64_t utf16Length(std::string_view text) {
  std::int64_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Focus went to another element: accept it when it is an editable piece of
// the target (a field inside a composite control).
bool acceptsInPlaceOfTarget(Accessibility& ax, const AXElement& focused,
                            const EditableTarget& target) {
  std::string role = platform::copyStringAttribute(ax, focused, "AXRole").value_or("");
  if (!isEditableElement(ax, focused, role)) return false;
  auto frame = platform::elementFrame(ax, focused);
  if (!frame) frame = frameFromAncestors(ax, focused, 8);
  if (!frame) return false;
  double midX = (minX(*frame) + maxX(*frame)) / 2, midY = (minY(*frame) + maxY(*frame)) / 2;
  return pointInRect(grown(target.frame, kPointSlop), midX, midY);
}

}  // namespace

std::vector<EditableTarget> collectEditableTargets(TimedAccessibility& ax,
                                                   const AXElement& appElement) {
  if (ax.timedOut()) return {};
  auto windows = ax.copyAttributeValue(appElement, "AXWindows");
  if (!windows.ok()) return {};
  auto list = windows.value.asElementArray();
  if (!list) return {};
  CollectState state{ax, kInitialElementBudget, {}, {}};
  for (const AXElement& window : *list) {
    if (ax.timedOut()) break;
    if (readBooleanTrue(ax, window, "AXMinimized")) continue;
    collectFrom(state, window, 0);
  }
  return std::move(state.targets);
}

void moveCaretToEnd(Accessibility& ax, const AXElement& element) {
  auto value = platform::copyStringAttribute(ax, element, "AXValue");
  if (!value || value->empty()) return;
  ax.setAttributeValue(element, "AXSelectedTextRange",
                       AXAttributeValue::value(platform::AXValue::range(utf16Length(*value), 0)));
}

std::optional<ChosenTarget> chooseTarget(const std::vector<EditableTarget>& candidates,
                                         std::optional<double> x, std::optional<double> y) {
  if (x && y) {
    std::optional<std::size_t> hit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!pointInRect(grown(candidates[i].frame, kPointSlop), *x, *y)) continue;
      if (!hit) {
        hit = i;
        continue;
      }
      const EditableTarget& c = candidates[*hit];
      const EditableTarget& h = candidates[i];
      int pc = rolePriority(c.role), ph = rolePriority(h.role);
      if (pc < ph ||
          (pc == ph && c.frame.width * c.frame.height > h.frame.width * h.frame.height)) {
        hit = i;
      }
    }
    if (hit) return ChosenTarget{*hit, "point"};

    std::optional<std::size_t> nearest;
    double best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      double d = distanceTo(candidates[i].frame, *x, *y);
      if (!(d <= kNearDistanceLimit)) continue;
      if (!nearest || d < best) {
        nearest = i;
        best = d;
      }
    }
    if (nearest) return ChosenTarget{*nearest, "near"};
  }
  std::optional<std::size_t> sole;
  int count = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].role == "AXTextArea" && candidates[i].frame.width >= kSoleMinWidth) {
      sole = i;
      ++count;
    }
  }
  if (count == 1) return ChosenTarget{*sole, "sole"};
  return std::nullopt;
}

Json focusInputElement(Accessibility& platformAx, platform::Workspace& workspace,
                       std::optional<std::int32_t> pid, std::optional<double> x,
                       std::optional<double> y) {
  if (!pid || *pid < 1) return failure("missing-pid");
  if (!workspace.runningApplication(*pid)) return failure("process-not-running");
  TimedAccessibility ax(platformAx);
  AXElement app = platform::applicationElement(ax, *pid);

  auto targets = collectEditableTargets(ax, app);
  if (targets.empty()) {
    // Some toolkits build their accessibility tree only when asked to.
    ax.setAttributeValue(app, "AXManualAccessibility", AXAttributeValue::boolean(true));
    targets = collectEditableTargets(ax, app);
  }
  std::vector<EditableTarget> candidates;
  for (auto& t : targets) {
    if (t.role != "AXSecureTextField") candidates.push_back(std::move(t));
  }
  if (candidates.empty()) return failure("no-editable-elements");

  auto chosen = chooseTarget(candidates, x, y);
  if (!chosen) {
    Json result = failure("no-target-near-point");
    result["candidates"] = candidates.size();
    return result;
  }
  const EditableTarget& target = candidates[chosen->index];
  const char* tier = chosen->tier;

  auto before = platform::focusedElement(ax, app);
  if (before.element && before.element == target.element) {
    return success("already-focused", tier, target.role);
  }
  auto window = ax.copyAttributeValue(target.element, "AXWindow");
  if (window.ok() && window.value.asElement() && *window.value.asElement()) {
    const AXElement& targetWindow = *window.value.asElement();
    AXElement focusedWindow = readFocusedWindow(ax, app);
    if (!(focusedWindow && focusedWindow == targetWindow))
      ax.performAction(targetWindow, "AXRaise");
  }
  AXError set = ax.setAttributeValue(target.element, "AXFocused", AXAttributeValue::boolean(true));
  if (set != AXError::success) {
    return failure("focus-set-" + std::to_string(platform::code(set)), tier);
  }
  auto after = platform::focusedElement(ax, app);
  if (!after.element) return failure("focus-set-unverified", tier);
  if (!(after.element == target.element) && !acceptsInPlaceOfTarget(ax, after.element, target)) {
    return failure("focus-verify-mismatch", tier);
  }
  moveCaretToEnd(ax, target.element);
  return success("ax-focus", tier, target.role);
}

}  // namespace kestrune::glintscope
