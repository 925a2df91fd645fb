#include <string_view>
#include <unordered_set>

#include "native/lumenframe/src/notch_drop_pasteboard.h"

namespace kestrune::lumenframe {

std::shared_ptr<platform::Pasteboard> dragPasteboard(DropState& state) {
  auto& drag = state.module.appkit.dragAndDrop;
  if (auto pasteboard = drag.pasteboardNamed(platform::kPasteboardNameDrag)) return pasteboard;
  return drag.pasteboardNamed(platform::kDragPboard);
}

// The paths in first-seen order, each once. A drag may carry tens of
// thousands of files and this runs on the main thread on entering and on
// release, so a repeat is found by hash, not by a search of the list.
std::vector<std::string> extractFilePathsFromPasteboard(platform::Pasteboard& pasteboard) {
  auto urls = pasteboard.readFileURLs();
  auto list = pasteboard.propertyListForType(platform::kFilenamesPboardType);
  if (list && !list->isArray) list.reset();
  const std::size_t offered = urls.size() + (list ? list->elements.size() : 0);
  std::vector<std::string> paths;
  paths.reserve(offered);  // never reallocated: `seen` holds views of its strings
  std::unordered_set<std::string_view> seen;
  seen.reserve(offered);
  auto add = [&](std::string& path) {
    if (path.empty() || seen.contains(path)) return;
    paths.push_back(std::move(path));
    seen.insert(paths.back());
  };
  for (auto& url : urls) {
    if (url.isFileURL) add(url.path);
  }
  if (list) {
    for (auto& element : list->elements) {
      if (element) add(*element);
    }
  }
  return paths;
}

bool pasteboardLooksLikeFileDrag(platform::Pasteboard& pasteboard) {
  auto types = pasteboard.types();
  for (const auto& type : types) {
    if (type == platform::kPasteboardTypeFileURL || type == platform::kFilenamesPboardType)
      return true;
  }
  return !extractFilePathsFromPasteboard(pasteboard).empty();
}

}  // namespace kestrune::lumenframe
