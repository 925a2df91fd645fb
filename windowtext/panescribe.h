// One extraction of a window's text: the target application's focused (else
// main) window, walked depth-first, its texts de-duplicated and the caret of
// the focused input marked, with an indented outline of the elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/json.h"
#include "windowtext/outline.h"

namespace kestrune::panescribe {

inline constexpr std::string_view kUserTextInputMarker = "<USER_TEXT_INPUT>";
inline constexpr std::string_view kTruncationMarker = "[... earlier content truncated ...]\n";

struct WindowTextResult {
  bool success = false;
  std::optional<std::string> text;
  std::optional<std::string> tree;
  std::int64_t elementCount = 0;
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;
  std::optional<std::string> error;

  // Absent fields are left out.
  Json toJson() const;
  // Nothing when a field has the wrong type or "success" is missing.
  static std::optional<WindowTextResult> fromJson(const Json& object);

  friend bool operator==(const WindowTextResult&, const WindowTextResult&) = default;
};

// The platform areas an extraction reads.
struct Desktop {
  platform::Workspace& workspace;
  platform::Accessibility& accessibility;
};

// Drops the beginning of a long text: one of more than maxLength characters
// becomes the truncation marker followed by its last maxLength characters. A
// negative length counts as 0.
std::string truncateFront(std::string text, std::int64_t maxLength);

// A title or description in the outline: at most 200 characters, a longer
// one cut to 197 and "...".
std::string outlineLabel(std::string_view text);

class Panescribe {
 public:
  Panescribe(Desktop desktop, std::int64_t maxDepth, std::int64_t maxTextLength, bool includeTree);

  WindowTextResult extractText(std::optional<std::int32_t> targetPid);

 private:
  struct Target {
    std::int32_t pid = 0;
    std::string appName;
  };

  void reset();
  std::optional<Target> findTarget(std::optional<std::int32_t> targetPid);
  void readFocus(const platform::AXElement& application);
  WindowTextResult buildResult(const platform::AXElement& window, const std::string& appName);
  void traverse(const platform::AXElement& root);
  void processElement(const platform::AXElement& element, const std::string& role,
                      std::int64_t depth, bool isFocused);
  void addOutlineLine(const std::string& role, std::int64_t depth,
                      const std::optional<std::string>& title,
                      const std::optional<std::string>& description,
                      const std::optional<std::string>& value, bool isFocused, std::int64_t cursor);
  void addText(std::string_view text);

  Desktop desktop_;

  std::unordered_set<std::string> seenTexts_;
  std::vector<std::string> extractedTexts_;
  // One line per visited element that is not skipped, kept as the reply
  // will show it (cut to the budget), so a deep tree costs no more than its
  // lines.
  Outline treeLines_;
  std::int64_t elementCount_ = 0;
  std::int64_t maxDepth_;
  std::int64_t maxTextLength_;
  bool includeTree_;
  std::optional<platform::AXElement> focusedElementRef_;
  // As the platform reports it: in UTF-16 code units of the element's value.
  // The focused element converts it to characters against the value it reads.
  std::optional<std::int64_t> focusedElementCursorPosition_;
  const std::unordered_set<std::string> skipRoles_;

  // Characters in extractedTexts, kept as texts are added so that the budget
  // test on entry to each element costs nothing.
  std::int64_t collectedCharacters_ = 0;
};

}  // namespace kestrune::panescribe
