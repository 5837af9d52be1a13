#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "fuzz/support/lzma_alone.h"

namespace {

// Hands a body to process_body as a finished 200 reply would. The server
// is never contacted: transfers are only queued until update runs.
class BodyRetriever : public LighttpdRetriever {
 public:
  BodyRetriever() {
    Limits limits;
    limits.rounds = 1;
    limits.max_inflated = 4u << 20;
    set_limits(limits);
  }

  void feed(int32_t id, bool version_query, const uint8_t* body, size_t size) {
    if (version_query) {
      query_version(id);
    } else {
      request(id, 3, 0, 0);
    }
    DownloadRecord* record = find_download(id);
    if (!record) std::abort();
    record->body.append_bytes(body, size);
    record->done = true;
    record->http_status = 200;
    const bool delivered = process_body(*record);
    const int32_t status = find_request(id) ? find_request(id)->status : STATUS_INVALID;
    if (delivered) {
      if (status != STATUS_DONE) std::abort();
      std::unique_ptr<Resource> resource = take(id);
      if (!resource || resource->get_id() != id) std::abort();
      if (!version_query && resource->get_version() != 3) std::abort();
    } else if (status != STATUS_ERROR || find_download(id)) {
      // One server and one round: a rejected body ends the request.
      std::abort();
    }
    cancel(id);
  }
};

}  // namespace

// Input: a flag byte, then a body as a resource server sends it (LZMA of a
// resource's raw data form). Flag bit 0: the rest is compressed first, so
// the raw data form itself is fuzzed; bit 1: the request is a version
// query; bit 2: the id is 0 (the resource list).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GlobalVars vars;
  static bool configured = [] {
    vars.set_str_var("sv_retriever_host", "127.0.0.1:9");
    return true;
  }();
  (void)configured;
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t flags = data[0];
  static BodyRetriever retriever;
  const int32_t id = (flags & 4) ? 0 : 5;
  if (flags & 1) {
    const std::vector<uint8_t> body = lzma_alone(data + 1, size - 1);
    retriever.feed(id, flags & 2, body.data(), body.size());
  } else {
    retriever.feed(id, flags & 2, data + 1, size - 1);
  }
  return 0;
}
