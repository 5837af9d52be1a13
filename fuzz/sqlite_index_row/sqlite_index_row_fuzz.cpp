#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"

// Input: the data of the store's index row, as read back from a file anyone
// may have written. Every pair must come from whole 8 bytes and name a
// resource id, never a reserved row.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto pairs = SQLiteRetriever::parse_index_row(data, size);
  if (pairs.size() > size / 8) std::abort();
  for (const auto& [id, version] : pairs) {
    if (id < 0) std::abort();
  }
  return 0;
}
