// Deep links received as get-URL Apple events: a bounded queue the host
// drains when it chooses, and the form in which a link is written to the
// diagnostics. The queue is the only state of the addon that another thread
// could touch, so it alone is locked.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::lumenframe {

class PendingUrlQueue {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  // A link longer than this is refused: no real deep link comes near it, and
  // a sender must not be able to grow the host's memory without bound.
  static constexpr std::size_t kMaxUrlBytes = 64 * 1024;

  // Appends url, dropping the oldest entry beyond kMaxEntries. False (and
  // nothing queued) when url is over kMaxUrlBytes.
  bool push(std::string url);
  // Every queued link, oldest first; the queue is empty afterwards.
  std::vector<std::string> drain();
  void clear();

 private:
  std::mutex lock_;
  std::vector<std::string> urls_;
};

// The link as the diagnostics show it: its query and fragment (which carry
// codes and tokens) replaced by "?[redacted]", control characters and
// backslashes escaped (\xNN, \u00NN, \\) so that it stays one line, and cut
// to about kMaxLoggedBytes ("...").
std::string loggableUrl(std::string_view url);
inline constexpr std::size_t kMaxLoggedBytes = 512;

}  // namespace kestrune::lumenframe
