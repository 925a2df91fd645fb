#include "windowtext/server.h"

#include "windowtext/graphemes.h"
#include "kestrune/support/request_lines.h"
#include "windowtext/protocol.h"

namespace kestrune::panescribe {

void serveLine(std::string_view line, Desktop desktop, int outFd) {
  std::string_view trimmed = trimWhitespace(line);
  if (trimmed.empty()) return;
  sendResponse(handleLine(trimmed, desktop), outFd);
}

int runPanescribe(RunLoop& loop, Desktop desktop, int inFd, int outFd) {
  LineOptions options;
  options.takeUnterminatedLastLine = true;
  options.maxLineBytes = kMaxRequestLineBytes;
  RequestLineHandlers handlers;
  handlers.onLine = [desktop, outFd](std::string line) { serveLine(line, desktop, outFd); };
  handlers.onOverlong = [outFd] { sendResponse(parseFailure(), outFd); };
  handlers.onEnd = [&loop] { loop.stop(); };
  readRequestLines(loop, options, std::move(handlers), inFd);
  loop.run();
  return 0;
}

}  // namespace kestrune::panescribe
