#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/local_resource_list.h"
#include "fuzz/support/lzma_alone.h"
#include "fuzz/support/quiet_stdout.h"

// Input: a flag byte, then the local resource list file. Flag bit 0: the
// rest is compressed first, so the packed resource inside is fuzzed rather
// than the compressed stream. The sanitizers check the reading.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  QuietStdout quiet;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file = lzma_alone(data + 1, size - 1);
  } else {
    file.assign(data + 1, data + size);
  }
  DynamicDataStruct record;
  read_local_resource_list(reinterpret_cast<const char*>(file.data()), file.size(), record);
  return 0;
}
