// What a drag carries, read from its pasteboard.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/drag_and_drop.h"
#include "native/lumenframe/src/notch_drop_state.h"

namespace kestrune::lumenframe {

// The system's drag pasteboard.
std::shared_ptr<platform::Pasteboard> dragPasteboard(DropState& state);
// The file paths the pasteboard offers, each once.
std::vector<std::string> extractFilePathsFromPasteboard(platform::Pasteboard& pasteboard);
// The pasteboard offers file URLs or file names, by type or by content.
bool pasteboardLooksLikeFileDrag(platform::Pasteboard& pasteboard);

}  // namespace kestrune::lumenframe
