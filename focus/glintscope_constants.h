// The fixed tables of glintscope. They are compile-time constants, so every
// thread reads them without locking. Names are compared exactly (whole
// string, case-sensitive).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::glintscope {

inline constexpr std::array<std::string_view, 5> kEditableRoles = {
    "AXTextField", "AXTextArea", "AXComboBox", "AXSearchField", "AXSecureTextField"};

inline constexpr std::array<std::string_view, 18> kSkipRoles = {
    "AXMenuBar",     "AXMenuBarItem",        "AXMenu",          "AXMenuItem",
    "AXImage",       "AXProgressIndicator",  "AXSlider",        "AXLevelIndicator",
    "AXScrollBar",   "AXValueIndicator",     "AXIncrementor",   "AXDecrementor",
    "AXSeparator",   "AXDisclosureTriangle", "AXBusyIndicator", "AXRelevanceIndicator",
    "AXRulerMarker", "AXStaticText"};

inline constexpr std::array<std::string_view, 8> kTerminalAppNames = {
    "Terminal", "iTerm2", "Warp", "Ghostty", "Alacritty", "kitty", "WezTerm", "Hyper"};

inline constexpr std::array<std::string_view, 4> kEditorAppNames = {"Cursor", "Visual Studio Code",
                                                                    "Code", "VSCodium"};

// Searched for as plain substrings, in this order.
inline constexpr std::array<std::string_view, 7> kTerminalHintWords = {
    "terminal", "zsh", "bash", "fish", "sh", "powershell", "shell"};

// A walk returns at once below this depth.
inline constexpr std::int64_t kMaxTraversalDepth = 26;
inline constexpr std::int64_t kMaxWindowJobs = 12;
// Elements one walk may visit.
inline constexpr std::int64_t kInitialElementBudget = 1200;
inline constexpr float kAxMessagingTimeout = 0.25f;  // seconds
inline constexpr double kNearDistanceLimit = 120.0;
inline constexpr double kSoleMinWidth = 200.0;
inline constexpr double kTargetMinWidth = 40.0;
inline constexpr double kTargetMinHeight = 14.0;
// Boxes one window job collects before its walk stops.
inline constexpr std::size_t kMaxBoxesPerJob = 80;

inline constexpr std::array<std::string_view, 2> kWalkAttributes = {"AXRole", "AXChildren"};
inline constexpr std::array<std::string_view, 4> kBoxAttributes = {"AXPosition", "AXSize",
                                                                   "AXIdentifier", "AXTitle"};

// The role given to boxes made for a terminal's (or editor's) focused element,
// which the platform itself never reports.
inline constexpr std::string_view kTerminalInputRole = "AXTerminalInput";

template <std::size_t n>
constexpr bool contains(const std::array<std::string_view, n>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

inline bool isEditableRole(std::string_view role) { return contains(kEditableRoles, role); }
inline bool isSkipRole(std::string_view role) { return contains(kSkipRoles, role); }
inline bool isEditorApp(std::string_view name) { return contains(kEditorAppNames, name); }

}  // namespace kestrune::glintscope
