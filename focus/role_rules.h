// Classification rules shared by the focused-element query, the input maps
// and the focus command.
#pragma once

#include <optional>
#include <string_view>

namespace kestrune::glintscope {

// 3 for text fields, text areas, search and password fields; 2 for combo
// boxes and terminal inputs; 1 for anything else, the empty role included.
int rolePriority(std::string_view role);

// Whether an application or window looks like a terminal: the name is a
// known terminal, or the lowered name and title contain a hint word.
bool isTerminalLike(std::optional<std::string_view> appName,
                    std::optional<std::string_view> windowTitle);

}  // namespace kestrune::glintscope
