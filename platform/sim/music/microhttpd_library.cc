#include "platform/sim/music/microhttpd_library.h"

#include "platform/sim/music/loaded_library.h"

namespace kestrune::sim {

namespace {

MicrohttpdLibrary load() {
  static const LoadedLibrary kLibrary(KESTRUNE_MICROHTTPD_SONAME);
  MicrohttpdLibrary mhd{};
  kLibrary.bind(mhd.startDaemon, "MHD_start_daemon");
  kLibrary.bind(mhd.stopDaemon, "MHD_stop_daemon");
  kLibrary.bind(mhd.getDaemonInfo, "MHD_get_daemon_info");
  kLibrary.bind(mhd.getConnectionValues, "MHD_get_connection_values");
  kLibrary.bind(mhd.createResponseFromBuffer, "MHD_create_response_from_buffer");
  kLibrary.bind(mhd.createResponseFromCallback, "MHD_create_response_from_callback");
  kLibrary.bind(mhd.addResponseHeader, "MHD_add_response_header");
  kLibrary.bind(mhd.queueResponse, "MHD_queue_response");
  kLibrary.bind(mhd.destroyResponse, "MHD_destroy_response");
  return mhd;
}

}  // namespace

const MicrohttpdLibrary& microhttpdLibrary() {
  static const MicrohttpdLibrary kMhd = load();
  return kMhd;
}

}  // namespace kestrune::sim
