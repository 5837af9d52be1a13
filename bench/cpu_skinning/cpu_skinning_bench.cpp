// CpuSkinner::skin_vertices of 32,768 four-influence vertices against a
// plain loop that blends the same four matrices per vertex and transforms
// the position and normal.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/cpu_skinner.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/skinning_constants.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_vertex_buffer.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Follows the skinner's own scratch constant, so the fixture, both loops and the item counts
// change with it.
constexpr uint32_t kVertices = kSkinScratchVertices;
constexpr uint32_t kBones = 4;

// Copied byte for byte into the chunk, so field order and sizes matter. The plain loop reads
// position, normal, bones and weights and leaves uv and words alone.
struct CpuVertex {
  float position[3];
  float normal[3];
  float uv[2];
  uint32_t words[3];
  uint8_t bones[4];
  float weights[4];
};

// Gives both benchmarks the same posed skeleton and vertices. Members are destroyed in reverse
// order, so vars outlives the renderer and the mesh.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    Skeleton* s = mesh.create_skeleton(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
      auto b = std::make_unique<Bone>();
      b->set_name("bone" + std::to_string(i));
      Matrix4D local;
      local.load_rotate_y(0.1f * static_cast<float>(i));
      b->set_local_matrix(local);
      s->add_bone(std::move(b));
    }
    // Runs while the bones hold just their local matrices; the poses follow, and update() comes
    // once the four are set.
    s->update_bone_transforms();
    for (uint32_t i = 0; i < kBones; ++i) {
      Matrix4D pose;
      pose.load_rotate_x(0.2f * static_cast<float>(i));
      s->get_bone(i)->set_pose_matrix(pose);
    }
    s->update();
    skeleton = s;
    vertices.resize(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i) {
      CpuVertex& v = vertices[i];
      // x repeats every 97 vertices, so vertex 100 gets 3. The four weights below add up to 1.
      const float f = static_cast<float>(i % 97);
      v = CpuVertex{{f, 1, 2}, {0, 1, 0},    {0.5f, 0.5f},
                    {1, 2, 3}, {0, 1, 2, 3}, {0.4f, 0.3f, 0.2f, 0.1f}};
    }
    auto list = CountedPtr<RenderList>::adopt(new RenderList());
    list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, &mesh));
    list->chunk->vertex_count = kVertices;
    list->chunk->cpu_vertices = std::make_unique<uint8_t[]>(size_t{kVertices} * 64);
    std::memcpy(list->chunk->cpu_vertices.get(), vertices.data(), size_t{kVertices} * 64);
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
    list->set_operations({op});
    mesh.renderables.push_back(list);
    // Borrowed: the local op ends with this constructor, so the pointer relies on the list in
    // mesh.renderables to keep the operation alive.
    operation = op.get();
  }
  GlobalVars vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  Mesh mesh;
  Skeleton* skeleton = nullptr;
  RenderOperation* operation = nullptr;
  std::vector<CpuVertex> vertices;
};
// 12 + 12 + 8 + 12 + 4 + 16 bytes; the literal 64 in the chunk's allocation and copy depends on
// this sum.
static_assert(sizeof(CpuVertex) == 64);

void BM_SkinVertices(benchmark::State& state) {
  Setup setup;
  CpuSkinner skinner;
  GeometryChunk& chunk = *setup.mesh.renderables[0]->chunk;
  for (auto _ : state) {
    // The buffer is full after one upload: empty it for the next.
    if (auto* buffer = static_cast<MemoryVertexBuffer*>(setup.renderer->skinning_buffer.get())) {
      // The null check covers a renderer that has no skinning buffer yet.
      buffer->written = 0;
    }
    benchmark::DoNotOptimize(
        skinner.skin_vertices(setup.mesh, setup.skeleton, chunk, setup.operation));
    setup.renderer->clear_calls();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinVertices);

// Anchor: the four matrices blended per vertex and applied, into a plain
// array.
void BM_PlainBlendLoop(benchmark::State& state) {
  Setup setup;
  const auto& bones = setup.skeleton->get_skin_matrix_list();
  // Sixteen floats keep the 64-byte stride of the input; the loop writes the first six, position
  // then normal.
  std::vector<float> out(size_t{kVertices} * 16);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kVertices; ++i) {
      const CpuVertex& v = setup.vertices[i];
      // Three rows of four, with the translation in elements 3, 7 and 11. The fourth row is left
      // out because the transform below does not use it.
      float m[12] = {};
      for (int j = 0; j < 4; ++j) {
        const float* b = bones[v.bones[j]].m;
        for (int e = 0; e < 12; ++e) m[e] += v.weights[j] * b[e];
      }
      float* o = out.data() + size_t{i} * 16;
      for (int r = 0; r < 3; ++r) {
        o[r] = m[r * 4] * v.position[0] + m[r * 4 + 1] * v.position[1] +
               m[r * 4 + 2] * v.position[2] + m[r * 4 + 3];
        // The normal takes the rotation part without the translation, and its length is not
        // restored after blending.
        o[3 + r] = m[r * 4] * v.normal[0] + m[r * 4 + 1] * v.normal[1] + m[r * 4 + 2] * v.normal[2];
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainBlendLoop);

}  // namespace

ORV_BENCH_RATIO("BM_SkinVertices", "BM_PlainBlendLoop", RatioReporter::TIME, 1.2);
