// A frame's scene setup (culling, light registration, queuing and, with
// shadows, the two cascades of phase 0) on 5,000 visibility volumes of three
// mesh nodes each and 50 lights, against the bare spatial-index queries the
// same frame makes with the same boxes.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/null_renderizer.h"
#include "bench/support/quiet_global_vars.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/support/memory_material.h"

namespace {

// The volumes stand 100 to a row, so 5000 make 50 rows, and with three nodes each the scene holds
// 15,000 mesh nodes.
constexpr int kVolumes = 5000;
constexpr int kNodesPerVolume = 3;
constexpr int kLights = 50;

// One ready render list with one opaque operation.
void fill_source(Mesh& mesh) {
  mesh.add_surface_with_polyarray();
  Surface* surface = mesh.get_surface(0);
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, &mesh));
  list->chunk->vertex_count = 3;
  std::vector<CountedPtr<RenderOperation>> primary, secondary;
  // Runs once per set, so primary and secondary each own a separate operation while both point at
  // the same surface.
  for (auto* ops : {&primary, &secondary}) {
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
    op->material = CountedPtr<IMaterial>(MemoryMaterial::make("opaque", {}).get());
    op->surface = surface;
    ops->push_back(op);
  }
  list->set_operations(primary);
  list->set_secondary_operations(secondary);
  mesh.renderables.push_back(list);
}

// Member order matters: the variables, renderer and source mesh are declared before the graph, so
// they are built first and outlive the nodes that point at them.
struct World {
  explicit World(bool shadows) {
    vars.set_int_var("vg_enable_shadowmaps", shadows ? 1 : 0);
    vars.set_int_var("vg_force_atlas_drawsets", 0);
    vars.set_float_var("vg_camera_objects_far_plane", 300.0f);
    for (int i = 0; i < 4; ++i) {
      // The four scales come out as 50, 100, 150 and 200.
      vars.set_float_var(("vg_shadowmaps_scale_" + std::to_string(i)).c_str(), 50.0f * (i + 1));
    }
    vars.set_float_var("vg_shadows_depth_range", 600.0f);
    vars.set_float_var("vg_shadows_depth_offset", 300.0f);
    renderer.caps |= 0x100;
    fill_source(source);
    Scene::RootNode* root = graph.get_root_node();
    for (int i = 0; i < kVolumes; ++i) {
      // Integer division picks the row and the remainder picks the column, 8 units apart. Volume 0
      // lands at x -400, z -200 and volume 4999 at x 392, z 192.
      const float x = static_cast<float>(i % 100) * 8.0f - 400.0f;
      const float z = static_cast<float>(i / 100) * 8.0f - 200.0f;
      Scene::VisibilityVolumeNode* volume = graph.create_visibility_volume_node(false);
      root->add_child(volume, true);
      auto* box = new BoxVolume();
      // The box is 6 units wide on an 8 unit grid, which leaves a gap of 2 between neighbours. It
      // is set before the insert below, so the index receives a volume that already has its
      // bounds.
      box->set(Vector3D(x - 3, -3, z - 3), Vector3D(x + 3, 3, z + 3));
      volume->set_original_own_volume(box);
      graph.get_spatial_index()->insert(volume);
      for (int k = 0; k < kNodesPerVolume; ++k) {
        Scene::StaticMeshNode* node = graph.create_static_mesh_node();
        root->add_child(node, true);
        node->set_mesh(&source, 0);
        // The nodes sit at x, x + 1 and x + 2, inside the box that ends at x + 3. In the tree they
        // are siblings of the volume under the root; add_node alone ties them to it.
        node->set_position(x + static_cast<float>(k), 0.0f, z);
        volume->add_node(node);
      }
    }
    for (int i = 0; i < kLights; ++i) {
      Scene::LightNode* light = graph.create_light_node();
      light->light.set_type(Light::POINT);
      light->light.range_end = 6.0f;
      root->add_child(light, true);
      light->state = 0;
      // Ten lights to a row and five rows: light 49 stands at x 80, z 80. With a range of 6 and a
      // spacing of 20, their reaches do not overlap.
      light->set_position(static_cast<float>(i % 10) * 20.0f - 100.0f, 4.0f,
                          static_cast<float>(i / 10) * 20.0f);
    }
    camera = graph.create_camera_node();
    root->add_child(camera, true);
    camera->set_view_direct({0, 20, -60}, {0, 0, 60}, 60.0f);
    camera->set_aspect(16.0f / 9.0f);
    camera->update();
    // Made last, when every variable it may read has its value.
    settings = std::make_unique<Scene::SceneRenderSettings>();
  }

  // Sets up a frame without drawing it. The queued operations and registered lights are emptied by
  // hand, so leftovers cannot pile up from one iteration to the next. The clearing counts towards
  // the measured time.
  void frame() {
    settings->setup_frame(graph, *camera, set);
    for (auto& list : set.lists) list->clear();
    set.frame_state->lights->primary_lights.clear();
    set.frame_state->lights->other_lights.clear();
  }

  QuietVars vars;
  NullRenderizer renderer;
  Mesh source;
  Scene::ClientSceneGraph graph;
  Scene::CameraNode* camera = nullptr;
  RenderListSet set;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
};

void BM_SetupFrame(benchmark::State& state) {
  World world(state.range(0) != 0);
  // One untimed frame first, so work done only on the first setup stays out of the result.
  world.frame();
  for (auto _ : state) world.frame();
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_SetupFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Encloses the frustum in an axis-aligned box. AABB takes the minimum corner and three extents:
// corners (-10, 0, 5) and (30, 20, 105) give the extents 40, 20 and 100.
AABB box_of(const Matrix4D& view_projection) {
  Vector3D min, max;
  Scene::SceneRenderSettings::frustum_bounds(view_projection, min, max);
  return AABB(min, max.x - min.x, max.y - min.y, max.z - min.z);
}

// Anchor: the frame's queries alone, with the boxes the frame used.
void BM_IndexQueries(benchmark::State& state) {
  const bool shadows = state.range(0) != 0;
  World world(shadows);
  // Called directly rather than through frame(), so the lists are still as setup left them when
  // their cameras are read below.
  world.settings->setup_frame(world.graph, *world.camera, world.set);
  // A copy, so that shortening the far plane to the settings' object distance leaves the camera
  // itself unchanged.
  Projection cut = world.camera->projection;
  cut.set_far_plane(world.settings->camera_objects_far_plane);
  const AABB view_box = box_of(cut.projection_matrix * cut.view_matrix);
  std::vector<AABB> cascades;
  // Without shadows the vector stays empty and the timed loop makes just the two view queries.
  if (shadows) {
    // Phase 0 renders cascades 0 and 1.
    for (uint32_t k = 4; k < 6; ++k)
      cascades.push_back(box_of(world.set.lists[k]->camera->view_projection));
  }
  // Static because 20,000 pointers would take 160,000 bytes of stack on a 64-bit platform. The
  // queries share the array, since only their counts are used.
  static Scene::VolumeNode* results[20000];
  Scene::GridSpatialIndex& index = *world.graph.get_spatial_index();
  for (auto _ : state) {
    uint32_t found = index.query_layer_boxes(results, 20000, &view_box, 1, 3, false);
    found += index.query_layer_boxes(results, 2000, &view_box, 1, 5, false);
    for (const AABB& box : cascades)
      found += index.query_layer_boxes(results, 20000, &box, 1, 3, false);
    // The sum is handed over so that the compiler cannot discard the queries.
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
// The arguments match those of BM_SetupFrame, so each shadow setting has its own counterpart.
BENCHMARK(BM_IndexQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCH_RATIO("BM_SetupFrame", "BM_IndexQueries", RatioReporter::TIME, 0);
