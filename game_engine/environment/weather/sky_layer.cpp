/*
 * Colours a sky mesh by vertex height, turns it into drawables and queues them for a frame.
 * request_mesh either finds the mesh loaded or waits for its signal; on_mesh_loaded then marks the
 * layer ready and due for a set-up. prepare writes the colours, rebuilds the drawables and clears
 * needs_setup, and queue adds nothing until that has happened. The colour setters only store
 * values and raise the flag, so prepare has to run between a colour change and the next queue.
 */
#include "game_engine/environment/weather/sky_layer.h"

#include <algorithm>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "game_engine/environment/weather/sky_constants.h"

namespace {

namespace sc = sky_constants;

// The weight counts in 256ths and the product is an int, so it cannot overflow a byte midway:
// alpha 200 at weight 128 gives 25600 / 256 = 100. Fractions are cut off.
uint8_t weighted(uint8_t alpha, int weight) {
  return static_cast<uint8_t>(alpha * weight / 256);
}

}  // namespace

SkyLayer::~SkyLayer() {
  // Goes first because the connected slot holds a bare pointer to this layer, and a mesh arriving
  // later would call into a destroyed object.
  loaded_connection.disconnect();
  release_texture();
  if (mesh && mesh_id > 0) {
    if (MeshManager* meshes = MeshManager::get_singleton_instance()) meshes->release_mesh(mesh_id);
  }
  mesh = nullptr;
}

void SkyLayer::request_mesh(Kind layer_kind, int32_t mesh_resource) {
  kind = layer_kind;
  mesh_id = mesh_resource;
  MeshManager* meshes = MeshManager::get_singleton_instance();
  if (!meshes) return;
  // The pointer is kept even while the mesh is still loading, so has_mesh can be true before ready
  // is.
  mesh = meshes->get_mesh(mesh_id);
  if (meshes->is_really_loaded(mesh_id)) {
    on_mesh_loaded(mesh);
    return;
  }
  if (MeshManager::LoadedSignal* loaded = meshes->get_mesh_loaded_signal(mesh_id)) {
    loaded_connection = loaded->connect([this](Mesh* arrived) { on_mesh_loaded(arrived); });
  }
}

void SkyLayer::on_mesh_loaded(Mesh* loaded) {
  // Makes the signal a one-time event for this layer. A null arrival keeps the pointer
  // request_mesh already stored.
  loaded_connection.disconnect();
  if (loaded) mesh = loaded;
  ready = mesh != nullptr;
  // Must follow the assignment of ready, since apply_texture does nothing before it is set.
  apply_texture();
  needs_setup = true;
}

const char* SkyLayer::technique_name() const {
  switch (kind) {
    case DOME:
      return "atmosphere";
    case STARS:
      return "stars";
    case CLOUDS:
      return "clouds";
    default:
      return "";
  }
}

// Colour streams stay red first whatever the renderer's colour order: the
// vertex buffer built from them puts the bytes in the order the back end
// declares (blue first when it is 2), so a swap here would swap twice.
void SkyLayer::write_colors() {
  // Only the first surface is coloured; a mesh without one, or without position or colour streams,
  // is left as it is.
  Surface* surface = mesh->get_surface_count() > 0 ? mesh->get_surface(0) : nullptr;
  PolyArray* poly = surface ? surface->get_polyarray() : nullptr;
  if (!poly) return;
  auto positions = poly->positions();
  auto colors = poly->colors(0);
  if (!positions || !colors) return;
  const size_t count = positions->size();
  colors->resize(count);
  for (size_t i = 0; i < count; ++i) {
    const float y = (*positions)[i].y;
    RGBA_Color& out = (*colors)[i];
    if (kind == DOME) {
      // A height of exactly 0 or exactly kZenithHeight still takes color_a, as both comparisons
      // are strict.
      out = y > sc::kZenithHeight ? color_c : (y < 0.0f ? color_b : color_a);
      out.alpha = 255;
    } else if (kind == STARS) {
      // Grey goes into alpha as well, so stars at or below height 0 come out black with alpha 0.
      const uint8_t grey = y >= sc::kHorizonBand ? weighted(alpha_d, sc::kStarsAlphaWeight)
                           : y > 0.0f            ? weighted(alpha_d, sc::kBandAlphaWeight)
                                                 : 0;
      out = RGBA_Color(grey, grey, grey, grey);
    } else if (kind == CLOUDS) {
      out = color_d;
      out.alpha = y >= sc::kHorizonBand ? alpha_d : (y > 0.0f ? sc::kCloudsBandAlpha : 0);
    }
  }
  if (kind == CLOUDS && poly->get_texcoord_set_count() > 0) {
    // The second set has to exist before texcoords(1) is asked for; it then starts as a copy of
    // the first.
    if (poly->get_texcoord_set_count() < 2) poly->set_texcoord_set_count(2);
    auto first = poly->texcoords(0);
    auto second = poly->texcoords(1);
    if (first && second) {
      second->resize(first->size());
      std::copy(first->begin(), first->end(), second->begin());
    }
  }
}

bool SkyLayer::prepare(Renderizer& renderer) {
  if (!mesh || !ready || !needs_setup || renderer.fixed_pipeline_in_use()) return false;
  write_colors();
  // The vertex buffer is built from the colours just written.
  mesh->release_renderables();
  mesh->create_renderable();
  RenderList* list = mesh->get_renderable(0);
  // needs_setup is still true here, so the next call tries again.
  if (!list) return false;
  for (uint32_t path : {0u, 1u}) {
    for (const CountedPtr<CustomRenderInstance>& item : list->items[path]) {
      if (!item || !item->state) continue;
      item->state->technique_variant = sc::kTechniqueByName;
      item->state->technique_name = technique_name();
    }
  }
  needs_setup = false;
  return true;
}

void SkyLayer::queue(CustomRenderList& list, uint32_t path, const Matrix4D& matrix,
                     uint32_t priority, const MaterialState* state, const char* technique) {
  RenderList* renderable = mesh ? mesh->get_renderable(0) : nullptr;
  // A layer with a set-up pending is not drawn with its old colours; it is left out until prepare
  // succeeds.
  if (!renderable || needs_setup || path >= renderable->items.size()) return;
  for (const CountedPtr<CustomRenderInstance>& item : renderable->items[path]) {
    if (!item || !item->state) continue;
    InstanceRenderState& drawn = *item->state;
    drawn.apply_material_state(state ? state : &material_state);
    drawn.world_matrix = matrix;
    drawn.priority = priority;
    // The name is written into the item's own state, which later calls reuse; prepare is what
    // writes the layer's own technique back.
    if (technique) {
      drawn.technique_variant = sc::kTechniqueByName;
      drawn.technique_name = technique;
    }
    list.add_geometry(item);
  }
}

void SkyLayer::set_color_a(const RGBA_Color& color) {
  // Skipping an equal colour spares prepare a rewrite of the vertex colours and a rebuild of the
  // drawables.
  if (color == color_a) return;
  color_a = color;
  needs_setup = true;
}

void SkyLayer::set_color_b(const RGBA_Color& color) {
  if (color == color_b) return;
  color_b = color;
  needs_setup = true;
}

void SkyLayer::set_color_c(const RGBA_Color& color) {
  if (color == color_c) return;
  color_c = color;
  needs_setup = true;
}

void SkyLayer::set_color_d(const RGBA_Color& color) {
  color_d = color;
  // Kept apart from the colour because write_colors picks the alpha by height: clouds use it from
  // kHorizonBand up, and stars use it weighted as their grey.
  alpha_d = color.alpha;
  needs_setup = true;
}

void SkyLayer::set_texture(int32_t id) {
  // The same id with no handle is asked for again, so an earlier request that gave none can be
  // repeated.
  if (id == texture_id && texture_handle != 0) return;
  // Has to come before texture_id changes, because the release goes by the old id.
  release_texture();
  texture_id = id;
  if (id == 0) return;
  if (TextureManager* textures = TextureManager::get_singleton_instance()) {
    texture_handle = textures->get_texture(id, sc::kTexturePriority);
  }
  apply_texture();
}

// Called when the mesh arrives and when a texture is set, so whichever comes last puts the texture
// on the surface.
void SkyLayer::apply_texture() {
  if (!mesh || !ready || texture_handle == 0 || mesh->get_surface_count() == 0) return;
  mesh->get_surface(0)->load_texture(0, texture_handle);
}

void SkyLayer::release_texture() {
  if (texture_id != 0 && texture_handle != 0) {
    if (TextureManager* textures = TextureManager::get_singleton_instance()) {
      textures->release_texture(texture_id);
    }
  }
  // A zero handle means nothing is held, which makes a second release do nothing.
  texture_handle = 0;
}
