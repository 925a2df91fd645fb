// panescribe's standard-input loop: every non-blank line is one request,
// answered before the next is handled; end of input ends the program.
#pragma once

#include <cstddef>
#include <string_view>

#include <unistd.h>

#include "kestrune/support/run_loop.h"
#include "windowtext/panescribe.h"

namespace kestrune::panescribe {

// Requests are a few hundred bytes; a line beyond this is answered as
// malformed without being kept in memory.
inline constexpr std::size_t kMaxRequestLineBytes = 1 << 20;

// Trims the line and answers it; a blank line gets no reply.
void serveLine(std::string_view line, Desktop desktop, int outFd = STDOUT_FILENO);

// Reads requests from inFd until end of input; returns the exit status.
int runPanescribe(RunLoop& loop, Desktop desktop, int inFd = STDIN_FILENO,
                  int outFd = STDOUT_FILENO);

}  // namespace kestrune::panescribe
