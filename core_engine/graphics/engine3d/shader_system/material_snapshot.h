#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/shader_system/counted_byte_array.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter_kind.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class IMaterial;

// The names, kinds and values of one material's parameters and its shader
// name, packed in one block (the binary form of MATERIAL resources). The
// tables point into the block.
class MaterialSnapshot : public IManagedObject {
 public:
  // The block's first 16 bytes.
  struct Header {
    uint32_t value_offset = 0;
    uint16_t entry_count = 0;
    uint16_t float_count = 0;
    uint16_t vector_count = 0;
    uint16_t byte_count = 0;
    uint16_t int_count = 0;
    uint16_t texture_count = 0;
  };

  static constexpr size_t kHeaderSize = 16;
  // Header, shader name length and the shader name's zero byte.
  static constexpr size_t kMinimumSize = 21;

  MaterialSnapshot() = default;
  ~MaterialSnapshot() override;
  MaterialSnapshot(const MaterialSnapshot&) = delete;
  MaterialSnapshot& operator=(const MaterialSnapshot&) = delete;

  bool capture(const IMaterial& material);
  // Copies the bytes; false when the block is unusable or malformed.
  bool load(size_t size, const uint8_t* data);
  void clear();

  const Header& get_header() const { return header; }
  const uint8_t* get_data() const { return block ? block->bytes.data() : nullptr; }
  size_t get_size() const { return block ? block->bytes.size() : 0; }
  // Null when empty.
  const char* get_shader_name() const { return shader_name; }
  size_t get_entry_count() const { return names.size(); }
  // Null for an entry without a value (a block parameter's place).
  const char* get_entry_name(size_t i) const { return names[i]; }
  MaterialParameterKind get_entry_kind(size_t i) const {
    return static_cast<MaterialParameterKind>(kinds[i]);
  }
  // Little-endian value bytes, or null for an entry without a value.
  const uint8_t* get_entry_value(size_t i) const { return values[i]; }

 private:
  CountedPtr<CountedByteArray> block;
  std::vector<uint32_t> name_offsets;
  std::vector<const char*> names;
  const uint8_t* kinds = nullptr;
  std::vector<const uint8_t*> values;
  const char* shader_name = nullptr;
  Header header;
};
