/*
 * Packs a material's parameters into one byte block and reads such a block back. Both ways start
 * by clearing the object, then fill the header copy and the tables whose pointers lead into the
 * block. The bytes run as header, shader name length, shader name with a zero byte, one kind byte
 * per entry, one 32-bit name offset per entry, names, and values. Entries with a value come first,
 * grouped by type; the remaining places have null names and values. IMaterial::update_from writes
 * the result into a live material.
 */
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"

#include <cstring>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/shader_system/byte_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"

namespace {

// Low byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put_float(uint8_t* at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(at, v);
}
// Each byte is widened before its shift; as a promoted int, a high byte of 0x80 or more would not
// fit after a shift by 24.
uint32_t get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
uint16_t get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

}  // namespace

MaterialSnapshot::~MaterialSnapshot() {
  clear();
}

// Everything is reset together because names, kinds, values and the shader name point into the
// block and would dangle without it.
void MaterialSnapshot::clear() {
  block.reset();
  name_offsets.clear();
  names.clear();
  kinds = nullptr;
  values.clear();
  shader_name = nullptr;
  header = Header{};
}

// Works in two passes: the first sorts parameters into groups and adds up the sizes, the second
// writes into a block of exactly that size. False only when the block would exceed 32-bit offsets;
// the entry count is then 0.
bool MaterialSnapshot::capture(const IMaterial& material) {
  clear();
  const uint16_t n = material.get_parameter_count();
  values.assign(n, nullptr);

  // Grouped in entry order: float, vector, integer, byte, texture.
  std::vector<MaterialParameter*> groups[5];
  std::vector<std::string> group_names[5];
  uint64_t names_total = 0;
  for (uint16_t i = 0; i < n; ++i) {
    MaterialParameter* p = material.get_parameter(i);
    std::string name = p ? p->get_name() : std::string();
    // Null and block parameters are counted too, so their name space is reserved but stays zero,
    // between the last name and the first value.
    names_total += name.size() + 1;
    if (!p) continue;
    int group = -1;
    switch (p->get_kind()) {
      case PARAM_FLOAT:
        group = 0;
        break;
      case PARAM_VECTOR:
        group = 1;
        break;
      case PARAM_INT:
        group = 2;
        break;
      case PARAM_BYTE:
        group = 3;
        break;
      case PARAM_TEXTURE:
        group = 4;
        break;
      default:
        break;
    }
    if (group < 0) continue;
    groups[group].push_back(p);
    group_names[group].push_back(std::move(name));
  }

  const std::string shader = material.get_shader_name();
  const uint64_t l = shader.size();
  // Five bytes per entry are its kind and its name offset. With shader "Lit", a float "Gloss" and
  // a vector "Tint", v is 3 + 21 + 10 + 11 = 45 and the total is 45 + 4 + 16 = 65.
  const uint64_t v = l + kMinimumSize + 5ull * n + names_total;
  const uint64_t four_byte =
      groups[0].size() + groups[2].size() + groups[3].size() + groups[4].size();
  const uint64_t total = v + 4 * four_byte + 16 * groups[1].size();
  if (total > UINT32_MAX) return false;

  header.value_offset = static_cast<uint32_t>(v);
  header.entry_count = n;
  header.float_count = static_cast<uint16_t>(groups[0].size());
  header.vector_count = static_cast<uint16_t>(groups[1].size());
  header.byte_count = static_cast<uint16_t>(groups[3].size());
  header.int_count = static_cast<uint16_t>(groups[2].size());
  header.texture_count = static_cast<uint16_t>(groups[4].size());

  // The new block is zero-filled, which supplies the zero byte after the shader name and after
  // each parameter name; the copies below leave them out.
  block = CountedPtr<CountedByteArray>::adopt(new CountedByteArray(total));
  uint8_t* b = block->bytes.data();
  put32(b, header.value_offset);
  put16(b + 4, header.entry_count);
  put16(b + 6, header.float_count);
  put16(b + 8, header.vector_count);
  put16(b + 10, header.byte_count);
  put16(b + 12, header.int_count);
  put16(b + 14, header.texture_count);
  put32(b + 16, static_cast<uint32_t>(l));
  std::memcpy(b + 20, shader.data(), l);
  shader_name = reinterpret_cast<const char*>(b + 20);

  name_offsets.assign(n, 0);
  names.assign(n, nullptr);
  kinds = b + kMinimumSize + l;
  const size_t offsets_at = kMinimumSize + l + n;
  size_t name_cursor = kMinimumSize + l + 5ull * n;
  size_t value_cursor = v;
  // Runs on across the groups, so an entry's place is its rank in group order and not its index in
  // the material.
  size_t k = 0;
  for (int g = 0; g < 5; ++g) {
    for (size_t j = 0; j < groups[g].size(); ++j, ++k) {
      MaterialParameter* p = groups[g][j];
      const std::string& name = group_names[g][j];
      name_offsets[k] = static_cast<uint32_t>(name_cursor);
      names[k] = reinterpret_cast<const char*>(b + name_cursor);
      put32(b + offsets_at + 4 * k, static_cast<uint32_t>(name_cursor));
      b[kMinimumSize + l + k] = static_cast<uint8_t>(p->get_kind());
      std::memcpy(b + name_cursor, name.data(), name.size());
      values[k] = b + value_cursor;
      switch (p->get_kind()) {
        case PARAM_FLOAT:
          put_float(b + value_cursor, MaterialParameter::as_kind0(p)->get_value());
          break;
        case PARAM_VECTOR: {
          const Vector4D q = MaterialParameter::as_kind1(p)->get_value();
          put_float(b + value_cursor, q.x);
          put_float(b + value_cursor + 4, q.y);
          put_float(b + value_cursor + 8, q.z);
          put_float(b + value_cursor + 12, q.w);
          break;
        }
        case PARAM_INT:
          put32(b + value_cursor,
                static_cast<uint32_t>(MaterialParameter::as_kind4(p)->get_value()));
          break;
        case PARAM_BYTE:
          // Widened to four bytes, so that every value but a vector takes the same space.
          put32(b + value_cursor, MaterialParameter::as_kind3(p)->get_value());
          break;
        case PARAM_TEXTURE:
          put32(b + value_cursor,
                static_cast<uint32_t>(MaterialParameter::as_resource(p)->get_resource_id()));
          break;
        default:
          break;
      }
      name_cursor += name.size() + 1;
      value_cursor += p->get_kind() == PARAM_VECTOR ? 16 : 4;
    }
  }
  return true;
}

// Rebuilds the tables over a private copy of the bytes, so the caller may free its data
// afterwards. Counts, offsets and name ends are checked against the size before the pointers are
// handed out.
bool MaterialSnapshot::load(size_t size, const uint8_t* data) {
  clear();
  if (!data || size < kMinimumSize) return false;
  block = CountedPtr<CountedByteArray>::adopt(new CountedByteArray(size));
  std::memcpy(block->bytes.data(), data, size);
  const uint8_t* b = block->bytes.data();
  header.value_offset = get32(b);
  header.entry_count = get16(b + 4);
  header.float_count = get16(b + 6);
  header.vector_count = get16(b + 8);
  header.byte_count = get16(b + 10);
  header.int_count = get16(b + 12);
  header.texture_count = get16(b + 14);
  // The copied bytes and header stay in place here, but with no names the entry count is 0.
  if (header.value_offset == 0) return false;

  // Sizes in 64 bits: a length near 2^32 must not wrap.
  const uint64_t l = get32(b + 16);
  const uint64_t n = header.entry_count;
  const uint64_t tables_end = kMinimumSize + l + 5 * n;
  const uint64_t with_value = uint64_t{header.float_count} + header.vector_count +
                              header.byte_count + header.int_count + header.texture_count;
  const uint64_t values_end = uint64_t{header.value_offset} + 16 * uint64_t{header.vector_count} +
                              4 * (with_value - header.vector_count);
  // The order matters: once the tables are known to fit, the index 20 + l is inside the block.
  // Keeping with_value within n bounds k in the loop below.
  if (tables_end > size || b[20 + l] != 0 || with_value > n || values_end > size) {
    clear();
    return false;
  }

  shader_name = reinterpret_cast<const char*>(b + 20);
  kinds = b + kMinimumSize + l;
  name_offsets.assign(n, 0);
  names.assign(n, nullptr);
  values.assign(n, nullptr);
  const uint8_t* offsets = b + kMinimumSize + l + n;
  for (size_t i = 0; i < n; ++i) name_offsets[i] = get32(offsets + 4 * i);

  // Entries past the counted ones have no value (block parameters) and
  // their names are never read.
  const uint64_t counts[5] = {header.float_count, header.vector_count, header.byte_count,
                              header.int_count, header.texture_count};
  uint64_t value_cursor = header.value_offset;
  size_t k = 0;
  for (int g = 0; g < 5; ++g) {
    for (uint64_t j = 0; j < counts[g]; ++j, ++k) {
      const uint32_t at = name_offsets[k];
      // The offset is tested first, since size - at would wrap for one past the end; the zero byte
      // must then lie inside the block.
      if (at >= size || !std::memchr(b + at, 0, size - at)) {
        clear();
        return false;
      }
      // A vector is read as 16 bytes: one outside the vector group would
      // read past its 4-byte value.
      if (kinds[k] == PARAM_VECTOR && g != 1) {
        clear();
        return false;
      }
      names[k] = reinterpret_cast<const char*>(b + at);
      values[k] = b + value_cursor;
      value_cursor += g == 1 ? 16 : 4;
    }
  }
  return true;
}
