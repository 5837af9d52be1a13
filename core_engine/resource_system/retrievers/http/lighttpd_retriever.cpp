/*
 * Turns a downloaded body into a finished resource: it inflates the body, checks its MD5 against
 * the resource list, parses it and hands it to the request. A failing step goes to fail_on_server,
 * which retries or ends the request, and only complete success touches the request's resource and
 * status here.
 */
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"

namespace {

const char* const kModule = "HTTPRetriever";
const char* const kSource = "core_engine/resource_system/retrievers/http/lighttpd_retriever";

std::string md5_of(const uint8_t* bytes, uint64_t size) {
  MD5 md5;
  // MD5 takes 32-bit lengths.
  constexpr uint64_t kChunk = 1u << 30;
  // A body of 2.5 GiB is fed as two full chunks and one half; an empty body skips the loop and
  // gets the digest of no data.
  for (uint64_t at = 0; at < size; at += kChunk) {
    md5.update(bytes + at, static_cast<uint32_t>(std::min(kChunk, size - at)));
  }
  md5.finalize();
  return std::string(md5.hex_digest().get());
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool LighttpdRetriever::process_body(DownloadRecord& record) {
  const int32_t id = record.id;
  // Stays usable after fail_on_server, whereas `record` does not, so every failure path returns at
  // once.
  Request& request = *record.request;
  request.progress = 100;

  auto resource = std::make_unique<Resource>();
  const std::optional<uint64_t> inflated = inflate_body(record, resource->get_raw_buffer());
  if (!inflated) {
    fail_on_server(id, "Error unpacking resource ");
    return false;
  }
  const uint64_t size = *inflated;
  const DynamicBuffer& raw = resource->get_raw_buffer();
  resource->set_id(id);

  std::string computed;
  // The list has no digest of its own, so `computed` stays empty and the comparison below skips id
  // 0.
  if (id == 0) {
    resource->set_description("Resource list");
    resource->set_version(record.version);
  } else {
    computed = md5_of(raw.data, size);
  }

  // Other kinds receive the inflated bytes without the digest check or parsing.
  if (request.kind == KIND_FETCH) {
    ResourceListManager* list = ResourceListManager::get_instance();
    const std::string expected = list ? lower(list->get_md5(id)) : std::string();
    // A resource without a listed digest is accepted unchecked.
    if (id != 0 && !expected.empty() && expected != computed) {
      int debug = 0;
      if (GlobalVars::read_locked_int("dbg_http_retriever", debug) && debug > 0) {
        log_message("(" + std::to_string(id) + ") MD5 mismatch: " + expected + " != " + computed,
                    kModule, Logger::INFO, kSource, __LINE__);
      }
      fail_on_server(id, "Error downloading resource ");
      return false;
    }
    bool parsed = false;
    try {
      parsed = resource->parse_raw_data(0, size);
    } catch (const std::exception&) {
      parsed = false;
    }
    if (!parsed) {
      fail_on_server(id, "Error unpacking resource ");
      return false;
    }
  }

  // Set again after parsing, so the requested id and the transfer's version override anything the
  // parser stored.
  resource->set_id(id);
  resource->set_version(record.version);
  request.version = resource->get_version();
  request.resource = std::move(resource);
  request.status = STATUS_DONE;
  return true;
}
