#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/api/opengl/shaders/shader_data_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// What every shader parameter handle shares: the description that holds
// its record (null for a global's handle, which owns its record), the
// record, and the record's flags as they were when the handle was made.
// Making a handle links its record to the global shader variable of the
// same name.
class ShaderParameter {
 public:
  // A handle over a description's record.
  ShaderParameter(ShaderDataGL* description, ShaderPropertyGL* record);
  // A handle that owns `record` (a global's).
  explicit ShaderParameter(std::unique_ptr<ShaderPropertyGL> record);
  // A clone: shares the record, never owns it.
  ShaderParameter(const ShaderParameter& other);
  ShaderParameter& operator=(const ShaderParameter&) = delete;
  virtual ~ShaderParameter();

  ShaderPropertyGL* get_record() const { return record; }
  ShaderDataGL* get_description_data() const { return description.get(); }
  std::string record_name() const { return record ? record->name : std::string(); }
  std::string record_description() const { return record ? record->description : std::string(); }
  bool is_property() const { return property_flag; }
  bool is_array() const { return array_flag; }
  bool is_active() const { return record && record->active; }
  uint16_t get_count() const { return record ? record->count : 0; }
  // Only "GlobalVar" answers, through the description's map.
  bool get_annotation(const std::string& key, std::string& out) const;
  // The handle writes nothing afterwards.
  void forget_record();

 protected:
  CountedPtr<ShaderDataGL> description;
  ShaderPropertyGL* record = nullptr;
  std::unique_ptr<ShaderPropertyGL> owned;
  bool property_flag = false;
  bool array_flag = false;
};
