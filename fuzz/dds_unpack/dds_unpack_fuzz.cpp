#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Input: a packed record from outside. Whatever it holds, reading must stay
// in bounds, the result must dump, and what it packs back to must read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  DynamicDataStruct record;
  record.unpack(data, static_cast<uint32_t>(size));
  std::ostringstream text;
  record.print(text);
  std::vector<uint8_t> again;
  record.pack(again, 0);
  DynamicDataStruct copy;
  if (!copy.unpack(again.data(), static_cast<uint32_t>(again.size()))) std::abort();
  return 0;
}
