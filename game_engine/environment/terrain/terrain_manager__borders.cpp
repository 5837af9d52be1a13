// The terrain manager's debug borders: one line strip along a region's two
// near edges, and one per subregion.
#include <algorithm>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/environment/terrain/terrain_manager.h"
#include "game_engine/environment/terrain/terrain_region.h"

namespace Terrain {

namespace {

// The base's sample in metres plus the lift (as if 0 without a base).
float lifted(const RegionBase* base, int32_t x, int32_t z, double lift) {
  const double h = base ? static_cast<double>(base->get_height(x, z)) : 0.0;
  return static_cast<float>(h + lift);
}

PolyArray* add_strip(Mesh& mesh, const CountedPtr<IMaterial>& material,
                     const TerrainManager::BorderDrawSettings& settings) {
  PolyArray* poly = mesh.add_surface_with_polyarray();
  if (material) poly->owner->set_material(material);
  poly->float_attribute = settings.value;
  poly->primitive_type = settings.primitive_type;
  poly->color_mode = settings.color_mode;
  poly->color = RGBA_Color(settings.color);
  return poly;
}

}  // namespace

void TerrainManager::update_region_borders(TerrainRegion& region) {
  // The variable handler (main thread) and the region callbacks (terrain
  // thread) both come here.
  MutexLock hold(mutex_);
  update_border(region, false, true);
  update_border(region, true, true);
}

void TerrainManager::update_border(TerrainRegion& region, bool subregions, bool rebuild) {
  const bool shown = subregions ? show_subregion_borders_.load() : show_region_borders_.load();
  Scene::Node*& node = subregions ? region.subregion_border_node : region.region_border_node;
  Scene::VisibilityVolumeNode*& visibility =
      subregions ? region.subregion_border_visibility : region.region_border_visibility;
  // Nodes of the live scene change on the main thread only: there an
  // existing node goes (to be built again when shown, after its heights
  // changed); one still on its way to the scene (no parent yet) is shown
  // or hidden instead. Off the main thread an existing node stays.
  if (node) {
    if (!is_main_thread()) return;
    if (!node->get_parent()) {
      node->set_visible(shown);
      return;
    }
    if (shown && !rebuild) return;
    delete node;
    node = nullptr;
    visibility = nullptr;
  }
  if (!shown || node || !scene_graph_) return;
  TerrainWorldMap* world = get_world_map();
  if (!world) return;
  const RegionBase* base = region.region_base.get();
  const int32_t size = world->get_region_size();
  const auto cs = static_cast<float>(world->get_cell_size());
  if (size < 1) return;

  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  if (!subregions) {
    PolyArray* poly = add_strip(*mesh, flat_material_, kRegionBorderSettings);
    auto positions = poly->positions();
    for (int32_t k = size - 1; k >= 0; --k) {
      positions->push_back(
          Vector3D(cs * static_cast<float>(k), lifted(base, k, 0, kRegionBorderLift), 0.0f));
    }
    // The corner (k = 0) is already there.
    for (int32_t k = 1; k < size; ++k) {
      positions->push_back(
          Vector3D(0.0f, lifted(base, 0, k, kRegionBorderLift), cs * static_cast<float>(k)));
    }
  } else {
    const int32_t n = std::max(region.get_subregions_per_side(), 1);
    const int32_t m = size / n;
    if (m < 1) return;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) {
        PolyArray* poly = add_strip(*mesh, flat_material_, kSubregionBorderSettings);
        auto positions = poly->positions();
        const int32_t ci = i * m, cj = j * m;
        const float ox = static_cast<float>(ci) * cs, oz = static_cast<float>(cj) * cs;
        for (int32_t k = m - 1; k >= 1; --k) {
          positions->push_back(Vector3D(ox + cs * static_cast<float>(k),
                                        lifted(base, ci + k, cj, kSubregionBorderLift), oz));
        }
        for (int32_t k = 0; k < m; ++k) {
          positions->push_back(Vector3D(ox + kSubregionSideOffset,
                                        lifted(base, ci, cj + k, kSubregionBorderLift),
                                        oz + cs * static_cast<float>(k)));
        }
      }
    }
  }

  Scene::StaticMeshNode* border = scene_graph_->create_static_mesh_node();
  border->set_mesh(mesh.get(), 0);
  border->set_name(subregions ? kSubregionBorderName : kRegionBorderName);
  border->set_movable(false);
  border->set_can_rotate(false);
  border->user_value = kBorderDrawSetting;
  BoxVolume bounds;
  mesh->compute_bounding_box(bounds);
  Scene::VisibilityVolumeNode* box = scene_graph_->create_visibility_volume_node(false);
  auto* volume = new BoxVolume();
  volume->set(Vector3D(-mesh->box_offset.x, -mesh->box_offset.y, -mesh->box_offset.z),
              mesh->box_size.x, mesh->box_size.y, mesh->box_size.z);
  node = border;
  visibility = box;
  queue_update_volume_node(box, volume);
  queue_add_scene_node(box, border);
  queue_add_scene_node(border, region.get_height_map_node());
  queue_register_volume_node(box);
}

}  // namespace Terrain
