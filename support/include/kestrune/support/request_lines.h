// Request lines of the long-lived programs: a byte stream split at line feeds,
// with the program's rules for a last line without one, for lines too long to
// keep and for blank lines. LineServer (line_server.h) reads standard input
// through it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

struct LineOptions {
  // songloom and panescribe answer a last line that has no line feed;
  // glintscope drops it.
  bool takeUnterminatedLastLine = true;
  // A line longer than this is not kept: its bytes are dropped up to the next
  // line feed and, unless it is blank, onOverlong is told once for it when it
  // ends. 0 means no limit.
  std::size_t maxLineBytes = 0;
  // Blank lines are dropped without a word, over-long ones included. The test
  // is asked about pieces of a line that each hold whole UTF-8 sequences, and
  // a line is blank when it holds for every piece, so it must be a property
  // of each character ("only white space"). Without it no line is blank.
  std::function<bool(std::string_view piece)> isBlank;
};

// Splits a byte stream at 0x0A. Lines are handed over without the line feed
// (a preceding carriage return is kept: trimming is the program's business).
class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string line)>;

  LineSplitter(LineOptions options, LineHandler onLine, std::function<void()> onOverlong = nullptr);

  void feed(std::string_view bytes);
  // End of input: hands over the unterminated rest when the options say so.
  void finish();

 private:
  // Whether the bytes of a line too long to keep were all blank, decided as
  // they go by without keeping them.
  class BlankRun {
   public:
    void reset() {
      blank_ = true;
      carry_.clear();
    }
    void feed(const LineOptions& options, std::string_view bytes);
    bool finish(const LineOptions& options);

   private:
    void checkWhole(const LineOptions& options, std::string_view bytes);
    bool blank_ = true;
    std::string carry_;  // a UTF-8 sequence cut by the end of a read
  };

  void endLine();

  LineOptions options_;
  LineHandler onLine_;
  std::function<void()> onOverlong_;
  std::string pending_;
  bool discarding_ = false;
  BlankRun discarded_;
};

}  // namespace kestrune
