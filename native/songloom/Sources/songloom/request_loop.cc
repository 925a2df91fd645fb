#include "native/songloom/Sources/songloom/request_loop.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include "kestrune/support/json_line.h"
#include "native/songloom/Sources/songloom/player_error.h"
#include "native/songloom/Sources/songloom/request_text.h"

namespace kestrune::songloom {

namespace {

// Reads a request off the parser's events instead of building the whole
// object first: only "args" becomes a value; "id" and "command" are kept as
// they go by, and every other member is checked and dropped. Repeated keys
// end as they would in a parsed object (the last one counts), and the
// nesting limit is the parser's usual one.
class RequestReader final : public nlohmann::json_sax<Json> {
 public:
  std::optional<Request> read(std::string_view text) {
    // The parser ends its input at a NUL byte, which no JSON text holds.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (!Json::sax_parse(text.begin(), text.end(), this) || !id_ || !command_) return std::nullopt;
    return Request{std::move(*id_), std::move(*command_),
                   args_.is_object() ? std::move(args_) : Json::object()};
  }

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool binary(binary_t& v) override { return value(Json::binary(std::move(v))); }

  bool string(string_t& v) override {
    if (depth_ != 1) return value(std::move(v));
    if (member_ == Member::id) id_ = std::move(v);
    if (member_ == Member::command) command_ = std::move(v);
    if (member_ == Member::args) args_ = nullptr;  // not an object: no arguments
    return true;
  }

  bool key(string_t& k) override {
    if (depth_ == 1) {
      member_ = k == "id"        ? Member::id
                : k == "command" ? Member::command
                : k == "args"    ? Member::args
                                 : Member::other;
      // A later member of the same name replaces the earlier one ("args" is
      // replaced by whatever value comes next).
      if (member_ == Member::id) id_.reset();
      if (member_ == Member::command) command_.reset();
    } else if (!building_.empty()) {
      key_ = std::move(k);
    }
    return true;
  }

  bool start_object(std::size_t) override { return open(Json::value_t::object); }
  bool start_array(std::size_t) override { return open(Json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Member { other, id, command, args };

  template <typename Value>
  bool value(Value&& v) {
    if (!building_.empty() || (depth_ == 1 && member_ == Member::args))
      place(Json(std::forward<Value>(v)));
    return true;
  }

  // Inside "args" a value goes where the parser is, as in a parsed object; at
  // the top level only "args" keeps its value. Where it went, or null.
  Json* place(Json v) {
    if (building_.empty()) {
      if (depth_ != 1 || member_ != Member::args) return nullptr;
      args_ = std::move(v);
      return &args_;
    }
    Json& parent = *building_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  bool open(Json::value_t type) {
    if (depth_ >= kMaxJsonDepth) return false;
    if (depth_ == 0 && type != Json::value_t::object) return false;  // not a request
    if (depth_ > 0) {
      if (Json* made = place(Json(type))) building_.push_back(made);
    }
    ++depth_;
    return true;
  }

  // Every container closed inside "args" (and "args" itself) was opened into
  // it, and none outside it was.
  bool close() {
    if (!building_.empty()) building_.pop_back();
    --depth_;
    return true;
  }

  int depth_ = 0;
  Member member_ = Member::other;
  std::optional<std::string> id_;
  std::optional<std::string> command_;
  Json args_;
  std::vector<Json*> building_;  // the open containers inside "args"
  std::string key_;              // the member name inside the innermost open object
};

Request parseRequest(const QueuedLine& line) {
  if (line.overlong || line.text.size() >= kMaxRequestBytes) throw invalidRequest();
  std::optional<Request> request = readRequest(line.text);
  if (!request) throw invalidRequest();
  return std::move(*request);
}

}  // namespace

std::optional<Request> readRequest(std::string_view text) { return RequestReader().read(text); }

asio::awaitable<Json> handleLine(Player& player, QueuedLine line) {
  Json reply = Json::object();
  // Room for every key a reply can have, so building it allocates once.
  reply.get_ref<Json::object_t&>().reserve(4);
  std::exception_ptr failure;
  try {
    Request request = parseRequest(line);
    reply["id"] = std::move(request.id);
    Json result = co_await player.run(std::move(request.command), std::move(request.args));
    reply["success"] = true;
    reply["result"] = std::move(result);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    reply.erase("result");
    replyForError(failure, reply);
  }
  co_return reply;
}

std::string encodeReply(const Json& reply) {
  if (auto text = encodeJson(reply)) return *text;
  Json replacement = Json::object();
  if (auto id = reply.find("id"); id != reply.end() && id->is_string()) replacement["id"] = *id;
  replyForError(nullptr, replacement);
  return encodeJson(replacement).value_or(R"({"success":false})");
}

asio::awaitable<std::optional<QueuedLine>> nextLine(LineServer& server) {
  std::optional<TakenLine> taken =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<TakenLine>)>(
          [&server](auto handler) {
            // The server keeps copyable handlers; the coroutine's own is not.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            server.takeLine(
                [shared](std::optional<TakenLine> line) { (*shared)(std::move(line)); });
          },
          asio::use_awaitable);
  if (!taken) co_return std::nullopt;
  if (taken->overlong) co_return QueuedLine{"", true};
  toRequestText(taken->text);
  co_return QueuedLine{std::move(taken->text), false};
}

asio::awaitable<void> serveRequests(Player& player, LineServer& lines, bool& handling) {
  for (;;) {
    std::optional<QueuedLine> line = co_await nextLine(lines);
    if (!line) break;
    handling = true;
    Json reply = co_await handleLine(player, std::move(*line));
    lines.writeLine(encodeReply(reply));
    handling = false;
  }
  player.music.stop();
}

}  // namespace kestrune::songloom
