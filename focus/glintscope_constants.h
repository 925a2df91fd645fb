// The fixed tables of glintscope. They are compile-time constants, so every
// thread reads them without locking. Names are compared exactly (whole
// string, case-sensitive).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::glintscope {

inline constexpr std::array<std::string_view, 5> editableRoles = {
    "AXTextField", "AXTextArea", "AXComboBox", "AXSearchField", "AXSecureTextField"};

inline constexpr std::array<std::string_view, 18> skipRoles = {
    "AXMenuBar",     "AXMenuBarItem",        "AXMenu",          "AXMenuItem",
    "AXImage",       "AXProgressIndicator",  "AXSlider",        "AXLevelIndicator",
    "AXScrollBar",   "AXValueIndicator",     "AXIncrementor",   "AXDecrementor",
    "AXSeparator",   "AXDisclosureTriangle", "AXBusyIndicator", "AXRelevanceIndicator",
    "AXRulerMarker", "AXStaticText"};

inline constexpr std::array<std::string_view, 8> terminalAppNames = {
    "Terminal", "iTerm2", "Warp", "Ghostty", "Alacritty", "kitty", "WezTerm", "Hyper"};

inline constexpr std::array<std::string_view, 4> editorAppNames = {"Cursor", "Visual Studio Code",
                                                                   "Code", "VSCodium"};

// Searched for as plain substrings, in this order.
inline constexpr std::array<std::string_view, 7> terminalHintWords = {
    "terminal", "zsh", "bash", "fish", "sh", "powershell", "shell"};

// A walk returns at once below this depth.
inline constexpr std::int64_t maxTraversalDepth = 26;
inline constexpr std::int64_t maxWindowJobs = 12;
// Elements one walk may visit.
inline constexpr std::int64_t initialElementBudget = 1200;
inline constexpr float axMessagingTimeout = 0.25f;  // seconds
inline constexpr double nearDistanceLimit = 120.0;
inline constexpr double soleMinWidth = 200.0;
inline constexpr double targetMinWidth = 40.0;
inline constexpr double targetMinHeight = 14.0;
// Boxes one window job collects before its walk stops.
inline constexpr std::size_t maxBoxesPerJob = 80;

inline constexpr std::array<std::string_view, 2> walkAttributes = {"AXRole", "AXChildren"};
inline constexpr std::array<std::string_view, 4> boxAttributes = {"AXPosition", "AXSize",
                                                                  "AXIdentifier", "AXTitle"};

// The role given to boxes made for a terminal's (or editor's) focused element,
// which the platform itself never reports.
inline constexpr std::string_view terminalInputRole = "AXTerminalInput";

template <std::size_t N>
constexpr bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

inline bool isEditableRole(std::string_view role) { return contains(editableRoles, role); }
inline bool isSkipRole(std::string_view role) { return contains(skipRoles, role); }
inline bool isEditorApp(std::string_view name) { return contains(editorAppNames, name); }

}  // namespace kestrune::glintscope
