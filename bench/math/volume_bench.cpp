// Frustum culling and box overlap throughput: the volume code against plain
// loops over the same data written here.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/projection.h"
#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/math/volumes/volume_intersection.h"

namespace {
constexpr size_t COUNT = 4096;

std::vector<AABB> make_boxes() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(-100, 100), size(0.5f, 10);
  std::vector<AABB> out;
  out.reserve(COUNT);
  for (size_t i = 0; i < COUNT; ++i) {
    out.emplace_back(Vector3D(pos(rng), pos(rng), pos(rng)), size(rng), size(rng), size(rng));
  }
  return out;
}

const FrustumVolume& frustum() {
  static FrustumVolume f;
  static const bool ready = [] {
    Projection p;
    p.set_perspective(60, 0.5f, 150, 1.5f);
    f.set_from_projection(p);
    return true;
  }();
  (void)ready;
  return f;
}

// items_per_second in M/s reads as boxes per microsecond.
void report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * COUNT);
}
}  // namespace

static void BM_FrustumCull_Ours(benchmark::State& state) {
  const auto boxes = make_boxes();
  const FrustumVolume& f = frustum();
  for (auto _ : state) {
    int visible = 0;
    for (const AABB& b : boxes) visible += VolumeIntersection::frustum_vs_aabb(f, b);
    benchmark::DoNotOptimize(visible);
  }
  report(state);
}
BENCHMARK(BM_FrustumCull_Ours);

// Two anchors for frustum culling:
// - BM_FrustumCull_PlainLoop keeps precomputed float centres and half sizes
//   and tests in float. It does less than the culling test must: the test
//   takes the box as its two corners and works in double precision (so that
//   boxes far from the origin are judged alike everywhere), computing the
//   centre and half size of each box as it goes.
// - BM_FrustumCull_DoubleLoop does that same work written out here: from
//   the boxes' corners, in double, the planes read from the frustum once.
//   The required throughput ratio is measured against it.

// Centre and half size per box, six float planes, early out.
static void BM_FrustumCull_PlainLoop(benchmark::State& state) {
  struct CentreExtent {
    float c[3], e[3];
  };
  std::vector<CentreExtent> boxes;
  for (const AABB& b : make_boxes()) {
    const Vector3D c = b.get_center(), e = b.get_size() * 0.5f;
    boxes.push_back({{c.x, c.y, c.z}, {e.x, e.y, e.z}});
  }
  std::vector<float> planes;
  for (const Plane& p : frustum().get_planes())
    planes.insert(planes.end(), {p.nx, p.ny, p.nz, p.d});
  for (auto _ : state) {
    int visible = 0;
    for (const CentreExtent& b : boxes) {
      bool in = true;
      for (size_t k = 0; k < planes.size() && in; k += 4) {
        const float* p = &planes[k];
        const float d = p[0] * b.c[0] + p[1] * b.c[1] + p[2] * b.c[2] + p[3];
        const float r =
            std::fabs(p[0]) * b.e[0] + std::fabs(p[1]) * b.e[1] + std::fabs(p[2]) * b.e[2];
        in = d + r >= 0;
      }
      visible += in;
    }
    benchmark::DoNotOptimize(visible);
  }
  report(state);
}
BENCHMARK(BM_FrustumCull_PlainLoop);

// The culling test's own arithmetic over the same AABBs, inlined.
static void BM_FrustumCull_DoubleLoop(benchmark::State& state) {
  const auto boxes = make_boxes();
  const std::vector<Plane> planes = frustum().get_planes();
  for (auto _ : state) {
    int visible = 0;
    for (const AABB& b : boxes) {
      const Vector3D& lo = b.get_pos();
      const Vector3D& hi = b.get_pos_size();
      const double cx = lo.x + (double(hi.x) - lo.x) / 2, cy = lo.y + (double(hi.y) - lo.y) / 2,
                   cz = lo.z + (double(hi.z) - lo.z) / 2;
      const double ex = hi.x - cx, ey = hi.y - cy, ez = hi.z - cz;
      bool in = true;
      for (size_t k = 0; k < planes.size() && in; ++k) {
        const Plane& p = planes[k];
        const double centre = p.nx * cx + p.ny * cy + p.nz * cz;
        const double reach = std::fabs(p.nx) * ex + std::fabs(p.ny) * ey + std::fabs(p.nz) * ez;
        in = centre + reach + p.d >= 0;
      }
      visible += in;
    }
    benchmark::DoNotOptimize(visible);
  }
  report(state);
}
BENCHMARK(BM_FrustumCull_DoubleLoop);

static void BM_BoxOverlap_Ours(benchmark::State& state) {
  const auto boxes = make_boxes();
  const AABB query(Vector3D(-20, -20, -20), 40, 40, 40);
  for (auto _ : state) {
    int hits = 0;
    for (const AABB& b : boxes) hits += query.intersects_with(b);
    benchmark::DoNotOptimize(hits);
  }
  report(state);
}
BENCHMARK(BM_BoxOverlap_Ours);

static void BM_BoxOverlap_PlainLoop(benchmark::State& state) {
  std::vector<float> flat;
  for (const AABB& b : make_boxes()) {
    flat.insert(flat.end(),
                {b.get_x1(), b.get_y1(), b.get_z1(), b.get_x2(), b.get_y2(), b.get_z2()});
  }
  const float q[6] = {-20, -20, -20, 20, 20, 20};
  for (auto _ : state) {
    int hits = 0;
    for (size_t i = 0; i < flat.size(); i += 6) {
      const float* b = &flat[i];
      hits +=
          b[0] < q[3] && b[1] < q[4] && b[2] < q[5] && q[0] < b[3] && q[1] < b[4] && q[2] < b[5];
    }
    benchmark::DoNotOptimize(hits);
  }
  report(state);
}
BENCHMARK(BM_BoxOverlap_PlainLoop);

ORV_BENCH_RATIO("BM_FrustumCull_Ours", "BM_FrustumCull_PlainLoop", RatioReporter::THROUGHPUT, 0);
ORV_BENCH_RATIO("BM_FrustumCull_Ours", "BM_FrustumCull_DoubleLoop", RatioReporter::THROUGHPUT, 0.8);
ORV_BENCH_RATIO("BM_BoxOverlap_Ours", "BM_BoxOverlap_PlainLoop", RatioReporter::THROUGHPUT, 0);
