// Standard input of the long-lived programs: a dedicated thread reads with
// blocking read(2) (so a pipe, a regular file and a terminal all work) and
// hands every line to the main run loop, in order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kestrune/support/run_loop.h"

namespace kestrune {

struct LineOptions {
  // songloom and panescribe answer a last line that has no line feed;
  // glintscope drops it.
  bool takeUnterminatedLastLine = true;
  // A line longer than this is not kept: its bytes are dropped up to the next
  // line feed and onOverlong is told once for it. 0 means no limit.
  std::size_t maxLineBytes = 0;
};

// Splits a byte stream at 0x0A. Lines are handed over without the line feed
// (a preceding carriage return is kept: trimming is the program's business).
class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string line)>;

  LineSplitter(LineOptions options, LineHandler onLine,
               std::function<void()> onOverlong = nullptr);

  void feed(std::string_view bytes);
  // End of input: hands over the unterminated rest when the options say so.
  void finish();

 private:
  LineOptions options_;
  LineHandler onLine_;
  std::function<void()> onOverlong_;
  std::string pending_;
  bool discarding_ = false;
};

struct RequestLineHandlers {
  std::function<void(std::string line)> onLine;  // on the main run loop
  std::function<void()> onEnd;                   // on the main run loop, once
  std::function<void()> onOverlong;              // on the main run loop
};

// Starts the reader thread on `fd` (standard input by default). The thread is
// detached: the program ends from onEnd, not by joining it.
void readRequestLines(RunLoop& loop, LineOptions options, RequestLineHandlers handlers,
                      int fd = 0);

}  // namespace kestrune
