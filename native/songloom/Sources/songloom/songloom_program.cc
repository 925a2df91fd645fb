#include "native/songloom/Sources/songloom/songloom_program.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <asio/co_spawn.hpp>

#include "kestrune/support/line_server.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/request_loop.h"
#include "native/songloom/Sources/songloom/request_text.h"

namespace kestrune::songloom {

namespace {

void endAtOnce(int) { ::_exit(0); }

}  // namespace

void endAtOnceOnSigterm() {
  struct sigaction action {};
  action.sa_handler = endAtOnce;
  sigfillset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

Termination::Termination(RunLoop& loop) {
  signals_.emplace(loop, std::initializer_list<int>{SIGTERM}, [this](int) { onSignal(); });
}

// The signal source gives SIGTERM its default action back as it goes; the
// rest of the process (its exit) keeps the plain handler instead.
Termination::~Termination() {
  signals_.reset();
  endAtOnceOnSigterm();
}

void Termination::onSignal() {
  if (player_ != nullptr) player_->music.stop();
  if (output_ != nullptr) output_->finishOutput();
  // Not exit(): the platform's threads are still running, and static
  // destructors must not run under them.
  ::_exit(0);
}

namespace {

// Runs the loop, but while a request is being handled keeps polling for a
// short while after each piece of work before it blocks: the reply of a web
// request usually arrives within that window, and picking it up without a
// wake-up of a sleeping thread saves most of a round trip. Otherwise the loop
// goes straight to the call that blocks (it runs whatever is ready first), so
// once a reply is written the thread sleeps at once, without polling first,
// and the host, woken by the reply, does not wait for this thread to give up
// its processor.
void runStayingAwake(asio::io_context& context, const bool& handling) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kAwake = std::chrono::microseconds(250);
  auto lastWork = Clock::now();
  while (!context.stopped()) {
    if (handling && context.poll() > 0) {
      lastWork = Clock::now();
    } else if (handling && Clock::now() - lastWork < kAwake) {
      std::this_thread::yield();
    } else if (context.run_one() > 0) {
      lastWork = Clock::now();
    }
  }
}

}  // namespace

int runSongloom(RunLoop& loop, platform::Music& music, platform::Workspace* workspace,
                Termination& termination) {
  LineServerOptions options;
  // Replacing invalid bytes never shortens a line and only one carriage
  // return is removed, so a raw line longer than this is refused anyway.
  options.lines = LineOptions{
      .takeUnterminatedLastLine = true, .maxLineBytes = kMaxRequestBytes + 1, .isBlank = nullptr};
  LineServer lines(loop, std::move(options));
  lines.startOnLoop();
  // Made before the first line is taken; lines that come earlier wait.
  Player player(music, loop.context().get_executor());
  player.workspace = workspace;
  termination.setPlayer(&player);
  termination.setOutput(&lines);
  bool handling = false;
  // The process ends once the last reply has left; until then the loop
  // keeps serving SIGTERM, however long the host takes to read.
  asio::co_spawn(
      loop.context(), serveRequests(player, lines, handling),
      [&loop, &lines](std::exception_ptr) { lines.whenWritten([&loop] { loop.stop(); }); });
  runStayingAwake(loop.context(), handling);
  termination.setPlayer(nullptr);
  termination.setOutput(nullptr);
  return 0;
}

}  // namespace kestrune::songloom
