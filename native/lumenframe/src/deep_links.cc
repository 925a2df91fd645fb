#include "native/lumenframe/src/deep_links.h"

#include <cstdio>
#include <utility>

namespace kestrune::lumenframe {

bool PendingUrlQueue::push(std::string url) {
  if (url.size() > kMaxUrlBytes) return false;
  std::lock_guard<std::mutex> hold(lock_);
  urls_.push_back(std::move(url));
  if (urls_.size() > kMaxEntries) urls_.erase(urls_.begin());
  return true;
}

std::vector<std::string> PendingUrlQueue::drain() {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> hold(lock_);
    taken.swap(urls_);
  }
  return taken;
}

void PendingUrlQueue::clear() { drain(); }

std::string loggableUrl(std::string_view url) {
  auto cut = url.find_first_of("?#");
  std::string_view kept = url.substr(0, cut);
  std::string out;
  char escape[8];
  std::size_t i = 0;
  for (; i < kept.size() && out.size() < kMaxLoggedBytes; ++i) {
    auto byte = static_cast<unsigned char>(kept[i]);
    // C0 controls, DEL, and the C1 controls (U+0080-U+009F, bytes C2 80-9F),
    // which some terminals obey as escape sequences.
    bool c1 = byte == 0xC2 && i + 1 < kept.size() &&
              static_cast<unsigned char>(kept[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(kept[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      if (c1) byte = static_cast<unsigned char>(kept[++i]);
      std::snprintf(escape, sizeof escape, c1 ? "\\u%04X" : "\\x%02X", byte);
      out += escape;
    } else if (byte == '\\') {
      out += "\\\\";
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  if (i < kept.size()) out += "...";
  if (cut != std::string_view::npos) out += "?[redacted]";
  return out;
}

}  // namespace kestrune::lumenframe
