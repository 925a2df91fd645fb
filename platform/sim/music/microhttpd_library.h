// The libmicrohttpd calls the simulated music service makes, loaded on first
// use (see loaded_library.h).
#pragma once

#include <microhttpd.h>

namespace kestrune::sim {

struct MicrohttpdLibrary {
  decltype(&::MHD_start_daemon) startDaemon;
  decltype(&::MHD_stop_daemon) stopDaemon;
  decltype(&::MHD_get_daemon_info) getDaemonInfo;
  decltype(&::MHD_get_connection_values) getConnectionValues;
  decltype(&::MHD_create_response_from_buffer) createResponseFromBuffer;
  decltype(&::MHD_create_response_from_callback) createResponseFromCallback;
  decltype(&::MHD_add_response_header) addResponseHeader;
  decltype(&::MHD_queue_response) queueResponse;
  decltype(&::MHD_destroy_response) destroyResponse;
};

// Loads libmicrohttpd the first time; throws platform::PlatformError when it
// cannot be loaded (a later call tries again).
const MicrohttpdLibrary& microhttpdLibrary();

}  // namespace kestrune::sim
