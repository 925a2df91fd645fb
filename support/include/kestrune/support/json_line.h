// Output of one line at a time: each line is handed to the kernel whole with
// one lock held, so lines from several threads never interleave and the host
// sees each one as soon as it is written (no user-space buffering). A
// non-blocking descriptor whose pipe is full is waited for.
#pragma once

#include <string_view>

#include <unistd.h>

#include "kestrune/support/json.h"

namespace kestrune {

// Writes text followed by "\n". False when the descriptor refused the write.
bool writeLine(std::string_view text, int fd = STDOUT_FILENO);

// Writes one compact JSON object and "\n". False (nothing written) when the
// value cannot be encoded, e.g. it holds a non-finite number.
bool writeJsonLine(const Json& value, int fd = STDOUT_FILENO);

}  // namespace kestrune
