#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "fuzz/support/memory_folder.h"

// Input: a record file as save_to_file writes it (the packed record), or
// anything else found under that name. Loading stays in bounds; a record
// that loads saves to a file that loads again, with no variable it did not
// have. (It may have fewer: a variable with an empty name reads, but the
// packer refuses to write one.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFolder folder;
  const std::string path = folder.write("record.dds", data, size);
  DynamicDataStruct record;
  if (!record.load_from_file(path)) return 0;
  const std::string again = folder.path() + "/again.dds";
  if (!record.save_to_file(again)) std::abort();
  DynamicDataStruct copy;
  if (!copy.load_from_file(again)) std::abort();
  if (copy.get_var_list().size() > record.get_var_list().size()) std::abort();
  return 0;
}
