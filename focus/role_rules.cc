#include "focus/role_rules.h"

#include <string>

#include "focus/glintscope_constants.h"

namespace kestrune::glintscope {

int rolePriority(std::string_view role) {
  if (role == "AXTextField" || role == "AXTextArea" || role == "AXSearchField" ||
      role == "AXSecureTextField") {
    return 3;
  }
  if (role == "AXComboBox" || role == kTerminalInputRole) return 2;
  return 1;
}

namespace {

// ASCII lowering suffices: the hint words are ASCII, and no other character
// lowers to one of their letters except U+212A KELVIN SIGN (to "k", which no
// hint word holds) and U+0130 (to "i" plus a combining dot, which breaks the
// word anyway).
void appendLowered(std::string& out, std::string_view text) {
  for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool isTerminalLike(std::optional<std::string_view> appName,
                    std::optional<std::string_view> windowTitle) {
  if (appName && contains(kTerminalAppNames, *appName)) return true;
  std::string text;
  if (appName) appendLowered(text, *appName);
  if (windowTitle) {
    if (appName) text += ' ';
    appendLowered(text, *windowTitle);
  }
  for (std::string_view word : kTerminalHintWords) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kestrune::glintscope
