// Requests to the music web API. Stateless: each call builds one request
// under the API's version-1 root, sends it through the platform's data
// request (which authorises it) and checks the status.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "kestrune/platform/music.h"
#include "kestrune/support/json.h"

namespace kestrune::songloom {

using WebApiQuery = std::map<std::string, std::string>;

// The full request address: `root` + `path` + the query, each name and value
// percent-encoded as a query component ("include[library-songs]" is one name),
// except that a value keeps its commas ("ids[songs]=1,2").
std::string webApiUrl(const std::string& root, const std::string& path, const WebApiQuery& query);

// {"http_status": status, "response": parsed body ({} when empty)}.
// Throws PlayerError api_error for a status outside 200..299 the platform
// returned, the platform's errors unchanged (DataRequestError for 401, 404,
// ...), and a JSON error (std::runtime_error) for a non-JSON 2xx body.
// `path` is relative to the root, without a leading "/", already encoded.
asio::awaitable<Json> api(platform::Music& music, std::string path, std::string method,
                          WebApiQuery query, std::optional<Json> body);

// GET without a body; the "response" when it is an object, else {}.
asio::awaitable<Json> webPayload(platform::Music& music, std::string path, WebApiQuery query);

}  // namespace kestrune::songloom
