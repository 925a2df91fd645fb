// panescribe's standard-input loop: every non-blank line is one request,
// answered before the next is handled; end of input ends the program.
#pragma once

#include <string_view>

#include <unistd.h>

#include "kestrune/support/line_server.h"
#include "kestrune/support/run_loop.h"
#include "windowtext/panescribe.h"

namespace kestrune::panescribe {

// How panescribe splits its input: a last line without a line feed is still
// a request, a line of white space alone (however long) gets no reply, and a
// longer line than kMaxRequestLineBytes is answered as malformed without
// being kept in memory.
LineOptions requestLineOptions();

// Trims the line and answers it; a blank line gets no reply.
void serveLine(std::string_view line, Desktop desktop, LineServer& stdio);

// Reads requests from inFd until end of input; returns the exit status.
int runPanescribe(RunLoop& loop, Desktop desktop, int inFd = STDIN_FILENO,
                  int outFd = STDOUT_FILENO);

}  // namespace kestrune::panescribe
