// The outline of one walk as the reply shows it: one line per element, each
// indented by its depth, joined by "\n" and, when longer than the character
// budget, cut from the front behind the truncation marker. It is kept in that
// cut form as it grows: indentation is counted rather than stored, and lines
// that can no longer reach the reply are dropped, so time and memory follow
// the number of lines and their own text, never the square of the depth.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace kestrune::panescribe {

class Outline {
 public:
  // A negative budget counts as 0.
  explicit Outline(std::int64_t maxLength);

  // The line "│   " x depth, then "├─ " when depth > 0, then `body`.
  void addLine(std::int64_t depth, std::string body);

  // Exactly the lines joined by "\n" and cut as truncateFront cuts; empty
  // when there is nothing to show.
  std::string text() const;

 private:
  struct Line {
    std::int64_t depth;
    std::string rest;         // "├─ " (below the top) and the body
    std::int64_t restLength;  // in characters
    bool endsWithCarriageReturn;
    std::int64_t length() const { return 4 * depth + restLength; }
  };

  // Characters the line feed after `line` adds: none after a carriage
  // return, with which it forms one character.
  static std::int64_t joinLength(const Line& line) { return line.endsWithCarriageReturn ? 0 : 1; }

  std::int64_t maxLength_;
  std::deque<Line> lines_;
  std::int64_t length_ = 0;  // characters of the kept lines, joined
  bool dropped_ = false;     // lines were dropped from the front
};

}  // namespace kestrune::panescribe
