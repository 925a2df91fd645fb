#include "platform/sim/music/curl_library.h"

#include "platform/sim/music/loaded_library.h"

namespace kestrune::sim {

namespace {

CurlLibrary load() {
  static const LoadedLibrary kLibrary(KESTRUNE_CURL_SONAME);
  CurlLibrary curl{};
  kLibrary.bind(curl.globalInit, "curl_global_init");
  kLibrary.bind(curl.easyInit, "curl_easy_init");
  kLibrary.bind(curl.easyReset, "curl_easy_reset");
  kLibrary.bind(curl.easyCleanup, "curl_easy_cleanup");
  kLibrary.bind(curl.easySetopt, "curl_easy_setopt");
  kLibrary.bind(curl.easyGetinfo, "curl_easy_getinfo");
  kLibrary.bind(curl.easyStrerror, "curl_easy_strerror");
  kLibrary.bind(curl.slistAppend, "curl_slist_append");
  kLibrary.bind(curl.slistFreeAll, "curl_slist_free_all");
  kLibrary.bind(curl.multiInit, "curl_multi_init");
  kLibrary.bind(curl.multiCleanup, "curl_multi_cleanup");
  kLibrary.bind(curl.multiSetopt, "curl_multi_setopt");
  kLibrary.bind(curl.multiAssign, "curl_multi_assign");
  kLibrary.bind(curl.multiAddHandle, "curl_multi_add_handle");
  kLibrary.bind(curl.multiRemoveHandle, "curl_multi_remove_handle");
  kLibrary.bind(curl.multiSocketAction, "curl_multi_socket_action");
  kLibrary.bind(curl.multiInfoRead, "curl_multi_info_read");
  curl.globalInit(CURL_GLOBAL_DEFAULT);
  return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  static const CurlLibrary kCurl = load();
  return kCurl;
}

}  // namespace kestrune::sim
