// The command line and the one-shot answers.
#pragma once

#include <string>
#include <vector>

#include "focus/ax_helpers.h"
#include "kestrune/support/json.h"

namespace kestrune::glintscope {

enum class Mode { daemon, inputMapFocused, inputMap, focusedElement };

// By exact mode word anywhere in the arguments (the program path included):
// "--daemon", then "--input-map-focused", then "--input-map".
Mode chooseMode(const std::vector<std::string>& args);

// The record encoded compactly, or the fallback when it cannot be.
std::string encodeOrFallback(const Json& record, std::string_view fallback);

// The one line (without "\n") that a one-shot mode prints.
std::string oneShotLine(Mode mode, Desktop& desktop);

}  // namespace kestrune::glintscope
