#include "platform/sim/music/microhttpd_library.h"

#include "platform/sim/music/loaded_library.h"

namespace kestrune::sim {

namespace {

void bindMicrohttpd(const LoadedLibrary& library, MicrohttpdLibrary& mhd) {
  library.bind(mhd.startDaemon, "MHD_start_daemon");
  library.bind(mhd.stopDaemon, "MHD_stop_daemon");
  library.bind(mhd.getDaemonInfo, "MHD_get_daemon_info");
  library.bind(mhd.getConnectionValues, "MHD_get_connection_values");
  library.bind(mhd.createResponseFromBuffer, "MHD_create_response_from_buffer");
  library.bind(mhd.createResponseFromCallback, "MHD_create_response_from_callback");
  library.bind(mhd.addResponseHeader, "MHD_add_response_header");
  library.bind(mhd.queueResponse, "MHD_queue_response");
  library.bind(mhd.destroyResponse, "MHD_destroy_response");
}

}  // namespace

const MicrohttpdLibrary& microhttpdLibrary() {
  return loadOnce(KESTRUNE_MICROHTTPD_SONAME, &bindMicrohttpd);
}

}  // namespace kestrune::sim
