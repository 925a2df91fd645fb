// What reads of the desktop state give: attribute values and their errors,
// attribute names, settability, text ranges and the window list.
#include <initializer_list>
#include <set>

#include "platform/sim/desktop/sim_desktop_state.h"
#include "platform/sim/desktop/sim_element_ref.h"

namespace kestrune::sim {

using platform::AXCopyResult;
using platform::AXMultipleCopyResult;
using platform::AXSettableResult;
using platform::AXValue;

namespace {

const std::set<std::string>& editableRoles() {
  static const std::set<std::string> kRoles = {"AXTextField", "AXTextArea", "AXSearchField",
                                               "AXSecureTextField", "AXComboBox"};
  return kRoles;
}

// Attributes that every element supports, so a missing one has no value
// rather than being unsupported.
const std::set<std::string>& noValueAttributes() {
  static const std::set<std::string> kNames = {
      "AXTitle",          "AXValue",   "AXDescription",       "AXIdentifier",
      "AXHelp",           "AXSubrole", "AXFocusedUIElement",  "AXFocusedWindow",
      "AXMainWindow",     "AXURL",     "AXSelectedTextRange", "AXPlaceholderValue",
      "AXRoleDescription"};
  return kNames;
}

AXCopyResult fail(AXError e) { return AXCopyResult{e, {}}; }
AXCopyResult ok(AXAttributeValue v) { return AXCopyResult{AXError::success, std::move(v)}; }

AXAttributeValue elementValue(std::int32_t pid, std::uint64_t id) {
  return AXAttributeValue::element(makeSimElement(pid, id));
}

AXAttributeValue elementList(std::int32_t pid, const std::vector<std::uint64_t>& ids) {
  std::vector<AXAttributeValue> items;
  items.reserve(ids.size());
  for (auto id : ids) items.push_back(elementValue(pid, id));
  return AXAttributeValue::array(std::move(items));
}

// A stored value with fresh references in place of the stored ones, so that
// a time-out set on one read's handle stays with that handle.
AXAttributeValue freshen(const AXAttributeValue& stored) {
  if (const AXElement* e = stored.asElement()) {
    return AXAttributeValue::element(e->isNull() ? AXElement() : makeSimElement(e->pid(), e->id()));
  }
  if (const auto* items = stored.asArray()) {
    std::vector<AXAttributeValue> copy;
    copy.reserve(items->size());
    for (const auto& item : *items) copy.push_back(freshen(item));
    return AXAttributeValue::array(std::move(copy));
  }
  return stored;
}

AXCopyResult focusValue(const SimApp& app, const SimFocus& focus) {
  if (focus.kind == SimFocus::Kind::null) return ok({});
  if (focus.kind == SimFocus::Kind::element && app.elements.count(focus.id)) {
    return ok(elementValue(app.pid, focus.id));
  }
  return fail(AXError::noValue);
}

// The part of a UTF-8 text covered by a range of UTF-16 code units; nothing
// when the range does not lie inside the text or cuts a surrogate pair.
std::optional<std::string> utf16Slice(const std::string& text, std::int64_t location,
                                      std::int64_t length) {
  if (location < 0 || length < 0) return std::nullopt;
  std::int64_t unit = 0;
  std::size_t begin = std::string::npos, end = std::string::npos;
  std::size_t i = 0;
  auto mark = [&](std::size_t at) {
    if (unit == location && begin == std::string::npos) begin = at;
    if (unit == location + length && begin != std::string::npos) end = at;
  };
  while (i < text.size()) {
    mark(i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unit += n == 4 ? 2 : 1;
    i += n;
  }
  mark(text.size());
  if (begin == std::string::npos || end == std::string::npos || end > text.size()) {
    return std::nullopt;
  }
  return text.substr(begin, end - begin);
}

// Attributes that the application element derives from the state.
std::optional<AXCopyResult> applicationAttribute(const DesktopState& state, const SimApp& app,
                                                 const std::string& name) {
  if (name == "AXWindows") return ok(elementList(app.pid, state.windowsOf(app)));
  if (name == "AXFocusedUIElement") return focusValue(app, app.focused);
  if (name == "AXFocusedWindow") return focusValue(app, app.focusedWindow);
  if (name == "AXMainWindow") return focusValue(app, app.mainWindow);
  if (name == "AXFrontmost") return ok(AXAttributeValue::boolean(state.activePid == app.pid));
  if (name == "AXHidden") return ok(AXAttributeValue::boolean(app.hidden));
  return std::nullopt;
}

// Attributes that other elements derive from the state.
std::optional<AXCopyResult> elementAttribute(const DesktopState& state, const SimApp& app,
                                             const SimElement& element, const std::string& name) {
  if (name == "AXParent") return ok(elementValue(app.pid, element.parent.value_or(0)));
  bool isWindow = element.role() == "AXWindow";
  if (name == "AXWindow" || name == "AXTopLevelUIElement") {
    std::uint64_t window = isWindow ? 0 : state.windowOf(app, element.id);
    if (window != 0) return ok(elementValue(app.pid, window));
    return fail(AXError::noValue);
  }
  if (name == "AXFocused") {
    const SimFocus& focus = isWindow ? app.focusedWindow : app.focused;
    return ok(AXAttributeValue::boolean(focus.is(element.id)));
  }
  if (isWindow && name == "AXMain")
    return ok(AXAttributeValue::boolean(app.mainWindow.is(element.id)));
  if (isWindow && name == "AXMinimized") return ok(AXAttributeValue::boolean(false));
  return std::nullopt;
}

}  // namespace

AXCopyResult DesktopState::readAttribute(const SimApp& app, const SimElement& element,
                                         const std::string& name) const {
  if (auto it = element.errors.find(name); it != element.errors.end()) return fail(it->second);
  if (element.unsupported.count(name)) return fail(AXError::attributeUnsupported);
  bool isApp = element.id == 0;
  bool treeHidden = isApp && app.needsManualAccessibility && !app.manualAccessibility;
  if ((name == "AXChildren" || name == "AXWindows") && treeHidden) {
    return ok(AXAttributeValue::array({}));
  }
  if (auto it = element.attributes.find(name); it != element.attributes.end()) {
    return ok(freshen(it->second));
  }
  if (name == "AXChildren") return ok(elementList(app.pid, element.children));
  auto derived =
      isApp ? applicationAttribute(*this, app, name) : elementAttribute(*this, app, element, name);
  if (derived) return *derived;
  if (noValueAttributes().count(name)) return fail(AXError::noValue);
  return fail(AXError::attributeUnsupported);
}

AXMultipleCopyResult DesktopState::readAttributes(const SimApp& app, const SimElement& element,
                                                  const std::vector<std::string>& names,
                                                  std::uint32_t options) const {
  AXMultipleCopyResult result{AXError::success, {}};
  result.values.reserve(names.size());
  for (const auto& name : names) {
    AXCopyResult read = readAttribute(app, element, name);
    if (read.ok()) {
      result.values.push_back(std::move(read.value));
      continue;
    }
    if (options & platform::kAXCopyMultipleAttributeOptionStopOnError) {
      return AXMultipleCopyResult{read.error, {}};
    }
    result.values.push_back(AXAttributeValue::value(AXValue::error(read.error)));
  }
  return result;
}

AXMultipleCopyResult DesktopState::attributeNames(const SimApp& app,
                                                  const SimElement& element) const {
  std::set<std::string> names;
  auto add = [&](std::initializer_list<const char*> list) {
    for (const char* name : list) names.insert(name);
  };
  for (const auto& [name, value] : element.attributes) names.insert(name);
  add({"AXChildren"});
  if (element.id == 0) {
    add({"AXWindows", "AXFocusedUIElement", "AXFocusedWindow", "AXMainWindow", "AXFrontmost",
         "AXHidden"});
  } else {
    add({"AXParent", "AXFocused"});
    if (element.role() == "AXWindow") {
      add({"AXMain", "AXMinimized"});
    } else if (windowOf(app, element.id) != 0) {
      add({"AXWindow", "AXTopLevelUIElement"});
    }
  }
  for (const auto& name : element.unsupported) names.erase(name);
  AXMultipleCopyResult result{AXError::success, {}};
  for (const auto& name : names) result.values.push_back(AXAttributeValue::string(name));
  return result;
}

bool DesktopState::settableName(const SimElement& element, const std::string& name) const {
  if (element.notSettable.count(name)) return false;
  if (element.settable.count(name)) return true;
  if (element.id == 0) {
    return name == "AXManualAccessibility" || name == "AXEnhancedUserInterface" ||
           name == "AXFrontmost";
  }
  std::string role = element.role();
  if (role == "AXWindow") {
    return name == "AXPosition" || name == "AXSize" || name == "AXMain" || name == "AXFocused" ||
           name == "AXMinimized";
  }
  if (editableRoles().count(role)) {
    return name == "AXValue" || name == "AXFocused" || name == "AXSelectedTextRange";
  }
  return false;
}

AXSettableResult DesktopState::settable(const SimApp&, const SimElement& element,
                                        const std::string& name) const {
  if (auto err = element.errors.find(name); err != element.errors.end()) {
    return AXSettableResult{err->second, false};
  }
  if (element.unsupported.count(name))
    return AXSettableResult{AXError::attributeUnsupported, false};
  return AXSettableResult{AXError::success, settableName(element, name)};
}

AXCopyResult DesktopState::readParameterized(const SimElement& element, const std::string& name,
                                             const AXAttributeValue& parameter) const {
  if (auto err = element.errors.find(name); err != element.errors.end()) return fail(err->second);
  if (name != "AXStringForRange") return fail(AXError::parameterizedAttributeUnsupported);
  auto range = parameter.asRange();
  if (!range) return fail(AXError::illegalArgument);
  std::optional<std::string> text = element.text;
  if (auto v = element.attributes.find("AXValue");
      v != element.attributes.end() && v->second.isString()) {
    text = *v->second.asString();
  }
  if (!text) return fail(AXError::noValue);
  auto slice = utf16Slice(*text, range->location, range->length);
  if (!slice) return fail(AXError::illegalArgument);
  return ok(AXAttributeValue::string(std::move(*slice)));
}

}  // namespace kestrune::sim
