#include "focus/daemon_protocol.h"

#include <cmath>
#include <limits>
#include <utility>

#include "kestrune/support/line_server.h"

namespace kestrune::glintscope {
namespace {

Json baseReply(const std::string& id) {
  Json base = Json::object();
  base["id"] = id;
  base["result"] = "ok";
  return base;
}

Json errorReply(const std::string* id, const char* error) {
  Json reply = Json::object();
  if (id != nullptr) reply["id"] = *id;
  reply["error"] = error;
  return reply;
}

}  // namespace

LineOptions daemonLineOptions() {
  LineOptions options;
  options.takeUnterminatedLastLine = false;
  options.maxLineBytes = kMaxRequestLineBytes;
  options.isBlank = [](std::string_view piece) { return piece.empty(); };
  return options;
}

std::optional<std::int32_t> int32Argument(const Json& request, std::string_view key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_number()) return std::nullopt;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (it->is_number_integer()) {
    auto value = it->get<std::int64_t>();
    if (value < kMin || value > kMax) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  // 12.0 has an integer value; 12.5 and anything beyond the range do not.
  double value = it->get<double>();
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  if (value < kMin || value > kMax) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> numberArgument(const Json& request, std::string_view key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

Json mergeReply(const Json& base, const Json& record) {
  Json reply = base;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!reply.contains(it.key())) reply[it.key()] = it.value();
  }
  return reply;
}

DaemonProtocol::DaemonProtocol(DaemonCommands& commands, ProtocolIo io)
    : commands_(commands), io_(std::move(io)) {}

void DaemonProtocol::writeJsonLine(const Json& object) {
  auto encoded = encodeJson(object);
  if (encoded) io_.writeLine(std::move(*encoded));
}

void DaemonProtocol::handleOverlongLine() { writeJsonLine(errorReply(nullptr, "invalid-command")); }

void DaemonProtocol::handleLine(std::string_view line) {
  auto parsed = parseJsonObject(line);
  if (!parsed.value) {
    writeJsonLine(errorReply(nullptr, "invalid-command"));
    return;
  }
  const Json& request = *parsed.value;
  auto id = stringMember(request, "id");
  auto command = stringMember(request, "command");
  if (!id || !command) {
    writeJsonLine(errorReply(nullptr, "invalid-command"));
    return;
  }
  route(*id, *command, request);
}

void DaemonProtocol::route(const std::string& id, const std::string& command, const Json& request) {
  if (command == "ping") {
    Json reply = Json::object();
    reply["id"] = id;
    reply["result"] = "pong";
    writeJsonLine(reply);
  } else if (command == "focused-element-info") {
    writeRecordReply(id, commands_.focusedElementInfo());
  } else if (command == "input-map-focused") {
    writeRecordReply(id, commands_.inputMapFocused());
  } else if (command == "window-at-point") {
    WindowRequest args;
    args.excludePid = int32Argument(request, "excludePid");
    args.x = numberArgument(request, "x").value_or(0.0);
    args.y = numberArgument(request, "y").value_or(0.0);
    writeMapReply(id, commands_.windowAtPoint(args));
  } else if (command == "input-map" || command == "input-map-full") {
    io_.runOnWorkQueue([this, id] { writeRecordReply(id, commands_.inputMap()); });
  } else if (command == "focus-input-element") {
    FocusRequest args;
    args.pid = int32Argument(request, "pid");
    args.x = numberArgument(request, "x");
    args.y = numberArgument(request, "y");
    io_.runOnWorkQueue([this, id, args] { writeMapReply(id, commands_.focusInputElement(args)); });
  } else {
    writeJsonLine(errorReply(&id, "unknown-command"));
  }
}

void DaemonProtocol::writeRecordReply(const std::string& id, const Json& record) {
  Json base = baseReply(id);
  std::optional<std::string> encoded;
  if (record.is_object()) encoded = encodeJson(mergeReply(base, record));
  if (!encoded) encoded = encodeJson(base);
  if (encoded) io_.writeLine(std::move(*encoded));
}

void DaemonProtocol::writeMapReply(const std::string& id, const Json& map) {
  if (!map.is_object()) return;
  writeJsonLine(mergeReply(baseReply(id), map));
}

}  // namespace kestrune::glintscope
