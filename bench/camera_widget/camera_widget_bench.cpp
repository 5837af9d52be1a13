// The camera widget's frame of 5,000 visibility volumes of three mesh nodes
// each against the frame setup and the draw call made directly on the same
// scene and list set; its object pick among 10,000 selection volumes
// against the precise volume test run over every volume with the same ray.
#include <cstdint>
#include <memory>
#include <string>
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
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/scene/logic/physics_processor/pick_result.h"
#include "core_engine/scene/logic/physics_processor/volume_collision.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/selection_volume_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/support/memory_material.h"

namespace {

// Builds a client scene under a CameraWidget on a null renderer and times two jobs of the widget,
// drawing a frame and picking objects, each next to a hand-written equivalent. Every benchmark
// makes its own World and then fills it with either mesh volumes or selection volumes, which also
// places the camera for that scene. The anchors take the camera, settings, render lists and
// selection volumes from the same World, so both sides of a pair work on identically built data.
constexpr int kVolumes = 5000;
constexpr int kNodesPerVolume = 3;
constexpr int kPickSide = 100;
constexpr int32_t kWidth = 1280, kHeight = 720;

// One ready render list with one opaque operation.
void fill_source(Mesh& mesh) {
  mesh.add_surface_with_polyarray();
  // The operations below keep this raw pointer, so the mesh has to outlive the render list.
  Surface* surface = mesh.get_surface(0);
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, &mesh));
  list->chunk->vertex_count = 3;
  std::vector<CountedPtr<RenderOperation>> primary, secondary;
  // The primary and secondary sets each get an operation and a material of their own, but both
  // point at the same surface.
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

// A camera widget of kWidth × kHeight on a Screen, over a scene graph.
struct World {
  World() {
    vars.set_int_var("vg_enable_shadowmaps", 0);
    vars.set_int_var("vg_force_atlas_drawsets", 0);
    vars.set_float_var("vg_camera_objects_far_plane", 300.0f);
    renderer.current_mode.width = kWidth;
    renderer.current_mode.height = kHeight;
    screen.set_draw_area(new Drawable_GUIMesh());
    screen.set_size(kWidth, kHeight);
    widget = std::make_unique<CameraWidget>();
    screen.add_child(widget.get());
    widget->set_pos(0, 0);
    widget->set_size(kWidth, kHeight);
    camera = graph.create_camera_node();
    graph.get_root_node()->add_child(camera, true);
    widget->add_camera(camera, &graph);
  }
  // Destroys the widget ahead of all the members, while the screen it was added to and the camera
  // and graph it was given still exist.
  ~World() { widget.reset(); }

  void add_mesh_volumes() {
    fill_source(source);
    Scene::RootNode* root = graph.get_root_node();
    for (int i = 0; i < kVolumes; ++i) {
      // Volumes form a grid of 100 columns and 50 rows, 8 apart. Volume 0 is centred at x -400, z
      // -200 and volume 4999 at x 392, z 192. The boxes are 6 wide, which leaves a gap of 2
      // between neighbours.
      const float x = static_cast<float>(i % 100) * 8.0f - 400.0f;
      const float z = static_cast<float>(i / 100) * 8.0f - 200.0f;
      Scene::VisibilityVolumeNode* volume = graph.create_visibility_volume_node(false);
      root->add_child(volume, true);
      auto* box = new BoxVolume();
      box->set(Vector3D(x - 3, -3, z - 3), Vector3D(x + 3, 3, z + 3));
      volume->set_original_own_volume(box);
      graph.get_spatial_index()->insert(volume);
      for (int k = 0; k < kNodesPerVolume; ++k) {
        Scene::StaticMeshNode* node = graph.create_static_mesh_node();
        root->add_child(node, true);
        // All 15000 nodes share the one mesh, so the scene grows in nodes and volumes but not in
        // geometry.
        node->set_mesh(&source, 0);
        // The three nodes stand at x, x + 1 and x + 2, inside the box that ends at x + 3.
        node->set_position(x + static_cast<float>(k), 0.0f, z);
        volume->add_node(node);
      }
    }
    camera->set_view_direct({0, 20, -60}, {0, 0, 60}, 60.0f);
    camera->update();
  }

  // kPickSide² boxes on the ground, the camera looking down at them.
  void add_selection_volumes() {
    Scene::RootNode* root = graph.get_root_node();
    for (int i = 0; i < kPickSide * kPickSide; ++i) {
      Scene::DynamicObjectNode* owner = graph.create_dynamic_object_node();
      owner->set_object_id(i);
      // Owners stand 4 apart and their boxes are 2 wide, so boxes never touch. Owner 5050 has
      // column 50 and row 50, which puts it at the origin, the point passed to set_view_direct
      // below.
      owner->set_position(static_cast<float>(i % kPickSide) * 4.0f - 200.0f, 0.0f,
                          static_cast<float>(i / kPickSide) * 4.0f - 200.0f);
      root->add_child(owner, true);
      Scene::SelectionVolumeNode* volume = graph.create_selection_volume_node();
      owner->add_child(volume, true);
      auto* box = new BoxVolume();
      box->set(Vector3D(-1, -1, -1), Vector3D(1, 1, 1));
      volume->set_original_own_volume(box);
      graph.get_spatial_index()->insert(volume);
      selection.push_back(volume);
    }
    camera->set_view_direct({0, 150, -150}, {0, 0, 0}, 60.0f);
    // The farthest owner, at x -200, z 196, is about 427 from the camera position, so this
    // distance covers the whole grid. It equals the ray length used by both pick benchmarks.
    camera->set_far_plane(1000.0f);
    camera->update();
    // Neither pick benchmark draws in its loop, so this is the one pass over the widget tree
    // before they pick or unproject.
    screen.draw_tree();
  }

  // Members are destroyed in reverse order, so the variables and the renderer outlast everything
  // below them, and source outlasts the graph whose nodes point at it.
  QuietVars vars;
  NullRenderizer renderer;
  Mesh source;
  Scene::ClientSceneGraph graph;
  Scene::CameraNode* camera = nullptr;
  Screen screen;
  std::unique_ptr<CameraWidget> widget;
  std::vector<Scene::SelectionVolumeNode*> selection;
};

void BM_WidgetRender(benchmark::State& state) {
  World world;
  world.add_mesh_volumes();
  // One untimed frame first, so that work done only on the first render stays out of the result.
  // The direct benchmark does the same.
  world.widget->render(0, 0, kWidth, kHeight, 0, 0, 1);
  for (auto _ : state) world.widget->render(0, 0, kWidth, kHeight, 0, 0, 1);
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_WidgetRender)->Unit(benchmark::kMicrosecond);

// Anchor: the same frame's setup and draw call made directly.
void BM_DirectFrame(benchmark::State& state) {
  World world;
  world.add_mesh_volumes();
  // The widget's render is not called here, so the aspect is set by hand. Without the cast, 1280 /
  // 720 would be an integer division and give 1 instead of about 1.78.
  world.camera->set_aspect(static_cast<float>(kWidth) / kHeight);
  Scene::SceneRenderSettings& settings = world.widget->get_render_settings();
  RenderListSet& set = world.widget->get_render_lists();
  auto frame = [&] {
    settings.setup_frame(world.graph, *world.camera, set);
    world.renderer.render_frame_to(set);
    // Empties the lists after each frame, so that the next setup_frame does not start with this
    // frame's entries.
    for (auto& list : set.lists) list->clear();
  };
  frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMicrosecond);

void BM_PickObjects(benchmark::State& state) {
  World world;
  world.add_selection_volumes();
  std::vector<Scene::Node*> out;
  for (auto _ : state) {
    world.widget->pick_objects(1000.0f, out, kWidth / 2, kHeight / 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["picked"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PickObjects)->Unit(benchmark::kMicrosecond);

// Anchor: the precise test over every selection volume with the same ray.
void BM_TestEveryVolume(benchmark::State& state) {
  World world;
  world.add_selection_volumes();
  // The unprojected point lies on the line from the camera through the middle pixel (640, 360), so
  // subtracting the camera position gives the ray's direction.
  const Vector3D origin = world.widget->unproject(kWidth / 2.0f, kHeight / 2.0f, 0.0f);
  RayVolume ray;
  ray.set(origin, origin - world.camera->get_world_position(), 1000.0f);
  Scene::VolumeCollision tests;
  Scene::PickResult result;
  int hits = 0;
  for (auto _ : state) {
    // Reset on every pass, so the reported counter is the hits of one pass and not a sum over all
    // iterations.
    hits = 0;
    for (Scene::SelectionVolumeNode* volume : world.selection) {
      // The result object is reused, so it is cleared to keep one volume's result from reaching
      // the next test.
      result.clear();
      hits += tests.test(ray, *volume->get_volume(), result) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["picked"] = hits;
}
BENCHMARK(BM_TestEveryVolume)->Unit(benchmark::kMicrosecond);

}  // namespace

// Benchmarks are matched by these strings, so renaming a benchmark function means changing its
// name here too.
ORV_BENCH_RATIO("BM_WidgetRender", "BM_DirectFrame", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_PickObjects", "BM_TestEveryVolume", RatioReporter::TIME, 0);
