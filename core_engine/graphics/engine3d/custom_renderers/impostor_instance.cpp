/*
 * Draws one mesh's share of the frame's impostors: the mesh is looked up in the live
 * ImpostorsCustomRenderer, its records are written into the shared vertex table, and that table
 * goes with the quad count to the Renderer. The table is process-wide and the next fill overwrites
 * it, so the fill and the draw of one mesh belong together.
 */
#include "core_engine/graphics/engine3d/custom_renderers/impostor_instance.h"

#include "core_engine/graphics/engine3d/custom_renderers/impostors_custom_renderer.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

ImpostorInstance::ImpostorInstance(Mesh* impostor_mesh)
    : CustomRenderInstance(DRAW_IMPOSTOR, 0), mesh(impostor_mesh) {}

void ImpostorInstance::draw() {
  ImpostorsCustomRenderer* impostors = ImpostorsCustomRenderer::get_instance();
  Renderizer* renderer = Renderizer::get_instance();
  if (!impostors || !renderer || !mesh) return;
  const uint32_t index = impostors->find_mesh(*mesh);
  // find_mesh answers kNoEntry, the largest 32-bit value, for an unknown mesh, so this bound
  // rejects that case too.
  if (index >= impostors->entries.size()) return;
  const uint16_t quads = impostors->fill_vertex_table(impostors->entries[index]);
  RenderList* list = mesh->get_renderable(0);
  if (!list) {
    mesh->create_renderable();
    list = mesh->get_renderable(0);
  }
  if (!list) return;
  CountedPtr<IMaterial> material;
  if (!list->operations.empty() && list->operations[0]) material = list->operations[0]->material;
  renderer->set_draw_state(3);
  if (!material || !material->get_shader()) return;
  material->refresh();
  // Id 0 means not added yet. Both textures are added in one step, so the second gets an id only
  // when there is a first.
  if (mesh->impostor_texture_id == 0 && mesh->first_texture) {
    mesh->impostor_texture_id = renderer->add_texture(mesh->first_texture);
    mesh->impostor_second_texture_id = renderer->add_texture(mesh->second_texture);
  }
  renderer->draw_impostors(material.get(), *mesh, ImpostorsCustomRenderer::vertex_table(), quads);
}
