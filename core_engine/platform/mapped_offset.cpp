/*
 * Converts between raw addresses and a file with a distance, using the mapping's data pointer of
 * the moment.
 */
#include "core_engine/platform/mapped_offset.h"

#include <cstdint>

#include "core_engine/platform/mapped_file.h"

uint8_t* MappedOffset::get_address() const {
  // An offset equal to the size is allowed and gives the one-past-the-end address, which set would
  // refuse.
  if (!file || !file->is_mapped() || offset < 0 || offset > file->get_size()) return nullptr;
  return file->get_data() + offset;
}

void MappedOffset::set(MappedFile* new_file, const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (new_file) {
    const auto base = reinterpret_cast<uintptr_t>(new_file->get_data());
    const bool inside = new_file->is_mapped()
                            ? a >= base && a - base < static_cast<uint64_t>(new_file->get_size())
                            : a >= base;
    if (inside && a - base <= INT32_MAX) {
      file = new_file;
      offset = static_cast<int32_t>(a - base);
      return;
    }
  }
  file = nullptr;
  offset = 0;
}
