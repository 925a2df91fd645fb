#include "platform/sim/music/curl_library.h"

#include "platform/sim/music/loaded_library.h"

namespace kestrune::sim {

namespace {

void bindCurl(const LoadedLibrary& library, CurlLibrary& curl) {
  library.bind(curl.globalInit, "curl_global_init");
  library.bind(curl.easyInit, "curl_easy_init");
  library.bind(curl.easyReset, "curl_easy_reset");
  library.bind(curl.easyCleanup, "curl_easy_cleanup");
  library.bind(curl.easySetopt, "curl_easy_setopt");
  library.bind(curl.easyGetinfo, "curl_easy_getinfo");
  library.bind(curl.easyStrerror, "curl_easy_strerror");
  library.bind(curl.slistAppend, "curl_slist_append");
  library.bind(curl.slistFreeAll, "curl_slist_free_all");
  library.bind(curl.multiInit, "curl_multi_init");
  library.bind(curl.multiCleanup, "curl_multi_cleanup");
  library.bind(curl.multiSetopt, "curl_multi_setopt");
  library.bind(curl.multiAssign, "curl_multi_assign");
  library.bind(curl.multiAddHandle, "curl_multi_add_handle");
  library.bind(curl.multiRemoveHandle, "curl_multi_remove_handle");
  library.bind(curl.multiSocketAction, "curl_multi_socket_action");
  library.bind(curl.multiInfoRead, "curl_multi_info_read");
  curl.globalInit(CURL_GLOBAL_DEFAULT);
}

}  // namespace

const CurlLibrary& curlLibrary() { return loadOnce(KESTRUNE_CURL_SONAME, &bindCurl); }

}  // namespace kestrune::sim
