/*
 * Turns the compressed list into variables in three steps: decompress, parse as a packed resource,
 * copy out.
 */
#include "core_engine/resource_system/manager/local_resource_list.h"

#include <cstdint>

#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/resource_system/resource.h"

namespace {

// The legacy LZMA format (xz data is accepted too).
constexpr int kLzmaMethod = 3;

}  // namespace

LocalResourceListFault read_local_resource_list(const char* bytes, size_t size,
                                                DynamicDataStruct& record) {
  Decompressor inflater(kLzmaMethod);
  if (!inflater.decompress(bytes, size, false)) return LocalResourceListFault::kDecompress;
  Resource list;
  const uint64_t length = inflater.output.size;
  list.get_raw_buffer().append_bytes(inflater.output.data, inflater.output.size);
  if (!list.parse_raw_data(0, length)) return LocalResourceListFault::kParse;
  // Both fault returns come before this loop, so neither has touched `record`.
  for (const DynamicDataStruct::VarKey& key : list.get_var_list()) record.copy_var_from(list, key);
  // A body's count is not atomic, so `record` must share none if another thread is to use it.
  record.unshare();
  return LocalResourceListFault::kNone;
}
