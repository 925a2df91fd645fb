// Arbitrary bytes on a pipe, read by the run loop with a tiny read-ahead and
// line limit: the lines taken must be exactly those the splitter gives when
// fed everything at once, in order, followed by one end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/support/line_server.h"
#include "kestrune/support/request_lines.h"

namespace {

using namespace kestrune;

const std::string kOverlong = "\x01overlong";

std::vector<std::string> expected(const LineOptions& options, std::string_view input) {
  std::vector<std::string> lines;
  LineSplitter splitter(
      options, [&](std::string line) { lines.push_back(std::move(line)); },
      [&] { lines.push_back(kOverlong); });
  splitter.feed(input);
  splitter.finish();
  return lines;
}

struct Taker {
  void next() {
    server->takeLine([this](std::optional<TakenLine> line) {
      if (!line) {
        ++ends;
        loop->stop();
        return;
      }
      taken.push_back(line->overlong ? kOverlong : line->text);
      next();
    });
  }
  LineServer* server = nullptr;
  RunLoop* loop = nullptr;
  std::vector<std::string> taken;
  int ends = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 60000) return 0;
  LineOptions lines;
  lines.takeUnterminatedLastLine = (data[0] & 1) != 0;
  lines.maxLineBytes = data[1] % 32;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  // A pipe holds 64 KiB, so the whole input fits before anything reads.
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  RunLoop loop;
  Taker taker;
  {
    LineServerOptions options;
    options.inputFd = fds[0];
    options.lines = lines;
    options.maxReadAheadBytes = 300 + data[0];
    LineServer server(loop, options);
    server.startOnLoop();
    taker.server = &server;
    taker.loop = &loop;
    taker.next();
    loop.run();
  }
  ::close(fds[0]);
  if (taker.ends != 1 || taker.taken != expected(lines, input)) std::abort();
  return 0;
}
