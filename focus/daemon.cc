#include "daemon.h"

namespace kestrune::glintscope {

int runDaemon(platform::Platform& platform, RunLoop& loop) { return 0; }

}  // namespace kestrune::glintscope
