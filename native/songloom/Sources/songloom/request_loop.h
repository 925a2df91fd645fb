// The request loop: one line in, one reply line out, strictly in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "kestrune/support/json.h"
#include "kestrune/support/line_server.h"
#include "native/songloom/Sources/songloom/player.h"

namespace kestrune::songloom {

// One request line as the request loop sees it.
struct QueuedLine {
  std::string text;       // decoded, terminator removed
  bool overlong = false;  // longer than any request can be; text is empty
};

// What a well-formed request line holds.
struct Request {
  std::string id;
  std::string command;
  Json args;  // an empty object unless the line's "args" is an object
};

// The request in a line's text: a JSON object, nested no deeper than any
// JSON the programs read, with a string "id" and a string "command" (where
// a name repeats, the last member counts). Nothing for any other text.
std::optional<Request> readRequest(std::string_view text);

// The next line from a server started with startOnLoop, decoded; nothing
// once input has ended and every line was taken.
asio::awaitable<std::optional<QueuedLine>> nextLine(LineServer& server);

// The reply object for one line: "id" (for a well-formed request), "success",
// and "result" or "code" and "error".
asio::awaitable<Json> handleLine(Player& player, QueuedLine line);

// The reply as one compact line. A reply that cannot be encoded (a value
// JSON cannot hold) is replaced by a failure reply that keeps the "id", so
// the host still gets one line for its request.
std::string encodeReply(const Json& reply);

// Answers every line until input has ended and every line was answered, then
// stops playback. Replies leave through the server's output queue. The
// player lives outside this coroutine's frame, so nothing that happens to
// the frame can leave a dangling player behind. `handling` is true from
// taking a line until its reply is written.
asio::awaitable<void> serveRequests(Player& player, LineServer& lines, bool& handling);

}  // namespace kestrune::songloom
