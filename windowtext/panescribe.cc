#include "windowtext/panescribe.h"

#include <algorithm>
#include <utility>

#include "kestrune/platform/desktop_helpers.h"
#include "windowtext/graphemes.h"

namespace kestrune::panescribe {

using platform::AXCopyResult;
using platform::AXElement;

namespace {

const std::unordered_set<std::string>& defaultSkipRoles() {
  static const std::unordered_set<std::string> kRoles = {
      "AXScrollBar",      "AXSplitter", "AXGrowArea", "AXRuler",    "AXMatte",
      "AXValueIndicator", "AXMenuBar",  "AXMenu",     "AXMenuItem", "AXToolbar"};
  return kRoles;
}

constexpr std::int64_t kOutlineLabelLimit = 200;
constexpr std::int64_t kOutlineLabelKept = 197;

WindowTextResult failure(std::optional<std::string> appName, std::string error) {
  WindowTextResult result;
  result.appName = std::move(appName);
  result.error = std::move(error);
  return result;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

void appendPart(std::string& line, std::string_view part) {
  line += "  ";
  line += part;
}

std::string labelled(std::string_view label, std::string_view text) {
  std::string part = "[";
  part += label;
  part += ": \"";
  part += text;
  part += "\"]";
  return part;
}

bool presentAndNotEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

Json WindowTextResult::toJson() const {
  Json out = Json::object();
  out["success"] = success;
  if (text) out["text"] = *text;
  if (tree) out["tree"] = *tree;
  out["elementCount"] = elementCount;
  if (appName) out["appName"] = *appName;
  if (windowTitle) out["windowTitle"] = *windowTitle;
  if (error) out["error"] = *error;
  return out;
}

std::optional<WindowTextResult> WindowTextResult::fromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto success = object.find("success");
  if (success == object.end() || !success->is_boolean()) return std::nullopt;
  WindowTextResult result;
  result.success = success->get<bool>();
  auto count = object.find("elementCount");
  if (count != object.end() && !count->is_null()) {
    auto n = exactInt64(*count);
    if (!n) return std::nullopt;
    result.elementCount = *n;
  }
  for (auto [key, field] : {std::pair{"text", &result.text},
                            {"tree", &result.tree},
                            {"appName", &result.appName},
                            {"windowTitle", &result.windowTitle},
                            {"error", &result.error}}) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return result;
}

std::string truncateFront(std::string text, std::int64_t maxLength) {
  maxLength = std::max<std::int64_t>(maxLength, 0);
  std::int64_t total = countGraphemes(text);
  if (total <= maxLength) return text;
  std::string cut(kTruncationMarker);
  cut += lastGraphemes(text, total, maxLength);
  return cut;
}

std::string outlineLabel(std::string_view text) {
  std::size_t limitBytes = graphemePrefixBytes(text, kOutlineLabelLimit);
  if (limitBytes == text.size()) return std::string(text);
  // More than 200 characters: the 201st exists.
  std::string cut(firstGraphemes(text, kOutlineLabelKept));
  cut += "...";
  return cut;
}

Panescribe::Panescribe(Desktop desktop, std::int64_t maxDepth, std::int64_t maxTextLength,
                       bool includeTree)
    : desktop_(desktop),
      treeLines_(maxTextLength),
      maxDepth_(maxDepth),
      maxTextLength_(maxTextLength),
      includeTree_(includeTree),
      skipRoles_(defaultSkipRoles()) {}

void Panescribe::reset() {
  seenTexts_.clear();
  extractedTexts_.clear();
  treeLines_ = Outline(maxTextLength_);
  elementCount_ = 0;
  focusedElementRef_.reset();
  focusedElementCursorPosition_.reset();
  collectedCharacters_ = 0;
}

std::optional<Panescribe::Target> Panescribe::findTarget(std::optional<std::int32_t> targetPid) {
  if (!targetPid) {
    platform::RunningApplicationRef front = desktop_.workspace.frontmostApplication();
    if (!front) return std::nullopt;
    return Target{front->processIdentifier(), front->localizedName().value_or("Unknown")};
  }
  std::optional<std::string> name;
  for (const auto& app : desktop_.workspace.runningApplications()) {
    if (app && app->processIdentifier() == *targetPid) {
      name = app->localizedName();
      break;
    }
  }
  if (!name) name = "Unknown (PID: " + std::to_string(*targetPid) + ")";
  return Target{*targetPid, *name};
}

void Panescribe::readFocus(const AXElement& application) {
  platform::Accessibility& ax = desktop_.accessibility;
  AXElement focused = platform::focusedElement(ax, application).element;
  if (focused.isNull()) return;
  focusedElementRef_ = focused;
  AXCopyResult range = ax.copyAttributeValue(focused, "AXSelectedTextRange");
  if (!range.ok()) return;
  if (auto decoded = range.value.asRange()) focusedElementCursorPosition_ = decoded->location;
}

WindowTextResult Panescribe::extractText(std::optional<std::int32_t> targetPid) {
  reset();
  std::optional<Target> target = findTarget(targetPid);
  if (!target) return failure(std::nullopt, "No frontmost application found");

  platform::Accessibility& ax = desktop_.accessibility;
  AXElement application = platform::applicationElement(ax, target->pid);
  readFocus(application);

  AXCopyResult focusedWindow = ax.copyAttributeValue(application, "AXFocusedWindow");
  if (focusedWindow.ok()) {
    const AXElement* window = focusedWindow.value.asElement();
    if (window && !window->isNull()) return buildResult(*window, target->appName);
  }
  AXCopyResult mainWindow = ax.copyAttributeValue(application, "AXMainWindow");
  if (!mainWindow.ok()) return failure(target->appName, "Could not get focused or main window");
  const AXElement* window = mainWindow.value.asElement();
  if (!window || window->isNull()) return failure(target->appName, "Main window is nil");
  return buildResult(*window, target->appName);
}

WindowTextResult Panescribe::buildResult(const AXElement& window, const std::string& appName) {
  WindowTextResult result;
  result.windowTitle = platform::copyStringAttribute(desktop_.accessibility, window, "AXTitle");
  traverse(window);
  result.success = true;
  result.text = nonEmpty(truncateFront(joinLines(extractedTexts_), maxTextLength_));
  result.tree = nonEmpty(treeLines_.text());
  result.elementCount = elementCount_;
  result.appName = appName;
  return result;
}

void Panescribe::traverse(const AXElement& root) {
  // Depth-first in child order with an explicit stack, so that a deep tree
  // (the request chooses the depth limit) cannot exhaust the thread's stack.
  // An element met a second time is not walked again: a tree whose children
  // lead back to an ancestor would otherwise repeat until the depth limit,
  // and one with shared subtrees could take exponential time.
  platform::Accessibility& ax = desktop_.accessibility;
  std::vector<std::pair<AXElement, std::int64_t>> pending;
  std::unordered_set<AXElement, AXElement::Hash> visited;
  pending.emplace_back(root, 0);
  while (!pending.empty()) {
    auto [element, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > maxDepth_) continue;
    // The collected total only grows: once past the budget, every later
    // element would stop here too.
    if (collectedCharacters_ > maxTextLength_) return;
    if (!visited.insert(element).second) continue;
    ++elementCount_;
    std::string role = platform::copyStringAttribute(ax, element, "AXRole").value_or("");
    if (skipRoles_.count(role) > 0) continue;
    bool isFocused = focusedElementRef_ && element == *focusedElementRef_;
    processElement(element, role, depth, isFocused);
    std::vector<AXElement> children = platform::copyChildren(ax, element);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.emplace_back(std::move(*child), depth + 1);
    }
  }
}

void Panescribe::processElement(const AXElement& element, const std::string& role,
                                std::int64_t depth, bool isFocused) {
  platform::Accessibility& ax = desktop_.accessibility;
  auto description = platform::copyStringAttribute(ax, element, "AXDescription");
  auto value = platform::copyStringAttribute(ax, element, "AXValue");
  auto title = platform::copyStringAttribute(ax, element, "AXTitle");

  std::int64_t cursor = 0;
  if (isFocused && focusedElementCursorPosition_) {
    cursor = graphemeOffsetForUtf16(value.value_or(""), *focusedElementCursorPosition_);
  }
  if (includeTree_) addOutlineLine(role, depth, title, description, value, isFocused, cursor);

  if (isFocused) {
    std::string s = value.value_or("");
    std::int64_t k = std::clamp<std::int64_t>(cursor, 0, countGraphemes(s));
    s.insert(graphemePrefixBytes(s, k), kUserTextInputMarker);
    addText(s);
  } else if (value) {
    addText(*value);
  }
  if ((role == "AXStaticText" || role == "AXLink" || role == "AXHeading") && title) {
    addText(*title);
  }
  if ((role == "AXButton" || role == "AXLink") && description) addText(*description);
}

void Panescribe::addOutlineLine(const std::string& role, std::int64_t depth,
                                const std::optional<std::string>& title,
                                const std::optional<std::string>& description,
                                const std::optional<std::string>& value, bool isFocused,
                                std::int64_t cursor) {
  std::string line = role;
  if (presentAndNotEmpty(title)) appendPart(line, labelled("title", outlineLabel(*title)));
  if (presentAndNotEmpty(description)) {
    appendPart(line, labelled("desc", outlineLabel(*description)));
  }
  if (presentAndNotEmpty(value)) appendPart(line, labelled("value", *value));
  if (isFocused) {
    if (focusedElementCursorPosition_) {
      appendPart(line, "🎯 [FOCUSED, cursor: " + std::to_string(cursor) + "]");
    } else {
      appendPart(line, "🎯 [FOCUSED]");
    }
  }
  treeLines_.addLine(depth, std::move(line));
}

void Panescribe::addText(std::string_view text) {
  std::string_view t = trimWhitespace(text);
  if (t.find(kUserTextInputMarker) != std::string_view::npos) {
    collectedCharacters_ += countGraphemes(t);
    extractedTexts_.emplace_back(t);
    return;
  }
  std::int64_t characters = countGraphemes(t);
  if (characters <= 1) return;
  auto [it, inserted] = seenTexts_.emplace(t);
  if (!inserted) return;
  collectedCharacters_ += characters;
  extractedTexts_.push_back(*it);
}

}  // namespace kestrune::panescribe
