// ResourceMeshConvert::pack_meshes of one mesh of 50,000 vertices
// (positions, normals, colours, two coordinate sets, one weight each, a
// 3-bone skeleton), render list rebuilt and read back included, against a
// memcpy of the same streams: the least any writer must do to get them into
// a blob. Both count the streams' bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_test_blobs.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Times packing a mesh into a resource against copying its vertex streams into one flat buffer.
// Both benchmarks get their mesh from make_mesh, which writes a blob with the tests' writer and
// converts it back, so the packer works on a mesh that came through the real reader. streams_of
// defines which bytes count, and stream_bytes turns that into the figure both sides report, which
// makes their throughputs comparable.
constexpr uint32_t kVertices = 50000;

struct Renderer {
  Renderer() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    renderer->max_hardware_bones = 48;
  }
  // Declared before the renderer, so it exists when the constructor body creates the renderer and
  // is still there when the renderer is destroyed.
  GlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

// The static is built on the first call and reused after that, so the factory is installed and the
// renderer created once, however often the benchmarks are entered.
Renderer& renderer() {
  static Renderer r;
  return r;
}

// The mesh, read from a blob the tests' writer lays out.
CountedPtr<Mesh> make_mesh() {
  // Called for its effect only: the renderer has to exist before the blob is converted below.
  renderer();
  using namespace mesh_test;
  MeshRecord m;
  m.surfaces = {surface("Body")};
  Level& level = m.surfaces[0].levels[0];
  level = triangle_level(kVertices);
  // Bones are dealt out in turn at full weight: vertex 4 goes to bone 1, vertex 5 to bone 2,
  // vertex 6 to bone 0 again.
  for (uint32_t v = 0; v < kVertices; ++v) level.weights.push_back({{v % 3, 1.0f}});
  m.has_skeleton = true;
  m.bones = {{{0, 0, 0, 1}, {0, 1, 0}, "Bip01", -1, -1},
             {{0, 0, 0, 1}, {1, 0, 0}, "Bip01 Spine", 0, -1},
             {{0, 0, 0, 1}, {0, 0, 1}, "Bip01 Head", 1, -1}};
  const std::string blob = raw_blob(10, {m});
  Resource packed;
  packed.set_storage_type(Resource::STORAGE_RAW);
  packed.get_raw_buffer().append_bytes(blob.data(), blob.size());
  std::vector<CountedPtr<Mesh>> meshes;
  ResourceMeshConvert::convert_mesh_blob(meshes, packed);
  // at() throws if the conversion gave no mesh, so a failed read ends the run here and is not
  // timed as an empty one.
  return meshes.at(0);
}

// The level's streams as (bytes, size) pairs.
std::vector<std::pair<const void*, size_t>> streams_of(Mesh& mesh) {
  // Needs a mesh whose surface 0 has a polyarray with data; nothing on this chain is checked for
  // null.
  PolyArrayData& d = *mesh.get_surface(0)->get_polyarray()->get_data();
  std::vector<std::pair<const void*, size_t>> out;
  // A stream the mesh lacks is left out, so it adds neither a copy nor bytes to the total. The
  // pairs point into the mesh and are good only while it lives unchanged.
  auto add = [&](const VertexStream* s) {
    if (s) out.emplace_back(s->get_bytes(), s->get_byte_size());
  };
  add(d.positions.get());
  add(d.normals.get());
  add(d.indices.get());
  add(d.colors[0].get());
  for (const auto& set : d.texcoords) add(set.get());
  add(d.skin_weights.get());
  return out;
}

int64_t stream_bytes(Mesh& mesh) {
  int64_t total = 0;
  for (const auto& s : streams_of(mesh)) total += static_cast<int64_t>(s.second);
  return total;
}

void BM_PackMeshes(benchmark::State& state) {
  CountedPtr<Mesh> mesh = make_mesh();
  const std::vector<CountedPtr<Mesh>> list{mesh};
  for (auto _ : state) {
    // The resource is destroyed at the end of each iteration, so freeing it is part of the
    // measured time.
    std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes(list);
    benchmark::DoNotOptimize(packed->get_raw_buffer().data);
    benchmark::ClobberMemory();
  }
  // Counts the source streams and not the size of the packed resource, so the writer gets no
  // credit for the extra records it emits.
  state.SetBytesProcessed(state.iterations() * stream_bytes(*mesh));
}
BENCHMARK(BM_PackMeshes);

void BM_MemcpyStreams(benchmark::State& state) {
  CountedPtr<Mesh> mesh = make_mesh();
  const auto streams = streams_of(*mesh);
  std::vector<uint8_t> out(static_cast<size_t>(stream_bytes(*mesh)));
  for (auto _ : state) {
    // Starts over at the front each time. The buffer's size is the sum over these same streams, so
    // the last copy ends exactly at its end.
    uint8_t* at = out.data();
    for (const auto& s : streams) {
      std::memcpy(at, s.first, s.second);
      at += s.second;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * stream_bytes(*mesh));
}
BENCHMARK(BM_MemcpyStreams);

}  // namespace

ORV_BENCH_RATIO("BM_PackMeshes", "BM_MemcpyStreams", RatioReporter::THROUGHPUT, 0);
