#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/material_info.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// A MATERIAL resource ("resource_MATERIAL"): a material's description
// record ("material_info"), or for raw storage a packed snapshot block. It
// asks the texture manager and the resource manager for the textures it
// names; the shader manager builds the live material from it when told.
class ResourceMaterial : public ResourceEntity {
 public:
  ResourceMaterial();
  ~ResourceMaterial() override;

  // The entity factory of "resource_MATERIAL".
  static std::unique_ptr<Entity> create();

  // Unpacks the record or the snapshot and requests its textures, from the
  // texture manager (priority -10) and as dependencies. Nothing without a
  // texture manager.
  void request_dependencies() override;
  bool initialize_resource(bool with_errors) override;
  // "error material": no shader, no properties.
  void initialize_dummy() override;
  // The shader manager hears "resource_loaded" at once, inside this call;
  // any other parent through its queue.
  void notify_parent_loaded(const char* name, int32_t instance,
                            const DynamicDataStruct& metadata) override;

  // Empty for the snapshot form.
  const MaterialInfo& get_material_info() const { return material_info; }
  // Null for the record form; kept unusable when its block did not load.
  const CountedPtr<MaterialSnapshot>& get_snapshot() const { return snapshot; }

  // A record-form MATERIAL resource of the live material (refreshed first):
  // its float, vector, int and texture parameters; the caller owns it.
  static std::unique_ptr<Resource> pack_material(const CountedPtr<IMaterial>& material);

 private:
  // The texture ids the resource names, each requested from the texture
  // manager when above 0.
  void unpack_snapshot(Resource& resource, std::vector<int32_t>& ids);
  bool unpack_record(Resource& resource, std::vector<int32_t>& ids);

  MaterialInfo material_info;
  CountedPtr<MaterialSnapshot> snapshot;
};
