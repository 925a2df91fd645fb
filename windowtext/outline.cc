#include "windowtext/outline.h"

#include <algorithm>

#include "windowtext/graphemes.h"
#include "windowtext/panescribe.h"

namespace kestrune::panescribe {
namespace {

constexpr std::string_view kIndentUnit = "│   ";  // four characters
constexpr std::string_view kBranch = "├─ ";

// The last `count` characters of depth x kIndentUnit (count at most 4 x depth).
std::string indentTail(std::int64_t count) {
  std::string tail(static_cast<std::size_t>(count % 4), ' ');
  for (std::int64_t i = 0; i < count / 4; ++i) tail += kIndentUnit;
  return tail;
}

}  // namespace

Outline::Outline(std::int64_t maxLength) : maxLength_(std::max<std::int64_t>(maxLength, 0)) {}

void Outline::addLine(std::int64_t depth, std::string body) {
  depth = std::max<std::int64_t>(depth, 0);
  std::string rest = depth > 0 ? std::string(kBranch) + body : std::move(body);
  // The indentation ends in a space and the branch starts with a box
  // character, so the two never join into one character.
  std::int64_t restLength = countGraphemes(rest);
  bool endsWithCarriageReturn = !rest.empty() && rest.back() == '\r';
  if (!lines_.empty()) length_ += joinLength(lines_.back());
  lines_.push_back(Line{depth, std::move(rest), restLength, endsWithCarriageReturn});
  length_ += lines_.back().length();
  // A front line goes once the lines after it hold the budget by themselves.
  while (lines_.size() > 1) {
    std::int64_t without = length_ - lines_.front().length() - joinLength(lines_.front());
    if (without < maxLength_) break;
    length_ = without;
    lines_.pop_front();
    dropped_ = true;
  }
}

std::string Outline::text() const {
  bool cut = dropped_ || length_ > maxLength_;
  // The lines after the first hold fewer characters than the budget (else
  // the first would have gone); of the first, only its end may be needed.
  std::string after;
  std::int64_t afterLength = 0;
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    const Line& previous = lines_[i - 1];
    after += '\n';
    afterLength += joinLength(previous);
    after += indentTail(4 * lines_[i].depth);
    after += lines_[i].rest;
    afterLength += lines_[i].length();
  }
  std::string first;
  if (!lines_.empty()) {
    const Line& line = lines_.front();
    std::int64_t wanted = cut ? std::max<std::int64_t>(maxLength_ - afterLength, 0) : line.length();
    if (wanted >= line.length()) {
      first = indentTail(4 * line.depth) + line.rest;
    } else if (wanted > line.restLength) {
      first = indentTail(wanted - line.restLength) + line.rest;
    } else {
      first = std::string(lastGraphemes(line.rest, line.restLength, wanted));
      // A carriage return and the line feed after it are one character:
      // without the one, the other goes too.
      if (wanted == 0 && line.endsWithCarriageReturn && !after.empty()) after.erase(0, 1);
    }
  }
  if (!cut) return first + after;
  return std::string(kTruncationMarker) + first + after;
}

}  // namespace kestrune::panescribe
