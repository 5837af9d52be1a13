#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "fuzz/support/memory_folder.h"
#include "fuzz/support/quiet_stdout.h"

// Input: a Lua data file as a map or skin folder may hold one, run with the
// core package and converted from its global table `data`. A small budget
// ends files that loop or grow for ever within an input's time; a record
// that comes out packs, unpacks and packs again to as many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFolder folder;
  QuietStdout quiet;
  const std::string path = folder.write("data.lua", data, size);
  const DataFileBudget budget{200'000, 32u << 20};
  const DynamicDataStruct record = data_file_to_dds(path, "data", &tolua_misc_open, budget);
  std::vector<uint8_t> bytes;
  record.pack(bytes);
  DynamicDataStruct back;
  if (!back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()))) std::abort();
  std::vector<uint8_t> again;
  back.pack(again);
  if (again.size() != bytes.size()) std::abort();
  return 0;
}
