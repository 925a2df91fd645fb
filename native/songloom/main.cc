// songloom: the Apple Music service the host keeps as a child process.
#include <csignal>
#include <cstdio>
#include <exception>

#include "kestrune/platform/music.h"
#include "kestrune/platform/platform.h"
#include "kestrune/support/run_loop.h"
#include "native/songloom/termination.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  kestrune::RunLoop loop;
  kestrune::songloom::Termination termination(loop);
  std::unique_ptr<kestrune::platform::Music> music;
  try {
    music = kestrune::platform::createMusic();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-sim: %s\n", e.what());
    return 70;
  }
  // The workspace, for opening the Music app.
  auto desktop = kestrune::platform::createPlatform(&loop, kestrune::platform::kDesktopAreas);
  return kestrune::songloom::runSongloom(loop, *music, desktop->workspace.get(), termination);
}
