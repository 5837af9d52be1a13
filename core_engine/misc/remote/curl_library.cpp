#include "core_engine/misc/remote/curl_library.h"

#include <curl/curl.h>

#include <mutex>

void init_curl_library() {
  static std::once_flag once;
  // Modern OpenSSL loads its algorithm tables by itself on first use.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
