#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"

// Input: a fetched row, its flags column (first byte) and its data (the
// rest). Decoding must stay in bounds whatever the flags claim, and a row
// that decodes must serialise again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int flags = data[0];
  std::unique_ptr<Resource> resource = SQLiteRetriever::decode_row(7, flags, data + 1, size - 1);
  if (!resource) return 0;
  if (resource->get_id() != 7) std::abort();
  std::vector<uint8_t> again;
  resource->write_raw_data(again, false);
  return 0;
}
