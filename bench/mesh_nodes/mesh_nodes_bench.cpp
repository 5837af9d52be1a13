// Queuing 5,000 static mesh nodes of three slots each into a render-list
// set, against the direct split calls with the same meshes, matrices and
// states; registering 500 light nodes against 500 plain light-set adds.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "tests/support/memory_material.h"

namespace {

// Compares scene nodes that queue themselves with loops that make the underlying calls directly.
// MeshScene supplies the mesh nodes for both mesh benchmarks and make_lights the light nodes for
// both light benchmarks, so each pair works on equal data. Every iteration first empties the
// render-list set and then refills it, with the emptying timed on both sides. Item counts are per
// mesh slot or per light.
constexpr uint32_t kMeshNodes = 5000;
constexpr uint32_t kSlots = 3;
constexpr uint32_t kLights = 500;

// A mesh of one ready render list with two opaque operations.
std::unique_ptr<Mesh> make_source() {
  auto mesh = std::make_unique<Mesh>();
  mesh->add_surface_with_polyarray();
  Surface* surface = mesh->get_surface(0);
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  // The chunk is given the mesh's raw pointer, and the mesh in turn holds the list that holds the
  // chunk. The unique_ptr can be moved out freely, since the Mesh itself keeps its address.
  list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, mesh.get()));
  list->chunk->vertex_count = 3;
  std::vector<CountedPtr<RenderOperation>> primary, secondary;
  for (int k = 0; k < 2; ++k) {
    // Each pass adds a separate operation to both lists, so the primary and secondary lists end
    // with two each and share none.
    for (auto* ops : {&primary, &secondary}) {
      auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
      // The handle returned by make lives until the end of this statement, so the pointer is still
      // good when the new handle is built from it.
      op->material = CountedPtr<IMaterial>(MemoryMaterial::make("opaque", {}).get());
      op->surface = surface;
      ops->push_back(op);
    }
  }
  list->set_operations(primary);
  list->set_secondary_operations(secondary);
  mesh->renderables.push_back(list);
  return mesh;
}

struct MeshScene {
  MeshScene() {
    // Only three meshes exist. Every node refers to the same ones, one per slot, so the run
    // measures queuing and not the reading of thousands of distinct meshes.
    for (uint32_t s = 0; s < kSlots; ++s) sources.push_back(make_source());
    for (uint32_t i = 0; i < kMeshNodes; ++i) {
      auto node = std::make_unique<Scene::StaticMeshNode>();
      for (uint32_t s = 0; s < kSlots; ++s) node->set_mesh(sources[s].get(), s);
      // Lays the nodes out in rows of 100 along x, 50 rows deep: node 250 stands at (50, 0, 2).
      node->set_position(static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100));
      // The direct benchmark passes the same 3 to add_mesh_split; the two values must change
      // together or the sides queue different work.
      node->pass_mask = 3;
      nodes.push_back(std::move(node));
    }
  }
  // Declared before the nodes so that it is destroyed after them, since the nodes were handed raw
  // pointers to these meshes.
  std::vector<std::unique_ptr<Mesh>> sources;
  std::vector<std::unique_ptr<Scene::StaticMeshNode>> nodes;
};

void clear(RenderListSet& set) {
  for (auto& list : set.lists) list->clear();
}

void BM_QueueStaticMeshNodes(benchmark::State& state) {
  MeshScene scene;
  RenderListSet set;
  for (auto _ : state) {
    // Without this the lists would go on growing by another 5,000 x 3 = 15,000 queued slots per
    // iteration, and later iterations would not be comparable with the first.
    clear(set);
    for (auto& node : scene.nodes) node->queue_meshes(set);
    benchmark::DoNotOptimize(set.lists[0]->instances.data());
  }
  state.SetItemsProcessed(state.iterations() * kMeshNodes * kSlots);
}
BENCHMARK(BM_QueueStaticMeshNodes);

// Anchor: the split calls the nodes end in, from flat arrays.
void BM_DirectMeshSplits(benchmark::State& state) {
  MeshScene scene;
  // Holds what one split call needs. The matrix is a copy, but the mesh, lights and material are
  // pointers into the scene, which must outlive the draws.
  struct Draw {
    Mesh* mesh;
    const LightIndexList* lights;
    Matrix4D world;
    const MaterialState* material;
  };
  std::vector<Draw> draws;
  for (auto& node : scene.nodes) {
    // Flattening happens before timing starts, so the lookups through the node are charged to the
    // node benchmark alone.
    for (uint32_t s = 0; s < kSlots; ++s) {
      draws.push_back({node->get_mesh(s), &node->render_list->light_indices,
                       node->get_world_matrix(), node->rendering_parameters.get()});
    }
  }
  RenderListSet set;
  for (auto _ : state) {
    clear(set);
    for (const Draw& d : draws) {
      // The lists are passed in the order 0, 2, 1, not by index; swapping the last two would send
      // instances to the wrong list.
      CustomRenderList::add_mesh_split(3, set.lists[0].get(), set.lists[2].get(),
                                       set.lists[1].get(), *d.mesh, d.lights, d.world, 0,
                                       d.material, 0xFF);
    }
    benchmark::DoNotOptimize(set.lists[0]->instances.data());
  }
  state.SetItemsProcessed(state.iterations() * kMeshNodes * kSlots);
}
BENCHMARK(BM_DirectMeshSplits);

std::vector<std::unique_ptr<Scene::LightNode>> make_lights() {
  std::vector<std::unique_ptr<Scene::LightNode>> lights;
  for (uint32_t i = 0; i < kLights; ++i) {
    auto light = std::make_unique<Scene::LightNode>();
    // Every tenth light is directional, starting with light 0: 50 directional and 450 point lights
    // out of 500.
    light->light.set_type(i % 10 == 0 ? Light::DIRECTIONAL : Light::POINT);
    light->set_position(static_cast<float>(i), 2.0f, 0.0f);
    lights.push_back(std::move(light));
  }
  return lights;
}

void clear_lights(RenderListSet& set) {
  set.frame_state->lights->primary_lights.clear();
  set.frame_state->lights->other_lights.clear();
}

void BM_RegisterLightNodes(benchmark::State& state) {
  auto lights = make_lights();
  RenderListSet set;
  for (auto _ : state) {
    // Both groups are emptied, since the lights made here are of two types and leftovers in either
    // would pile up across iterations.
    clear_lights(set);
    for (auto& light : lights) light->register_light(set);
    benchmark::DoNotOptimize(set.frame_state->lights->other_lights.data());
  }
  state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_RegisterLightNodes);

// Anchor: the registry's adds alone.
void BM_LightSetAdds(benchmark::State& state) {
  auto lights = make_lights();
  RenderListSet set;
  // Taken once before the loop, so the anchor does not pay for reaching the camera on each add.
  const Matrix4D view = set.frame_state->cameras[0]->view;
  for (auto _ : state) {
    clear_lights(set);
    for (auto& light : lights) set.frame_state->lights->add(&light->light, view, 1);
    benchmark::DoNotOptimize(set.frame_state->lights->other_lights.data());
  }
  state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_LightSetAdds);

}  // namespace

ORV_BENCH_RATIO("BM_QueueStaticMeshNodes", "BM_DirectMeshSplits", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RegisterLightNodes", "BM_LightSetAdds", RatioReporter::TIME, 0);
