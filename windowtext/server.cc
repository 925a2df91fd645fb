#include "windowtext/server.h"

#include <csignal>

#include "windowtext/graphemes.h"
#include "windowtext/protocol.h"

namespace kestrune::panescribe {

LineOptions requestLineOptions() {
  LineOptions options;
  options.takeUnterminatedLastLine = true;
  options.maxLineBytes = kMaxRequestLineBytes;
  options.isBlank = [](std::string_view piece) { return trimWhitespace(piece).empty(); };
  return options;
}

void serveLine(std::string_view line, Desktop desktop, LineServer& stdio) {
  std::string_view trimmed = trimWhitespace(line);
  if (trimmed.empty()) return;
  sendResponse(handleLine(trimmed, desktop), stdio);
}

int runPanescribe(RunLoop& loop, Desktop desktop, int inFd, int outFd) {
  LineServerOptions options;
  options.inputFd = inFd;
  options.outputFd = outFd;
  options.lines = requestLineOptions();
  LineServer stdio(loop, options);
  stdio.finishOutputBeforeSignal(SIGTERM);
  stdio.start({[desktop, &stdio](std::string line) { serveLine(line, desktop, stdio); },
               [&stdio] { sendResponse(parseFailure(), stdio); },
               [&loop, &stdio] { stdio.whenWritten([&loop] { loop.stop(); }); }});
  loop.run();
  return 0;
}

}  // namespace kestrune::panescribe
