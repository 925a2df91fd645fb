#include "native/songloom/termination.h"

#include <unistd.h>

#include <csignal>

#include <asio/co_spawn.hpp>

#include "native/songloom/line_queue.h"
#include "native/songloom/player.h"
#include "native/songloom/request_loop.h"
#include "native/songloom/request_text.h"

namespace kestrune::songloom {

Termination::Termination(RunLoop& loop)
    : signals_(loop, {SIGTERM}, [this](int) { onSignal(); }) {}

void Termination::onSignal() {
  if (player_ != nullptr) player_->music.stop();
  // Not exit(): the reader and the platform's threads are still running,
  // and static destructors must not run under them.
  ::_exit(0);
}

int runSongloom(RunLoop& loop, platform::Music& music, Termination& termination) {
  LineQueue lines(loop.context());
  // Replacing invalid bytes never shortens a line and only one carriage
  // return is removed, so a raw line longer than this is refused anyway.
  lines.startReading(STDIN_FILENO, kMaxRequestBytes + 1);
  // Made before the first line is taken; lines that come earlier wait.
  Player player(music, loop.context().get_executor());
  termination.setPlayer(&player);
  asio::co_spawn(loop.context(), serveRequests(player, lines),
                 [&loop](std::exception_ptr) { loop.stop(); });
  loop.run();
  termination.setPlayer(nullptr);
  return 0;
}

}  // namespace kestrune::songloom
