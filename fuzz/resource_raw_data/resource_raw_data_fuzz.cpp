#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"

namespace {

bool same_identity(const Resource& a, const Resource& b) {
  return a.get_id() == b.get_id() && a.get_version() == b.get_version() &&
         a.get_name() == b.get_name() && a.get_description() == b.get_description() &&
         a.get_storage_type() == b.get_storage_type();
}

std::vector<uint8_t> content(const Resource& r) {
  const DynamicBuffer& b = r.get_raw_buffer();
  if (!b.remaining()) return {};
  return std::vector<uint8_t>(b.data + b.position, b.data + b.size);
}

// What a parsed resource writes must parse again to the same resource.
void check_round_trip(const Resource& parsed, bool compress) {
  // A payload may carry a second "compressed_raw_data" that is only inflated
  // once; written again it is read as a compressed payload.
  if (parsed.is_var("compressed_raw_data")) return;
  std::vector<uint8_t> bytes;
  if (!parsed.write_raw_data(bytes, compress)) std::abort();
  Resource again;
  again.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  if (!again.parse_raw_data(0, bytes.size())) std::abort();
  if (!same_identity(parsed, again)) std::abort();
  if (Resource::is_raw_storage(parsed.get_storage_type()) && content(parsed) != content(again)) {
    std::abort();
  }
}

}  // namespace

// Input: a resource's raw data form from outside (a store, a download), or a
// packed resource record. Reading must stay in bounds, and what reads must
// write back to something that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;

  Resource header;
  header.parse_raw_header(data, size);

  Resource parsed;
  parsed.get_raw_buffer().append_bytes(data, size);
  if (parsed.parse_raw_data(0, size)) {
    check_round_trip(parsed, false);
    check_round_trip(parsed, true);
  }

  // The same bytes as the raw data of a packed record.
  DynamicDataStruct record;
  record.set_int_var("packed_resource__resource_id", 1);
  if (size > 0) record.set_data_var("packed_resource__raw_data", data, static_cast<int32_t>(size));
  if (std::unique_ptr<Resource> resource = Resource::from_packed(record)) {
    if (!resource->is_var("compressed_raw_data")) {
      std::unique_ptr<Message> packed = resource->pack(true);
      if (!packed || !Resource::from_packed(*packed)) std::abort();
    }
  }

  // And as a packed record itself: its keys may have any type.
  DynamicDataStruct outside;
  if (outside.unpack(data, static_cast<uint32_t>(size))) Resource::from_packed(outside);
  return 0;
}
