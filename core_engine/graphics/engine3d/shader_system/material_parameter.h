#pragma once

#include <string>

#include "core_engine/graphics/engine3d/shader_system/material_parameter_kind.h"
#include "core_engine/misc/basic_types/managed_object.h"

class FloatMaterialParameter;
class VectorMaterialParameter;
class BlockMaterialParameter;
class ByteMaterialParameter;
class IntMaterialParameter;
class TextureMaterialParameter;

// The typed handle of one material parameter; the back end implements the
// view of each kind.
class MaterialParameter : public IManagedObject {
 public:
  virtual std::string get_name() const = 0;
  virtual std::string get_description() const = 0;
  virtual MaterialParameterKind get_kind() const = 0;
  // Uploads the value to the shader.
  virtual void apply() = 0;

  // The handle as the view of its kind, or null for null or another kind.
  static FloatMaterialParameter* as_kind0(MaterialParameter* p);
  static VectorMaterialParameter* as_kind1(MaterialParameter* p);
  static BlockMaterialParameter* as_kind2(MaterialParameter* p);
  static ByteMaterialParameter* as_kind3(MaterialParameter* p);
  static IntMaterialParameter* as_kind4(MaterialParameter* p);
  static TextureMaterialParameter* as_resource(MaterialParameter* p);
};
