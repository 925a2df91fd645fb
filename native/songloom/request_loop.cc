#include "native/songloom/request_loop.h"

#include <memory>

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include "kestrune/support/json_line.h"
#include "native/songloom/player_error.h"
#include "native/songloom/request_text.h"

namespace kestrune::songloom {

namespace {

struct Request {
  std::string id;
  std::string command;
  Json args;
};

Request parseRequest(const QueuedLine& line) {
  if (line.overlong || line.text.size() >= kMaxRequestBytes) throw invalidRequest();
  JsonParseResult parsed = parseJson(line.text);
  if (!parsed.value || !parsed.value->is_object()) throw invalidRequest();
  Json& object = *parsed.value;
  auto id = object.find("id");
  if (id == object.end() || !id->is_string()) throw invalidRequest();
  auto command = object.find("command");
  if (command == object.end() || !command->is_string()) throw invalidRequest();
  auto args = object.find("args");
  return Request{std::move(id->get_ref<std::string&>()),
                 std::move(command->get_ref<std::string&>()),
                 args != object.end() && args->is_object() ? std::move(*args) : Json::object()};
}

}  // namespace

asio::awaitable<Json> handleLine(Player& player, QueuedLine line) {
  Json reply = Json::object();
  // Room for every key a reply can have, so building it allocates once.
  reply.get_ref<Json::object_t&>().reserve(4);
  std::exception_ptr failure;
  try {
    Request request = parseRequest(line);
    reply["id"] = request.id;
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
  co_return QueuedLine{requestText(taken->text), false};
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
