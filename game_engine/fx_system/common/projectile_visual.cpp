/*
 * Builds the drawable shared by projectiles of a type, in one of two ways. A mesh visual borrows a
 * mesh by id and is prepared at once or when the loaded signal fires; a billboard builds its own
 * quad and is ready on return. The destructor hands a borrowed mesh back to its manager, while an
 * owned quad goes with its counted pointer.
 */
#include "game_engine/fx_system/common/projectile_visual.h"

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"

namespace Effect {

CountedPtr<ProjectileVisual> ProjectileVisual::make_mesh(int32_t mesh_id) {
  // The count already starts at 1, so adopt takes it over instead of adding another.
  auto visual = CountedPtr<ProjectileVisual>::adopt(new ProjectileVisual());
  visual->mesh_resource_id = static_cast<uint32_t>(mesh_id);
  MeshManager* meshes = MeshManager::get_singleton_instance();
  if (!meshes) return visual;
  visual->mesh = meshes->get_mesh(mesh_id);
  // Makes the destructor pair this get_mesh with one release_mesh; it stays false for billboards
  // and without a mesh manager.
  visual->mesh_held = true;
  if (meshes->is_really_loaded(mesh_id)) {
    // Nothing would announce it again.
    visual->prepare(visual->mesh);
  } else if (MeshManager::LoadedSignal* loaded = meshes->get_mesh_loaded_signal(mesh_id)) {
    visual->loaded_watch = loaded->connect(sigc::mem_fun(*visual, &ProjectileVisual::prepare));
  }
  return visual;
}

CountedPtr<ProjectileVisual> ProjectileVisual::make_billboard(int32_t texture) {
  auto visual = CountedPtr<ProjectileVisual>::adopt(new ProjectileVisual());
  visual->texture_id = texture;
  TextureManager* textures = TextureManager::get_singleton_instance();
  const uint32_t renderer_texture = textures ? textures->get_texture(texture, kTexturePriority) : 0;
  visual->owned_mesh = CountedPtr<Mesh>::adopt(new Mesh(-1));
  Mesh& quad = *visual->owned_mesh;
  MeshUtils::make_quad(quad, false, kQuadHalfSize, -kQuadHalfSize, -kQuadHalfSize, kQuadHalfSize,
                       0.0f, 0.0f);
  if (Surface* surface = quad.get_surface(0)) {
    ShaderManager* shaders = ShaderManager::get_instance();
    if (shaders) surface->set_material(shaders->new_material());
    surface->add_texture_slot(renderer_texture, kTextureSlot, texture);
  }
  // Points into owned_mesh, so get_mesh serves both kinds alike.
  visual->mesh = &quad;
  quad.compute_bounding_box(visual->box);
  visual->prepared = true;
  return visual;
}

ProjectileVisual::~ProjectileVisual() {
  loaded_watch.disconnect();
  if (!mesh_held) return;
  // A manager already gone took its meshes with it.
  if (MeshManager* meshes = MeshManager::get_singleton_instance()) {
    meshes->release_mesh(static_cast<int32_t>(mesh_resource_id));
  }
}

void ProjectileVisual::prepare(Mesh* loaded) {
  // Preparing happens once: cutting the connection first keeps a later signal from repeating it.
  // On the direct call from make_mesh the connection is empty and this does nothing.
  loaded_watch.disconnect();
  // A null argument keeps the pointer make_mesh stored; if that is null too, the visual stays
  // unprepared.
  if (loaded) mesh = loaded;
  if (!mesh) return;
  mesh->compute_bounding_box(box);
  mesh->create_renderables(0);
  prepared = true;
}

}  // namespace Effect
