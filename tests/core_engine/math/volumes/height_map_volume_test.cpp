/*
 * Checks how a height map stores 16-bit samples, interpolates between them and shares them between
 * clones. Most tests start from the ramp that grid fills in, whose heights world predicts, while
 * the surface test uses uneven samples and computes its own planes. Lookups outside the grid must
 * give sentinel values, and refused writes must leave the samples as they were. Clones hold the
 * same counted sample holder, so a write through one volume shows in the other until one of them
 * is set again.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/volumes/height_map_volume.h"

namespace {
// Three samples at this spacing cover 0 to 4 in x and z; the literal coordinates below, such as
// 4.0f and 3.999f, depend on it.
constexpr float CELL = 2;

// 3 x 3 samples 64 * (1 + x + 3 z): world heights 1 to 9.
HeightMapVolume& grid(HeightMapVolume& h, Vector3D position = {0, 0, 0}) {
  std::vector<uint16_t> s(9);
  for (int z = 0; z < 3; ++z) {
    // Samples are stored row by row along x. Cell (2, 1) is index 5 and holds 64 * 6 = 384, which
    // reads back as height 6.
    for (int x = 0; x < 3; ++x) s[z * 3 + x] = static_cast<uint16_t>(64 * (1 + x + 3 * z));
  }
  EXPECT_TRUE(h.set(position, s, 3, 3, CELL));
  return h;
}

float world(int x, int z) {
  return 1.0f + x + 3 * z;
}
}  // namespace

TEST(HeightMapVolume, InterpolationInsideAndAtTheEdges) {
  HeightMapVolume h;
  EXPECT_EQ(h.get_type(), Volume::HEIGHT_MAP);
  grid(h);
  // Sample points of the cells inside the grid give the samples.
  for (int z = 0; z < 2; ++z) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(h.get_interpolated_height_local(x * CELL, z * CELL), world(x, z)) << x << z;
    }
  }
  // The last column and row (index width - 1) are outside.
  for (float x : {4.0f, 4.5f, 100.0f}) {
    // 4.0 / 2 is index 2, the last sample, which has no neighbour beyond it to interpolate with.
    EXPECT_EQ(h.get_interpolated_height_local(x, 1), OUT_OF_GRID_HEIGHT) << x;
    EXPECT_EQ(h.get_interpolated_height_local(1, x), OUT_OF_GRID_HEIGHT) << x;
  }
  // -2.5 / 2 is -1.25, a negative index whether it is truncated or floored.
  EXPECT_EQ(h.get_interpolated_height_local(-2.5f, 1), OUT_OF_GRID_HEIGHT);
  EXPECT_EQ(h.get_interpolated_height_local(NAN, 1), OUT_OF_GRID_HEIGHT);
  // Approaching the far edge from inside gives the edge samples.
  const float in = 4 - 1e-5f;
  // The ramp climbs 1 per cell in x and 3 in z, so 1e-5 short of the edge costs at most 2e-5 in
  // height, well inside the tolerance.
  EXPECT_NEAR(h.get_interpolated_height_local(in, 0), world(2, 0), 1e-4f);
  EXPECT_NEAR(h.get_interpolated_height_local(0, in), world(0, 2), 1e-4f);
  EXPECT_NEAR(h.get_interpolated_height_local(in, in), world(2, 2), 1e-4f);
  EXPECT_NEAR(h.get_interpolated_height_local(CELL - 1e-6f, 0), world(1, 0), 1e-4f);
  // The world form subtracts the position.
  HeightMapVolume moved;
  grid(moved, Vector3D(10, 5, -20));
  // (12, -18) less (10, -20) is local (2, 2), the sample of height 5. The position's y, also 5, is
  // not added to the result.
  EXPECT_EQ(moved.get_interpolated_height(12, -18), world(1, 1));
}

TEST(HeightMapVolume, SurfaceIsTheTwoTrianglesOfEachCell) {
  HeightMapVolume h;
  // No cell has four corners in one plane, so splitting a cell along the wrong diagonal would give
  // wrong heights.
  std::vector<uint16_t> s = {0, 640, 64, 1280, 320, 128, 64, 0, 960};  // uneven
  ASSERT_TRUE(h.set(Vector3D(), s, 3, 3, CELL));
  auto sample = [&](int x, int z) { return s[z * 3 + x] * HEIGHT_UNIT; };
  std::mt19937 rng(11);
  // Staying below 4 keeps i and j at most 1, so sample(i + 1, j + 1) stays inside the vector.
  std::uniform_real_distribution<float> d(0, 3.999f);
  for (int n = 0; n < 2000; ++n) {
    const float x = d(rng), z = d(rng);
    const int i = int(x / CELL), j = int(z / CELL);
    const float fx = x / CELL - i, fz = z / CELL - j;
    // The plane through the three samples of the half the point lies in.
    float expect;
    // The diagonal joins (i + 1, j) and (i, j + 1). In cell (0, 0), with corner heights 0, 10 and
    // 20, fx = fz = 0.25 gives 0 * 0.5 + 10 * 0.25 + 20 * 0.25 = 7.5.
    if (fx + fz < 1) {
      expect = sample(i, j) * (1 - fx - fz) + sample(i + 1, j) * fx + sample(i, j + 1) * fz;
    } else {
      expect = sample(i + 1, j + 1) * (fx + fz - 1) + sample(i, j + 1) * (1 - fx) +
               sample(i + 1, j) * (1 - fz);
    }
    ASSERT_NEAR(h.get_interpolated_height_local(x, z), expect, 1e-4f) << x << " " << z;
    // The normal is perpendicular to the surface's slope in the same half.
    const Vector3D nrm = h.get_normal_local(x, z);
    EXPECT_NEAR(nrm.length(), 1, 1e-4f);
    EXPECT_GT(nrm.y, 0);
    auto corner = [&](int a, int b) { return Vector3D(a * CELL, sample(a, b), b * CELL); };
    const bool near_half = fx + fz < 1;
    // The corner off the diagonal differs between the halves. Edges from it to both ends of the
    // diagonal span the triangle, so two zero dot products and a positive y fix the normal.
    const Vector3D origin = near_half ? corner(i, j) : corner(i + 1, j + 1);
    for (const Vector3D& edge : {corner(i + 1, j) - origin, corner(i, j + 1) - origin}) {
      EXPECT_NEAR(nrm.dot(edge), 0, 1e-4f);
    }
  }
  EXPECT_TRUE(h.get_normal_local(5, 1).cmp(OUT_OF_GRID_NORMAL));
  HeightMapVolume flat;
  flat.set_size(3, 3, 1);
  // 0.2 + 0.7 is below 1 and 0.8 + 0.7 above it, so these two calls cover both halves of a cell.
  EXPECT_NEAR(flat.get_normal(0.2f, 0.7f).y, 1, 1e-4f);
  EXPECT_NEAR(flat.get_normal(0.8f, 0.7f).y, 1, 1e-4f);
}

TEST(HeightMapVolume, ClonesShareSamplesAndWritesStayInTheGrid) {
  HeightMapVolume h;
  grid(h);
  auto c = h.clone();
  auto& clone = static_cast<HeightMapVolume&>(*c);
  EXPECT_EQ(clone.get_sample_holder(), h.get_sample_holder());
  EXPECT_EQ(h.get_sample_holder()->references, 2);
  EXPECT_EQ(clone.get_width(), 3);
  // Writing does not detach the shared holder. 7.5 * 64 = 480 is whole, so the exact comparison
  // holds.
  ASSERT_TRUE(h.set_height_at(1, 1, 7.5f));
  EXPECT_EQ(clone.get_height_at(1, 1), 7.5f);
  EXPECT_TRUE(h.is_aabb_dirty());

  // Outside the grid: refused, nothing written (also where z * width + x
  // would land on another sample).
  const std::vector<uint16_t> before(h.get_samples(), h.get_samples() + 9);
  // With width 3, (3, 0) would combine to index 3 and (-1, 1) to index 2, both valid samples, so x
  // and z must be checked separately.
  const int bad[][2] = {{3, 0}, {-1, 1}, {0, 3}, {0, -1}, {1000000, 1000000}, {-5, -5}};
  for (const auto& b : bad) EXPECT_FALSE(h.set_height_at(b[0], b[1], 99)) << b[0] << "," << b[1];
  EXPECT_EQ(std::vector<uint16_t>(h.get_samples(), h.get_samples() + 9), before);

  // Reads check only the combined index.
  EXPECT_EQ(h.get_height_at(3, 0), world(0, 1));
  EXPECT_EQ(h.get_height_at(-1, 0), OUT_OF_GRID_HEIGHT);
  EXPECT_EQ(h.get_height_at(0, 3), OUT_OF_GRID_HEIGHT);
  // The combined index is 4 * (2^31 - 1), which does not fit in 32 bits and must still be refused.
  EXPECT_EQ(h.get_height_at(INT32_MAX, INT32_MAX), OUT_OF_GRID_HEIGHT);

  // A new set gives the volume its own holder.
  grid(clone);
  EXPECT_NE(clone.get_sample_holder(), h.get_sample_holder());
  EXPECT_EQ(h.get_sample_holder()->references, 1);
  // The clone now owns another holder, so destroying it must not lower this count again.
  c.reset();
  EXPECT_EQ(h.get_sample_holder()->references, 1);
}

TEST(HeightMapVolume, SettersStatisticsAndBoxes) {
  HeightMapVolume h;
  EXPECT_EQ(h.get_samples(), nullptr);
  EXPECT_EQ(h.get_min_height(), 0);
  EXPECT_EQ(h.get_max_height(), 0);
  EXPECT_EQ(h.get_average_height(), 0);
  EXPECT_EQ(h.get_interpolated_height_local(0, 0), OUT_OF_GRID_HEIGHT);
  EXPECT_FALSE(h.set_height_at(0, 0, 1));

  // Heights are stored as height * INV_HEIGHT_UNIT, truncated, low 16 bits.
  ASSERT_TRUE(
      h.set(Vector3D(1, 2, 3), std::vector<float>{1.0f, 0.999f, -HEIGHT_UNIT, 2048.0f}, 2, 2, 4));
  EXPECT_EQ(h.get_samples()[0], 64);
  // 0.999 * 64 = 63.936 is cut to 63, not rounded to 64.
  EXPECT_EQ(h.get_samples()[1], 63);
  EXPECT_EQ(h.get_samples()[2], 65535);
  EXPECT_EQ(h.get_samples()[3], 0);  // 131072 keeps its low 16 bits
  // Samples count as unsigned here: the height of minus one unit was stored as 65535 and becomes
  // the maximum.
  EXPECT_EQ(h.get_max_height(), 65535 * HEIGHT_UNIT);
  EXPECT_EQ(h.get_min_height(), 0);
  EXPECT_FLOAT_EQ(h.get_average_height(), (64 + 63 + 65535) / 4.0f * HEIGHT_UNIT);
  const AABB& box = h.get_aabb();
  EXPECT_EQ(box.get_x1(), 1);
  EXPECT_EQ(box.get_y1(), 2);
  EXPECT_EQ(box.get_width(), 4);
  EXPECT_EQ(box.get_height(), 65535 * HEIGHT_UNIT);
  EXPECT_EQ(box.get_depth(), 4);
  EXPECT_EQ(h.get_second_aabb().get_depth(), 4);

  // Refused: too few samples, negative sizes, an oversized grid.
  EXPECT_FALSE(h.set(Vector3D(), std::vector<uint16_t>(8), 3, 3, 1));
  EXPECT_FALSE(h.set(Vector3D(), std::vector<float>(8), 3, 3, 1));
  // -3 * -3 is 9 and matches the sample count, so the signs need a check of their own.
  EXPECT_FALSE(h.set(Vector3D(), std::vector<uint16_t>(9), -3, -3, 1));
  EXPECT_FALSE(h.set_size(1 << 14, 1 << 14, 1));
  EXPECT_FALSE(h.set_size(-1, 5, 1));
  // The width from the last accepted set shows that the refused calls did not change it.
  EXPECT_EQ(h.get_width(), 2);

  ASSERT_TRUE(h.set_size(4, 5, 0.5f));
  EXPECT_TRUE(h.get_position().cmp(Vector3D(1, 2, 3)));
  EXPECT_EQ(h.get_depth(), 5);
  EXPECT_EQ(h.get_max_height(), 0);
  h.move(Vector3D(1, 1, 1));
  EXPECT_TRUE(h.get_position().cmp(Vector3D(2, 3, 4)));
  h.move_to(Vector3D(0, 0, 0));
  // Four samples span three cells, 3 * 0.5 = 1.5.
  EXPECT_EQ(h.get_aabb().get_width(), 1.5f);
  h.clear();
  EXPECT_EQ(h.get_samples(), nullptr);
  EXPECT_EQ(h.get_width(), 0);
  EXPECT_EQ(h.get_cell_size(), 0);
  EXPECT_EQ(h.get_interpolated_height_local(0.1f, 0.1f), OUT_OF_GRID_HEIGHT);
}
