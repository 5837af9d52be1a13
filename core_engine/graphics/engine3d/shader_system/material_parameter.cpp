/*
 * Turns a generic parameter handle into the view of its kind, without RTTI: the kind tag is
 * compared first and a static_cast follows. All six functions go through one template and differ
 * only in the view and tag they pair. The view headers are needed here because a downcast requires
 * complete types.
 */
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/byte_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"

namespace {

// The tag is the only proof of the object's type, so a class that reports a kind must derive from
// that kind's view. A wrong pairing of View and kind would compile and give undefined behaviour.
template <typename View>
View* cast_to(MaterialParameter* p, MaterialParameterKind kind) {
  return p && p->get_kind() == kind ? static_cast<View*>(p) : nullptr;
}

}  // namespace

FloatMaterialParameter* MaterialParameter::as_kind0(MaterialParameter* p) {
  return cast_to<FloatMaterialParameter>(p, PARAM_FLOAT);
}
VectorMaterialParameter* MaterialParameter::as_kind1(MaterialParameter* p) {
  return cast_to<VectorMaterialParameter>(p, PARAM_VECTOR);
}
BlockMaterialParameter* MaterialParameter::as_kind2(MaterialParameter* p) {
  return cast_to<BlockMaterialParameter>(p, PARAM_BLOCK);
}
ByteMaterialParameter* MaterialParameter::as_kind3(MaterialParameter* p) {
  return cast_to<ByteMaterialParameter>(p, PARAM_BYTE);
}
IntMaterialParameter* MaterialParameter::as_kind4(MaterialParameter* p) {
  return cast_to<IntMaterialParameter>(p, PARAM_INT);
}
TextureMaterialParameter* MaterialParameter::as_resource(MaterialParameter* p) {
  return cast_to<TextureMaterialParameter>(p, PARAM_TEXTURE);
}
