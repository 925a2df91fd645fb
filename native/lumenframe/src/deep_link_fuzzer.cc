// Deep links are outside input: whatever their bytes, the logged form is one
// line of printable text without the query, and the queue stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "native/lumenframe/src/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  std::string logged = kestrune::lumenframe::loggableUrl(url);
  for (unsigned char c : logged) {
    if (c < 0x20 || c == 0x7F) std::abort();
  }
  if (logged.size() > kestrune::lumenframe::kMaxLoggedBytes + 32) std::abort();
  // Nothing of a query or fragment is shown.
  bool hidden = url.find_first_of("?#") != std::string::npos;
  const std::string marker = "?[redacted]";
  bool marked = logged.size() >= marker.size() &&
                logged.compare(logged.size() - marker.size(), marker.size(), marker) == 0;
  if (hidden != marked) std::abort();
  static kestrune::lumenframe::PendingUrlQueue queue;
  queue.push(url);
  if (queue.drain().size() > kestrune::lumenframe::PendingUrlQueue::kMaxEntries) std::abort();
  return 0;
}
