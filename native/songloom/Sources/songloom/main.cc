// songloom: the Apple Music service the host keeps as a child process.
#include <csignal>
#include <exception>

#include "kestrune/platform/backend.h"
#include "kestrune/platform/music.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/run_loop.h"
#include "kestrune/support/standard_streams.h"
#include "native/songloom/Sources/songloom/songloom_program.h"

namespace {

// The program's first code, before main and before the initialisers of the
// libraries it loads (only a sanitizer's runtime comes earlier): a SIGTERM
// that comes while they run ends songloom with status 0 too.
void handleSigtermFirst(int, char**, char**) { kestrune::songloom::endAtOnceOnSigterm(); }

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const kHandleSigtermFirst)(int, char**, char**) = handleSigtermFirst;

int main() {
  kestrune::openClosedStandardStreams();
  std::signal(SIGPIPE, SIG_IGN);
  kestrune::RunLoop loop;
  // Takes SIGTERM over before anything that can take time.
  kestrune::songloom::Termination termination(loop);
  kestrune::platform::RunLoopDispatcher mainThread(loop);
  std::unique_ptr<kestrune::platform::Music> music;
  std::unique_ptr<kestrune::platform::Backend> backend;
  std::unique_ptr<kestrune::platform::Workspace> workspace;
  try {
    backend = kestrune::platform::openBackend(&mainThread);
    music = kestrune::platform::createMusic(*backend);
    // The workspace, for opening the Music app.
    workspace = kestrune::platform::createWorkspace(*backend);
  } catch (const kestrune::platform::PlatformError& error) {
    return kestrune::platform::reportPlatformFailure(error);
  } catch (const std::exception& error) {
    // Whatever else keeps the music area from opening ends songloom as a
    // platform failure too.
    return kestrune::platform::reportPlatformFailure(
        kestrune::platform::PlatformError(error.what()));
  }
  return kestrune::songloom::runSongloom(loop, *music, workspace.get(), termination);
}
