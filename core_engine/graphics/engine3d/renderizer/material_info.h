#pragma once

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A material's description, the record MATERIAL resources keep under
// "material_info": "name", "shader" (the shader's name) and "properties",
// one record per parameter ("name", "desc", "type" as ShaderPropertyType and
// the value keys of that type; a texture's "value" is its resource id).
class MaterialInfo : public DynamicDataStruct {
 public:
  MaterialInfo() = default;
  explicit MaterialInfo(const DynamicDataStruct& record) : DynamicDataStruct(record) {}
};
