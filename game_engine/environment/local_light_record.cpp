/*
 * Gives one light its own copy of a template instance, so that its values can be set without
 * touching the template or other lights. Operation, material and render state are copied, while
 * the geometry chunk is shared. The parameter pointers are looked up last, because they must refer
 * to the cloned material and not to the template's.
 */
#include "game_engine/environment/local_light_record.h"

#include <memory>

#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "game_engine/environment/material_parameter_lookup.h"

LocalLightRecord::LocalLightRecord(const CustomRenderInstance& template_instance) {
  if (template_instance.operation) {
    std::unique_ptr<IManagedObject> copy = template_instance.operation->clone();
    // release() ends the unique_ptr's ownership, and adopt() takes the object over as a counted
    // one.
    operation = CountedPtr<RenderOperation>::adopt(static_cast<RenderOperation*>(copy.release()));
    // With a shared material, the position and colour set for one light would overwrite those of
    // the others.
    if (operation && operation->material) operation->material = operation->material->clone();
  }
  if (operation) material = operation->material;

  instance = CountedPtr<CustomRenderInstance>::adopt(
      new CustomRenderInstance(template_instance.draw_kind, template_instance.draw_param));
  instance->chunk = template_instance.chunk;
  instance->operation = operation.get();
  // The state is copied because render writes a world matrix into it for every light. A template
  // without a state gets a fresh one, so the record's state can be used without a null test.
  instance->state = CountedPtr<InstanceRenderState>::adopt(
      template_instance.state ? new InstanceRenderState(*template_instance.state)
                              : new InstanceRenderState());

  // Without a material the parameter pointers keep their null defaults, and render skips setting
  // them.
  if (!material) return;
  IMaterial& m = *material;
  // These are plain pointers to the material's parameters; the counted `material` member keeps
  // their owner alive as long as the record.
  light_pos = MaterialParameter::as_kind1(find_material_parameter(m, "local_light_pos"));
  light_color = MaterialParameter::as_kind1(find_material_parameter(m, "local_light_color"));
  light_parameters =
      MaterialParameter::as_kind1(find_material_parameter(m, "local_light_parameters"));
  flickering = MaterialParameter::as_resource(find_material_parameter(m, "Flickering"));
  flickering_state = MaterialParameter::as_kind4(find_material_parameter(m, "flickering_state"));
  clipping_plane_count =
      MaterialParameter::as_kind4(find_material_parameter(m, "clipping_plane_count"));
  clipping_planes = MaterialParameter::as_kind1(find_material_parameter(m, "clipping_planes"));

  // The shader's own parameter first, by id; the instance's by name without one.
  MaterialParameter* active = nullptr;
  CountedPtr<IShader> shader = m.get_shader();
  const int32_t id = shader ? shader->find_parameter("DeferredActivePointLight") : -1;
  if (id != -1) {
    active = shader->get_parameter(id);
  } else {
    active = find_material_parameter(m, "DeferredActivePointLight");
  }
  active_light = MaterialParameter::as_kind4(active);
}

LocalLightRecord::~LocalLightRecord() {
  // The instance may outlive the record in a list; it must not point at a
  // freed operation.
  if (instance) instance->operation = nullptr;
}
