// The program around songloom's logic: its SIGTERM handling and the run
// that serves standard input (main builds the platform and calls it).
//
// SIGTERM ends songloom at once with status 0, after stopping playback: also
// while a request waits (on the network, on a dialog the user never
// answers), and without a reply for that request. Its handling comes first,
// before anything that takes time: endAtOnceOnSigterm runs before main and
// before every library's initialisers, and holds until Termination, on the
// run loop, takes over; Termination hands back to it when it goes, so no
// SIGTERM from the program's first code to its last ends it another way.
#pragma once

#include <optional>

#include "kestrune/platform/music.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/line_server.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::songloom {

class Player;

// Before anything exists to stop or finish: SIGTERM ends the process with
// status 0 at once (and is no longer blocked, should the host have left it
// so). Async-signal-safe, for a start-up hook.
void endAtOnceOnSigterm();

class Termination {
 public:
  explicit Termination(RunLoop& loop);
  ~Termination();
  Termination(const Termination&) = delete;
  Termination& operator=(const Termination&) = delete;
  // The player to stop, or null.
  void setPlayer(Player* player) { player_ = player; }
  // The replies, whose line being written is finished before the end (the
  // rest is dropped), or null.
  void setOutput(LineServer* output) { output_ = output; }

 private:
  void onSignal();

  Player* player_ = nullptr;
  LineServer* output_ = nullptr;
  std::optional<SignalSource> signals_;
};

// The whole program once the platform is built: reads standard input, serves
// it, and returns the exit status at end of input. `workspace` opens the
// Music app (may be null).
int runSongloom(RunLoop& loop, platform::Music& music, platform::Workspace* workspace,
                Termination& termination);

}  // namespace kestrune::songloom
