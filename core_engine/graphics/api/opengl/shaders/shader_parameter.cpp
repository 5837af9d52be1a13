/*
 * Builds the state a parameter handle shares with its clones and answers annotation lookups
 * through the description. Linking happens only for a description's record, so value writes can
 * walk on from it to the global. The flags are copied at construction and stay readable after
 * forget_record nulls the pointer.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"

#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"

ShaderParameter::ShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property)
    : description(data), record(property) {
  if (record) {
    property_flag = record->is_property;
    array_flag = record->is_array;
    link_shader_global(record);
  }
}

ShaderParameter::ShaderParameter(std::unique_ptr<ShaderPropertyGL> property)
    : record(property.get()), owned(std::move(property)) {
  // A global follows no other global: linking here would find the entry
  // this one is about to replace.
  if (record) {
    property_flag = record->is_property;
    array_flag = record->is_array;
  }
}

// `owned` stays empty here, so a global's record is freed once, by the original handle.
ShaderParameter::ShaderParameter(const ShaderParameter& other)
    : description(other.description),
      record(other.record),
      property_flag(other.property_flag),
      array_flag(other.array_flag) {}

ShaderParameter::~ShaderParameter() = default;

bool ShaderParameter::get_annotation(const std::string& key, std::string& out) const {
  if (!description) return false;
  return description->get_annotation(record, key, out);
}

void ShaderParameter::forget_record() {
  record = nullptr;
}
