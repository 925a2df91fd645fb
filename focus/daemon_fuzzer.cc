// Feeds arbitrary bytes to the daemon's reader and request handler and checks
// that every line that comes out is one JSON object of the protocol's shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "focus/daemon_protocol.h"

namespace {

using kestrune::Json;
using kestrune::LineOptions;
using kestrune::LineSplitter;
using namespace kestrune::glintscope;

class StubCommands : public DaemonCommands {
 public:
  Json focusedElementInfo() override {
    return Json{{"text", "x"}, {"isEditable", true}, {"frameX", 1.5}};
  }
  Json inputMapFocused() override { return Json{{"success", true}, {"display", std::nan("")}}; }
  Json windowAtPoint(const WindowRequest& r) override {
    return Json{{"found", true}, {"x", r.x}, {"y", r.y}, {"pid", r.excludePid.value_or(0)}};
  }
  Json inputMap() override { return Json{{"success", true}, {"inputs", Json::array()}}; }
  Json focusInputElement(const FocusRequest& r) override {
    Json result{{"focused", false}, {"reason", "missing-pid"}};
    if (r.x) result["x"] = *r.x;  // may be infinite: then no line at all
    return result;
  }
};

void check(const std::string& line) {
  if (line.find('\n') != std::string::npos) std::abort();
  auto parsed = kestrune::parseJsonObject(line);
  if (!parsed.value) std::abort();
  const Json& reply = *parsed.value;
  bool hasId = reply.contains("id") && reply["id"].is_string();
  bool isError = reply.contains("error");
  if (!hasId && !(isError && reply.size() == 1)) std::abort();
  if (hasId && !isError && !reply.contains("result")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StubCommands commands;
  std::vector<std::string> out;
  DaemonProtocol protocol(commands, ProtocolIo{[](std::function<void()> work) { work(); },
                                               [&out](std::string line) { out.push_back(line); }});
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The whole input as one request, and as a stream of lines.
  protocol.handleLine(bytes);
  LineOptions options = daemonLineOptions();
  options.maxLineBytes = 4096;
  LineSplitter input(
      options, [&protocol](std::string line) { protocol.handleLine(line); },
      [&protocol] { protocol.handleOverlongLine(); });
  input.feed(bytes);
  input.finish();
  for (const auto& line : out) check(line);
  return 0;
}
