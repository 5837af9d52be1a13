/*
 * Copies a packed record's file name and bytes into the caller's objects, where a field of the
 * wrong type counts as missing.
 */
#include "core_engine/audio/resource_types/packed_sound_file.h"

#include <cstdint>

void read_packed_sound_file(const DynamicDataStruct& packed, std::string& filename,
                            SoundData& data) {
  const DynamicDataStruct::Var* name = packed.lookup("filename");
  filename = name && name->type() == DynamicDataStruct::T_STRING ? name->c_str() : "";
  const DynamicDataStruct::Var* file = packed.lookup("file_in_buffer");
  // Cleared before the type check, so the early return below leaves no old bytes.
  data.clear();
  if (!file || file->type() != DynamicDataStruct::T_DATA) return;
  int32_t size = 0;
  const void* bytes = packed.get_data_var("file_in_buffer", size);
  if (bytes && size > 0) data.append(bytes, static_cast<uint64_t>(size));
}
