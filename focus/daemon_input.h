// The daemon's standard input: a thread of its own reads whatever arrives and
// splits it into request lines for the main queue.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kestrune/support/request_lines.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::glintscope {

class DaemonInput {
 public:
  // onLine gets every non-empty line ended by a line feed, in order;
  // onOverlong is told once for each line longer than maxLineBytes.
  DaemonInput(std::size_t maxLineBytes, std::function<void(std::string)> onLine,
              std::function<void()> onOverlong);

  // Bytes as they were read; an unterminated tail waits for its line feed.
  void consumeInput(std::string_view bytes);

 private:
  LineSplitter splitter_;
};

// Starts the reading thread on fd. Lines are handed to handleLine on `loop`;
// at end of input onEnd runs on the reading thread itself, without waiting for
// the main queue, and a last line without a line feed is never handed over.
void startInputReader(RunLoop& loop, int fd, std::size_t maxLineBytes,
                      std::function<void(std::string)> handleLine,
                      std::function<void()> onOverlong, std::function<void()> onEnd);

}  // namespace kestrune::glintscope
