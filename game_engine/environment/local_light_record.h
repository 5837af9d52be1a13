#pragma once

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class IntMaterialParameter;
class TextureMaterialParameter;
class VectorMaterialParameter;

// What one local light needs for one draw: a copy of a template instance
// with its own operation and material, and the material's light parameters
// (null where the material has no parameter of that name and kind).
class LocalLightRecord : public IManagedObject {
 public:
  // From a template whose operation has a material.
  explicit LocalLightRecord(const CustomRenderInstance& template_instance);
  ~LocalLightRecord() override;
  LocalLightRecord(const LocalLightRecord&) = delete;
  LocalLightRecord& operator=(const LocalLightRecord&) = delete;

  CountedPtr<CustomRenderInstance> instance;
  IntMaterialParameter* active_light = nullptr;
  CountedPtr<IMaterial> material;
  VectorMaterialParameter* light_pos = nullptr;
  VectorMaterialParameter* light_color = nullptr;
  VectorMaterialParameter* light_parameters = nullptr;
  IntMaterialParameter* clipping_plane_count = nullptr;
  VectorMaterialParameter* clipping_planes = nullptr;
  IntMaterialParameter* flickering_state = nullptr;
  TextureMaterialParameter* flickering = nullptr;

 private:
  // The instance points at the operation without counting it.
  CountedPtr<RenderOperation> operation;
};
