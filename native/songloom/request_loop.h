// The request loop: one line in, one reply line out, strictly in order.
#pragma once

#include <asio/awaitable.hpp>

#include "kestrune/support/json.h"
#include "native/songloom/line_queue.h"
#include "native/songloom/player.h"

namespace kestrune::songloom {

// The reply object for one line: "id" (for a well-formed request), "success",
// and "result" or "code" and "error".
asio::awaitable<Json> handleLine(Player& player, QueuedLine line);

// The reply as one compact line. A reply that cannot be encoded (a value
// JSON cannot hold) is replaced by a failure reply that keeps the "id", so
// the host still gets one line for its request.
std::string encodeReply(const Json& reply);

// Writes the reply line to standard output; false when the write failed.
bool writeReply(const Json& reply, int fd = 1);

// Answers every line until the queue is closed and empty, then stops
// playback. The player lives outside this coroutine's frame, so nothing that
// happens to the frame can leave a dangling player behind.
asio::awaitable<void> serveRequests(Player& player, LineQueue& lines);

}  // namespace kestrune::songloom
