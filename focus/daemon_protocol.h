// The daemon's request protocol: one JSON object per line in, one reply per
// well-formed request out, matched by "id". Routing lives here, apart from the
// platform, so that it can be driven by tests and the fuzzer with any set of
// commands behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/support/json.h"
#include "kestrune/support/request_lines.h"

namespace kestrune::glintscope {

// How the daemon splits its input: a last line without a line feed is never
// handled, an empty line gets no reply (a line of spaces does: it is
// malformed), and a line longer than kMaxRequestLineBytes is refused with
// "invalid-command" without being kept.
LineOptions daemonLineOptions();

struct FocusRequest {
  std::optional<std::int32_t> pid;
  std::optional<double> x;
  std::optional<double> y;
};

struct WindowRequest {
  std::optional<std::int32_t> excludePid;
  double x = 0.0;
  double y = 0.0;
};

// The work behind each routed command. Each returns the command's own keys as
// one JSON object; the protocol adds "id" and "result".
class DaemonCommands {
 public:
  virtual ~DaemonCommands() = default;
  // Main queue.
  virtual Json focusedElementInfo() = 0;
  virtual Json inputMapFocused() = 0;
  virtual Json windowAtPoint(const WindowRequest& request) = 0;
  // Work queue; may run on several threads at once.
  virtual Json inputMap() = 0;
  virtual Json focusInputElement(const FocusRequest& request) = 0;
};

struct ProtocolIo {
  // Runs work on the concurrent work queue.
  std::function<void(std::function<void()>)> runOnWorkQueue;
  // Hands one encoded line (without "\n") to the serial output queue.
  std::function<void(std::string)> writeLine;
};

class DaemonProtocol {
 public:
  DaemonProtocol(DaemonCommands& commands, ProtocolIo io);

  // One request line, without its line feed. Called on the main queue.
  void handleLine(std::string_view line);
  // A line that was too long to keep: refused like any malformed request.
  void handleOverlongLine();
  // Any JSON object (events included), written whole; nothing when it cannot
  // be encoded.
  void writeJsonLine(const Json& object);

 private:
  void route(const std::string& id, const std::string& command, const Json& request);
  // Record replies: a record that cannot be encoded leaves "id" and "result".
  void writeRecordReply(const std::string& id, const Json& record);
  // Map replies: a map that cannot be encoded gives no line.
  void writeMapReply(const std::string& id, const Json& map);

  DaemonCommands& commands_;
  ProtocolIo io_;
};

// Argument readers, shared with the tests.
// A JSON number with an integral value in the signed 32-bit range; anything
// else (absent, null, string, boolean, fraction, out of range) is absent.
std::optional<std::int32_t> int32Argument(const Json& request, std::string_view key);
// A JSON number (booleans are not numbers here).
std::optional<double> numberArgument(const Json& request, std::string_view key);

// base ("id", "result") merged over the record's keys.
Json mergeReply(const Json& base, const Json& record);

}  // namespace kestrune::glintscope
