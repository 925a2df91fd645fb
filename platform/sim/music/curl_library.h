// The libcurl calls the web client makes, loaded on first use (see
// loaded_library.h).
#pragma once

#include <curl/curl.h>

namespace kestrune::sim {

struct CurlLibrary {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_reset) easyReset;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&(::curl_easy_setopt)) easySetopt;
  decltype(&(::curl_easy_getinfo)) easyGetinfo;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
  decltype(&::curl_multi_init) multiInit;
  decltype(&::curl_multi_cleanup) multiCleanup;
  decltype(&(::curl_multi_setopt)) multiSetopt;
  decltype(&::curl_multi_assign) multiAssign;
  decltype(&::curl_multi_add_handle) multiAddHandle;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle;
  decltype(&::curl_multi_socket_action) multiSocketAction;
  decltype(&::curl_multi_info_read) multiInfoRead;
};

// Loads libcurl and runs its global set-up the first time; throws
// platform::PlatformError when it cannot be loaded (a later call tries
// again).
const CurlLibrary& curlLibrary();

}  // namespace kestrune::sim
