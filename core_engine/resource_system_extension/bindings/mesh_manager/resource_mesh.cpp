/*
 * Turns a mesh resource into Mesh objects and ties them to the textures, materials and animations
 * they name. request_dependencies reads the meshes and asks for what they need,
 * initialize_resource joins several levels into one mesh, and on_notify_load_complete applies the
 * textures and binds the animations. Each mesh that has been given textures is noted in `applied`,
 * and on_destroy works through that list to give them back. A failed read is only remembered at
 * first and reported by initialize_resource.
 */
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"

#include <set>
#include <stdexcept>
#include <string>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"

namespace {

const char* const kModule = "Resource_MESH";
const char* const kSource =
    "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh";
constexpr int32_t kTexturePriority = -10;
// A slot whose id names a material.
constexpr int32_t kMaterialSlot = 5;

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

}  // namespace

ResourceMesh::ResourceMesh() = default;
ResourceMesh::~ResourceMesh() = default;

std::unique_ptr<Entity> ResourceMesh::create() {
  return std::make_unique<ResourceMesh>();
}

// With three levels read this gives the combined mesh, while get_mesh_at(0) to get_mesh_at(2) give
// the single levels. With one level, no combined mesh is built and that level itself is returned.
// Null for an empty resource is what makes the mesh manager name its entry "error mesh".
Mesh* ResourceMesh::get_mesh() const {
  if (meshes.empty()) return nullptr;
  if (meshes.size() > 1 && combined_mesh) return combined_mesh.get();
  return meshes.front().get();
}

Mesh* ResourceMesh::get_mesh_at(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= meshes.size()) return nullptr;
  return meshes[static_cast<size_t>(index)].get();
}

void ResourceMesh::attach_animation(Mesh& mesh, const CountedPtr<Animation>& animation,
                                    int32_t id) {
  // The binding keeps a counted pointer of its own, so the animation lives as long as the mesh
  // refers to it.
  mesh.bindings.emplace_back(CountedPtr<ITSManagedObject>(animation.get()), id);
}

void ResourceMesh::apply_textures(Mesh& mesh) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  ShaderManager* shaders = ShaderManager::get_instance();
  if ((!textures && !shaders && !Renderizer::get_instance()) || mesh.get_surface_count() == 0) {
    return;
  }
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    Surface* surface = mesh.get_surface(i);
    if (!surface) continue;
    std::vector<TextureSlot>& slots = surface->texture_slots;
    // A lone slot may name a texture or a material, so the id is looked up in both managers,
    // textures first. With several slots each id is taken as a texture.
    if (slots.size() == 1) {
      if (slots[0].kind == -1) continue;
      const int32_t id = slots[0].texture_id;
      if (textures && textures->is_texture_resource(id)) {
        surface->load_texture(0, textures->get_texture(id, kTexturePriority));
      } else if (shaders && shaders->is_material_resource(id)) {
        surface->set_material(shaders->get_material(id));
        // Marks the slot as a material for later readers; release_textures does not rely on it and
        // looks the id up again.
        slots[0].kind = kMaterialSlot;
      }
      continue;
    }
    if (!textures) continue;
    for (uint32_t s = 0; s < slots.size(); ++s) {
      if (slots[s].kind == -1) continue;
      surface->load_texture(s, textures->get_texture(slots[s].texture_id, kTexturePriority));
    }
  }
}

// Mirrors apply_textures: textures go back by their renderer handle, materials by resource id. The
// two must change together, or references taken there are not returned here.
void ResourceMesh::release_textures(Mesh& mesh) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  ShaderManager* shaders = ShaderManager::get_instance();
  Renderizer* renderer = Renderizer::get_instance();
  if ((!textures && !shaders && !renderer) || mesh.get_surface_count() == 0) return;
  if (renderer) {
    // Each id once: an id queued twice is deleted twice.
    std::set<uint32_t> embedded;
    for (uint32_t id : {mesh.impostor_texture_id, mesh.impostor_second_texture_id}) {
      // Zero means no texture. Ids 7 and 7 queue 7 once, and ids 7 and 0 queue just 7.
      if (id != 0 && embedded.insert(id).second) renderer->queue_texture_id(id);
    }
  }
  auto give_back = [textures](uint32_t handle) {
    // A slot whose texture was not loaded has no handle the manager knows, and is passed over.
    if (textures && handle != 0 && textures->has_texture(handle)) {
      textures->release_texture_from_texture_id(handle);
    }
  };
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    Surface* surface = mesh.get_surface(i);
    if (!surface) continue;
    const std::vector<TextureSlot>& slots = surface->texture_slots;
    if (slots.size() == 1) {
      const int32_t id = slots[0].texture_id;
      if (textures && textures->is_texture_resource(id)) {
        give_back(slots[0].renderer_texture);
      } else if (shaders && shaders->is_material_resource(id)) {
        shaders->release_material(id);
      }
      continue;
    }
    for (const TextureSlot& slot : slots) {
      if (slot.kind != -1) give_back(slot.renderer_texture);
    }
  }
}

void ResourceMesh::request_dependencies() {
  Resource* resource = get_resource();
  if (!resource) return;
  bool wait_textures = true;
  for (size_t i = 0; i < get_parent_count(); ++i) {
    const DynamicDataStruct metadata = get_parent_metadata(i);
    // The wish comes from the requester's metadata, where MeshManager::get_mesh puts it, and must
    // be on the resource before the conversion below gets it.
    if (metadata.is_var("static_skeleton")) resource->set_bool_var("static_skeleton", true);
    if (metadata.is_var("dont_wait_textures")) {
      // One parent that does not want to wait is enough: texture ids are then left out of the
      // dependencies, and on_notify_load_complete still fetches the textures.
      wait_textures = false;
      break;
    }
  }
  try {
    ResourceMeshConvert::convert_mesh_blob(meshes, *resource);
  } catch (const std::out_of_range& error) {
    // The resource fails at its initialisation; the meshes read stay.
    log_at("Mesh resource " + std::to_string(get_resource_id()) + ": " + error.what(),
           Logger::ERROR_MINOR, __LINE__);
    read_failed = true;
  }
  for (const CountedPtr<Mesh>& mesh : meshes) mesh->set_name(get_description());
  // Without a texture manager no dependencies are requested, animations included.
  if (!TextureManager::get_singleton_instance()) return;
  const bool animations = AnimationManager::get_singleton_instance() != nullptr;
  std::vector<int32_t> ids;
  for (const CountedPtr<Mesh>& mesh : meshes) {
    if (wait_textures) {
      for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
        const Surface* surface = mesh->get_surface(i);
        if (!surface) continue;
        for (const TextureSlot& slot : surface->texture_slots) {
          // Material ids share the slots with textures, so just the ids listed as TEXTURE are
          // taken.
          if (slot.kind != -1 && listed_as(slot.texture_id, "TEXTURE")) {
            ids.push_back(slot.texture_id);
          }
        }
      }
    }
    if (animations) {
      for (const auto& binding : mesh->bindings) {
        if (listed_as(binding.second, "ANIMATION")) ids.push_back(binding.second);
      }
    }
  }
  if (!ids.empty()) request_dependences(ids);
}

bool ResourceMesh::initialize_resource(bool) {
  // Reports the read error caught in request_dependencies, even when some meshes were read before
  // it.
  if (read_failed) return false;
  if (meshes.empty()) {
    release_resource();
    log_at("Mesh resource " + std::to_string(get_resource_id()) + " has no meshes",
           Logger::ERROR_MINOR, __LINE__);
    // An empty resource still counts as initialised; the failure shows later, when get_mesh
    // returns null.
    return true;
  }
  if (meshes.size() > 1) {
    combined_mesh.reset();
    bool skip_lod = false;
    for (size_t i = 0; i < get_parent_count(); ++i) {
      const DynamicDataStruct metadata = get_parent_metadata(i);
      // One parent asking to skip the level processing decides it for the shared mesh.
      skip_lod = skip_lod || metadata.is_var("skip_lod_process");
      if (metadata.is_var("keep_copy")) {
        // Set on the levels before they are combined, so that build_lod_mesh already sees the
        // flag.
        for (const CountedPtr<Mesh>& mesh : meshes) mesh->vertex_buffer_flag = 1;
      }
    }
    std::vector<Mesh*> levels;
    // Plain pointers for the call; `meshes` goes on owning the levels.
    for (const CountedPtr<Mesh>& mesh : meshes) levels.push_back(mesh.get());
    combined_mesh = MeshUtils::build_lod_mesh(levels, skip_lod);
  }
  release_resource();
  return true;
}

void ResourceMesh::initialize_dummy() {
  CountedPtr<Mesh> mesh = MeshUtils::make_error_mesh(get_resource_id());
  meshes.push_back(mesh);
  // The type must be MESH, since the mesh manager turns down a resource of another type.
  set_header("MESH", 0, "error mesh");
}

void ResourceMesh::on_notify_load_complete(Message* msg) {
  if (Entity::refused_from_network(msg)) return;
  AnimationManager* animations = AnimationManager::get_singleton_instance();
  for (const CountedPtr<Mesh>& mesh : meshes) {
    apply_textures(*mesh);
    // Noted for on_destroy, which releases exactly the meshes listed here.
    applied.push_back(mesh);
    mesh->on_resource_loaded(mesh.get());
    if (!animations) continue;
    // The ids are copied out first because attach_animation appends to the same vector, which must
    // not grow while it is being walked. Each id comes back paired with the manager's shared
    // animation.
    std::vector<int32_t> ids;
    for (const auto& binding : mesh->bindings) ids.push_back(binding.second);
    mesh->bindings.clear();
    for (int32_t id : ids) attach_animation(*mesh, animations->get_animation(id), id);
  }
  if (combined_mesh) {
    apply_textures(*combined_mesh);
    applied.push_back(combined_mesh);
    // Copied after the loop, so the combined mesh gets the first level's finished bindings and not
    // the bare ids.
    combined_mesh->bindings = meshes.front()->bindings;
  }
  ResourceEntity::on_notify_load_complete(msg);
}

void ResourceMesh::on_destroy() {
  // Every mesh given its textures gives them back, the levels as well.
  for (const CountedPtr<Mesh>& mesh : applied) release_textures(*mesh);
  // Dropping the list keeps a second call from releasing the same textures again.
  applied.clear();
  ResourceEntity::on_destroy();
}
