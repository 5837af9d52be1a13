/*
 * Keeps the process-wide shader globals in a table keyed by upper-case name, so lookups ignore
 * case. Creating a global builds its value record, wraps it in a handle of the matching type and
 * stores both. Linking then points a shader's own record at the global of the same name. Marking
 * sets or clears the changed flag of the stored records.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"

#include <memory>

#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_text_conversions.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/string_hash_map.h"

namespace {

struct GlobalEntry {
  CountedPtr<MaterialParameter> handle;
  // Not owned here: the record is handed to the handle, so this pointer is good only as long as
  // the handle keeps it.
  ShaderPropertyGL* record = nullptr;
};

StringHashMap<GlobalEntry>& shader_globals() {
  static StringHashMap<GlobalEntry> globals;
  return globals;
}

template <typename Handle>
GlobalEntry make_entry(std::unique_ptr<ShaderPropertyGL> record) {
  // Taken before the move, which leaves `record` null.
  ShaderPropertyGL* raw = record.get();
  return {CountedPtr<MaterialParameter>::adopt(new Handle(std::move(record))), raw};
}

}  // namespace

MaterialParameter* create_shader_global(const std::string& name, int32_t type, int32_t count) {
  // The upper bound matches the 16-bit count of allocate; 65536 would be cut to 0 there.
  if (count < 1 || count > 0xFFFF) return nullptr;
  auto record = std::make_unique<ShaderPropertyGL>();
  record->name = name;
  record->enabled = true;
  record->changed = true;
  record->is_property = false;
  record->is_array = count > 1;
  record->allocate(static_cast<uint16_t>(type), static_cast<uint16_t>(count));
  GlobalEntry entry;
  switch (type) {
    case ShaderPropertyGL::kFloat:
      entry = make_entry<FloatShaderParameter>(std::move(record));
      break;
    case ShaderPropertyGL::kVec4:
      entry = make_entry<VectorShaderParameter>(std::move(record));
      break;
    case ShaderPropertyGL::kMatrix:
      entry = make_entry<MatrixShaderParameter>(std::move(record));
      break;
    case ShaderPropertyGL::kTexture:
      // A texture is never marked as an array, whatever the count.
      record->is_array = false;
      entry = make_entry<TextureShaderParameter>(std::move(record));
      break;
    case ShaderPropertyGL::kInt:
      entry = make_entry<IntShaderParameter>(std::move(record));
      break;
    default:
      // The new record is freed on return and the table is unchanged.
      return nullptr;
  }
  // Stored last: the global exists for linking once this returns.
  MaterialParameter* handle = entry.handle.get();
  // The key is in upper case, so "Tint" and "TINT" name the same global. The returned pointer is
  // borrowed from the table's entry.
  shader_globals().insert(shader_text_to_upper(name)).value = std::move(entry);
  return handle;
}

MaterialParameter* find_shader_global(const std::string& name) {
  auto* entry = shader_globals().find(shader_text_to_upper(name));
  return entry ? entry->value.handle.get() : nullptr;
}

ShaderPropertyGL* find_shader_global_record(const std::string& name) {
  auto* entry = shader_globals().find(shader_text_to_upper(name));
  return entry ? entry->value.record : nullptr;
}

void clear_shader_globals() {
  shader_globals() = StringHashMap<GlobalEntry>();
}

void mark_shader_globals(bool flag) {
  for (auto& entry : shader_globals()) {
    if (entry.value.record) entry.value.record->changed = flag;
  }
}

void link_shader_global(ShaderPropertyGL* record) {
  if (!record) return;
  auto* entry = shader_globals().find(shader_text_to_upper(record->name));
  // A global's own record is left out, since linking it would make it hold a handle to itself.
  // When no global has the name, an existing link stays as it was.
  if (!entry || entry->value.record == record) return;
  record->global = entry->value.record;
  // The counted handle keeps the global alive for this record even after clear_shader_globals, so
  // the raw pointer above stays usable.
  record->global_handle = entry->value.handle;
}
