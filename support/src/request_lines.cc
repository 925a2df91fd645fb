#include "kestrune/support/request_lines.h"

#include <algorithm>
#include <utility>

namespace kestrune {
namespace {

// Length of a UTF-8 sequence at the end of `bytes` that its last bytes have
// not finished yet; 0 when the text ends on a whole sequence, or on bytes no
// continuation could make one.
std::size_t cutSequenceLength(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void LineSplitter::BlankRun::checkWhole(const LineOptions& options, std::string_view bytes) {
  std::size_t cut = cutSequenceLength(bytes);
  std::string_view whole = bytes.substr(0, bytes.size() - cut);
  if (!whole.empty() && !(options.isBlank && options.isBlank(whole))) blank_ = false;
  carry_.assign(bytes.substr(bytes.size() - cut));
}

void LineSplitter::BlankRun::feed(const LineOptions& options, std::string_view bytes) {
  while (blank_ && !bytes.empty()) {
    if (carry_.empty()) {
      checkWhole(options, bytes);
      return;
    }
    // A sequence is at most four bytes: three more finish any carried one.
    std::size_t head = std::min<std::size_t>(bytes.size(), 3);
    std::string joined = carry_;
    joined.append(bytes.substr(0, head));
    bytes.remove_prefix(head);
    checkWhole(options, joined);
  }
}

bool LineSplitter::BlankRun::finish(const LineOptions& options) {
  if (blank_ && !carry_.empty()) blank_ = options.isBlank && options.isBlank(carry_);
  return blank_;
}

LineSplitter::LineSplitter(LineOptions options, LineHandler onLine,
                           std::function<void()> onOverlong)
    : options_(std::move(options)),
      onLine_(std::move(onLine)),
      onOverlong_(std::move(onOverlong)) {}

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    std::string_view piece = bytes.substr(0, newline);
    if (discarding_) {
      discarded_.feed(options_, piece);
    } else {
      pending_.append(piece);
      if (options_.maxLineBytes != 0 && pending_.size() > options_.maxLineBytes) {
        discarding_ = true;
        discarded_.reset();
        discarded_.feed(options_, pending_);
        pending_.clear();
        pending_.shrink_to_fit();
      }
    }
    if (newline == std::string_view::npos) return;
    endLine();
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::endLine() {
  if (discarding_) {
    discarding_ = false;
    if (!discarded_.finish(options_) && onOverlong_) onOverlong_();
    return;
  }
  std::string line;
  line.swap(pending_);
  if (options_.isBlank && options_.isBlank(line)) return;
  onLine_(std::move(line));
}

void LineSplitter::finish() {
  if (options_.takeUnterminatedLastLine && (discarding_ || !pending_.empty())) endLine();
  pending_.clear();
  discarding_ = false;
}

}  // namespace kestrune
