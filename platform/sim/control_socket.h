// The Unix-domain socket a stand-in's control channel listens on: tests
// connect to it and send one JSON change per line.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::sim {

// A listening socket at `path` (an old file there is replaced), or -1 when
// the path is too long for a socket address or the socket cannot be made.
int listenAtPath(const std::string& path, int backlog);

// Sends all of `data`, retrying when interrupted; gives up quietly when the
// peer has gone, since a test that hung up wants no answer.
void sendAll(int fd, std::string_view data);

}  // namespace kestrune::sim
