// Mesh data paths against plain copies of the same bytes: reading an
// influence-area block of 100 areas, and making a shared polyarray of
// 10 000 vertices unique and appending 10 000 more.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"

namespace {

// Builds test data once per benchmark, then times the library call and one or more raw copies of
// the same bytes. The area half serialises a set of box-shaped areas and reads that block back
// repeatedly. The polyarray half fills two arrays alike and joins them. StreamPairs exposes those
// arrays' streams so the anchors copy the bytes that the join has to move.
constexpr int kAreas = 100;
constexpr uint32_t kVertices = 10000;

// Produces the input by writing real areas out, so the reader gets a block in the layout of its
// own writer. Area i is a unit-wide slab along x: area 3 is set from the corners (3, 0, 0) and (4,
// 2, 1).
std::unique_ptr<DynamicBuffer> area_block() {
  InfluenceAreas areas;
  for (int i = 0; i < kAreas; ++i) {
    BoxVolume box;
    const float f = static_cast<float>(i);
    box.set(Vector3D(f, 0, 0), Vector3D(f + 1, 2, 1));
    auto volume = std::make_unique<PolygonVolume>();
    volume->set_from_box(box);
    volume->compute_normals();
    areas.add_area(CountedPtr<InfluenceArea>::adopt(
        new InfluenceArea("area_" + std::to_string(i), std::move(volume), i)));
  }
  return areas.write();
}

void BM_InfluenceAreasRead(benchmark::State& state) {
  auto block = area_block();
  InfluenceAreas areas;
  for (auto _ : state) {
    // The buffer object is made anew each time, so no state from one read reaches the next. The
    // areas object is shared, so from the second iteration on the read goes into one already read
    // into.
    DynamicBuffer in(block->data, block->size);
    areas.read(in);
    benchmark::DoNotOptimize(areas.get_area_count());
  }
}
BENCHMARK(BM_InfluenceAreasRead);

// Anchor: copying the block's bytes.
void BM_InfluenceBlockMemcpy(benchmark::State& state) {
  auto block = area_block();
  // Allocated before the loop, so the anchor pays for the copy alone and not for memory.
  std::vector<uint8_t> to(block->size);
  for (auto _ : state) {
    std::memcpy(to.data(), block->data, block->size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InfluenceBlockMemcpy);

// n vertices in every stream, indexed.
void fill(PolyArray& p, uint32_t n) {
  auto positions = p.positions();
  auto normals = p.normals();
  auto colors = p.colors(0);
  auto skin = p.skin_weights();
  auto uv = p.texcoords(0);
  auto indices = p.indices();
  for (uint32_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i);
    positions->push_back({f, f, f});
    normals->push_back({0, 1, 0});
    colors->push_back(RGBA_Color(255, 255, 255, 255));
    // Two bones, 0 and 1, at half weight each, so the weights sum to 1.
    skin->push_back({{0, 1, 0, 0}, {0.5f, 0.5f, 0}, 2});
    uv->push_back({f, f});
    // Indices are 16 bits wide, so n must not exceed 65,536; the next index would wrap to 0. The
    // 10,000 used here fits.
    indices->push_back(static_cast<uint16_t>(i));
  }
}

void BM_MakeUniqueAppend(benchmark::State& state) {
  PolyArray base(nullptr);
  fill(base, kVertices);
  PolyArray more(nullptr);
  fill(more, kVertices);
  for (auto _ : state) {
    // Each iteration starts from a new copy of base. Detaching it before the append gives the copy
    // streams of its own, so base keeps its 10,000 vertices and every iteration does the same
    // work.
    PolyArray copy(nullptr, base);
    copy.make_unique();
    copy.append(more);
    benchmark::DoNotOptimize(copy.get_vertex_count());
  }
}
BENCHMARK(BM_MakeUniqueAppend);

// Both arrays' streams in one order.
struct StreamPairs {
  // The pointer arrays are set up before this body runs, while the streams are still empty. They
  // therefore rely on fill growing the stream objects in place, and sizes may be read only after
  // construction.
  StreamPairs() {
    fill(base, kVertices);
    fill(more, kVertices);
  }
  // Must stay declared ahead of the pointer arrays: members are initialised in declaration order,
  // and the arrays' initialisers call into these two.
  PolyArray base{nullptr};
  PolyArray more{nullptr};
  // Plain pointers into base and more, valid only while this object lives. A copied StreamPairs
  // would still point into the original.
  const VertexStream* from_base[6] = {base.positions().get(),  base.normals().get(),
                                      base.colors(0).get(),    base.skin_weights().get(),
                                      base.texcoords(0).get(), base.indices().get()};
  const VertexStream* from_more[6] = {more.positions().get(),  more.normals().get(),
                                      more.colors(0).get(),    more.skin_weights().get(),
                                      more.texcoords(0).get(), more.indices().get()};
};

// Anchor (a floor): copying both arrays' streams into warm room for the
// joined ones.
void BM_StreamsMemcpy(benchmark::State& state) {
  const StreamPairs pairs;
  const auto& from_base = pairs.from_base;
  const auto& from_more = pairs.from_more;
  std::vector<std::vector<uint8_t>> to;
  // Double room is enough because both arrays are filled with the same vertex count. A stream of n
  // bytes puts base at 0 to n and more at n to 2n.
  for (const VertexStream* s : from_base) to.emplace_back(2 * s->get_byte_size());
  for (auto _ : state) {
    for (size_t i = 0; i < to.size(); ++i) {
      const size_t n = from_base[i]->get_byte_size();
      std::memcpy(to[i].data(), from_base[i]->get_bytes(), n);
      std::memcpy(to[i].data() + n, from_more[i]->get_bytes(), n);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StreamsMemcpy);

// The same-work anchor: every iteration allocates as a copied array does,
// a fresh block per stream for the unique copy, then a larger one that the
// appended stream grows into.
void BM_StreamsAllocateCopyGrow(benchmark::State& state) {
  const StreamPairs pairs;
  for (auto _ : state) {
    for (size_t i = 0; i < 6; ++i) {
      const size_t n = pairs.from_base[i]->get_byte_size();
      // The for_overwrite form leaves the bytes uninitialised, so no zeroing is added to the cost
      // of allocating and copying.
      auto unique = std::make_unique_for_overwrite<uint8_t[]>(n);
      std::memcpy(unique.get(), pairs.from_base[i]->get_bytes(), n);
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(2 * n);
      // The base bytes are copied a second time here, as growing a block does. This anchor thus
      // moves 3n bytes per stream where the warm one moves 2n.
      std::memcpy(grown.get(), unique.get(), n);
      std::memcpy(grown.get() + n, pairs.from_more[i]->get_bytes(), n);
      benchmark::DoNotOptimize(grown.get());
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StreamsAllocateCopyGrow);

}  // namespace

ORV_BENCH_RATIO("BM_InfluenceAreasRead", "BM_InfluenceBlockMemcpy", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_MakeUniqueAppend", "BM_StreamsMemcpy", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_MakeUniqueAppend", "BM_StreamsAllocateCopyGrow", RatioReporter::TIME, 0);
