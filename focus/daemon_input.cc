#include "daemon_input.h"

#include <cerrno>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kestrune::glintscope {

DaemonInput::DaemonInput(std::size_t maxLineBytes, std::function<void(std::string)> onLine,
                         std::function<void()> onOverlong)
    : splitter_(LineOptions{.takeUnterminatedLastLine = false, .maxLineBytes = maxLineBytes},
                [onLine = std::move(onLine)](std::string line) {
                  if (!line.empty()) onLine(std::move(line));
                },
                std::move(onOverlong)) {}

void DaemonInput::consumeInput(std::string_view bytes) { splitter_.feed(bytes); }

void startInputReader(RunLoop& loop, int fd, std::size_t maxLineBytes,
                      std::function<void(std::string)> handleLine,
                      std::function<void()> onOverlong, std::function<void()> onEnd) {
  auto lineHandler = std::make_shared<std::function<void(std::string)>>(std::move(handleLine));
  auto overlongHandler = std::make_shared<std::function<void()>>(std::move(onOverlong));
  std::thread([&loop, fd, maxLineBytes, lineHandler, overlongHandler, onEnd = std::move(onEnd)] {
    DaemonInput input(
        maxLineBytes,
        [&loop, lineHandler](std::string line) {
          loop.post([lineHandler, line = std::move(line)] { (*lineHandler)(line); });
        },
        [&loop, overlongHandler] { loop.post([overlongHandler] { (*overlongHandler)(); }); });
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      input.consumeInput(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    onEnd();
  }).detach();
}

}  // namespace kestrune::glintscope
