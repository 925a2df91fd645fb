// The one error value of songloom's own operations, and the mapping of every
// error that ends a request onto the reply's "code" and "error".
#pragma once

#include <exception>
#include <string>

#include "kestrune/support/json.h"

namespace kestrune::songloom {

// Thrown by value; carries nothing but the host-facing code and sentence.
struct PlayerError {
  std::string code;
  std::string message;
};

// Raised by the request loop and by the argument readers.
PlayerError invalidRequest();

// Sets "success" false and "code"/"error" on `reply` for `error`; keys already
// there ("id") stay. Platform text never reaches the reply. Never throws.
void replyForError(std::exception_ptr error, Json& reply) noexcept;

}  // namespace kestrune::songloom
