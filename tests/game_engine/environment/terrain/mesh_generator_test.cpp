/*
 * Checks the terrain mesh generator against ground whose exact height is known by formula, so that
 * expected values are computed independently of the generator. Tests build a layout of small
 * regions, hand it over with `set_window`, and then query heights, normals, zones and cell flags
 * or read the announcements a recording owner collected as text. The generator needs a world map
 * before it answers position queries, and a window before cell queries have anything to look in.
 * Later tests build ground patch meshes on a recording renderer, and the last one runs queries on
 * several threads while the window moves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/types/region_zone.h"
#include "game_engine/environment/terrain/types/zones.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace Terrain {
namespace {

// Cells of 2 m, regions of 4 x 4 cells.
constexpr int32_t kCellSize = 2, kRegionSize = 4;
// The reference ground: a plane over world cells, height a i + b j + c at
// the corner of world cell (i, j); every value a whole number of height
// units, so the stored heights are exact.
constexpr float kA = 0.5f, kB = 0.25f, kC = 10.0f;

// The arguments are metres, and the divisions turn them into world cells. For (8, 16) that is cell
// (4, 8), giving 0.5 * 4 + 0.25 * 8 + 10 = 14. Positions inside a cell stay fractional, since `x`
// and `z` are floats.
float plane_height(float x, float z) {
  return kA * (x / kCellSize) + kB * (z / kCellSize) + kC;
}

// A region at grid (gx, gz) on the reference plane; id 100 + 10 gx + gz.
CountedPtr<RegionBase> sloped_region(int32_t gx, int32_t gz) {
  auto r = CountedPtr<RegionBase>::adopt(new RegionBase());
  r->set_id(100 + 10 * gx + gz);
  r->set_size(kRegionSize, kRegionSize);
  r->set_grid(gx, gz);
  r->set_origin(gx * kRegionSize, gz * kRegionSize);
  // Stored row by row with x running fastest, so the corner (x, z) sits at index z * 4 + x. A
  // region holds just the near corner of each of its cells; the far corners along its edge come
  // from the neighbouring region.
  std::vector<uint16_t> heights;
  for (int32_t z = 0; z < kRegionSize; ++z) {
    for (int32_t x = 0; x < kRegionSize; ++x) {
      const float i = static_cast<float>(gx * kRegionSize + x);
      const float j = static_cast<float>(gz * kRegionSize + z);
      // The cast truncates, which loses nothing here: 10 m is 640 units, so the steps of 0.5 m and
      // 0.25 m are 32 and 16 whole units.
      heights.push_back(static_cast<uint16_t>((kA * i + kB * j + kC) / HEIGHT_UNIT));
    }
  }
  r->set_heights(heights);
  return r;
}

CountedPtr<TerrainWorldMap> small_world() {
  auto map = CountedPtr<TerrainWorldMap>::adopt(new TerrainWorldMap(1));
  map->set_cell_size(kCellSize);
  map->set_region_size(kRegionSize);
  map->set_region_counts(16, 16);
  return map;
}

// A layout of rows x columns sloped regions from grid `origin`; the places
// `missing` lists stay without a region.
MeshGenerator::Layout sloped_layout(const Point2D& origin, int32_t rows, int32_t columns,
                                    const std::vector<Point2D>& missing = {}) {
  // Rows step along grid x and columns along grid z, held in `Point2D::y`. `missing` names places
  // by (row, column) within the layout, not by grid position, so {1, 1} is the same place whatever
  // the origin.
  MeshGenerator::Layout layout(static_cast<size_t>(rows));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      bool gone = false;
      for (const Point2D& m : missing) gone |= m.x == r && m.y == c;
      layout[static_cast<size_t>(r)].push_back(gone ? CountedPtr<RegionBase>()
                                                    : sloped_region(origin.x + r, origin.y + c));
    }
  }
  return layout;
}

// Every announcement, in order, as text.
class RecordingOwner : public MeshGeneratorOwner {
 public:
  // Grid position first, then the place in the window, as in "dropped 3,0 2,0" for grid (3, 0) at
  // row 2, column 0.
  void cell_dropped(const Point2D& grid, int32_t row, int32_t column) override {
    add("dropped " + grid.get_string() + " " + std::to_string(row) + "," + std::to_string(column));
  }
  void region_released(int32_t region_id) override { add("released " + std::to_string(region_id)); }
  void subregion_changed(const Point2D& grid, int32_t row, int32_t column, int32_t i,
                         int32_t j) override {
    add("subregion " + grid.get_string() + " " + std::to_string(row) + "," +
        std::to_string(column) + " " + std::to_string(i) + "," + std::to_string(j));
  }
  void cell_changed(int32_t row, int32_t column) override {
    add("cell " + std::to_string(row) + "," + std::to_string(column));
  }

  // Hands over the list and leaves an empty one, so each check sees only the calls made since the
  // last `take`. The lock keeps that swap whole when announcements arrive from another thread.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(mutex);
    return std::exchange(calls, {});
  }

 private:
  void add(std::string call) {
    std::lock_guard<std::mutex> hold(mutex);
    calls.push_back(std::move(call));
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

// `world` and `owner` are declared before `generator`, which is given plain pointers to both, so
// they are destroyed after it.
class MeshGeneratorTest : public testing::Test {
 protected:
  void SetUp() override { generator.set_world_map(world.get()); }

  // The 2 x 2 window of sloped regions at grid (1, 2): world cells 4 to 11
  // along x, 8 to 15 along z.
  void window_2x2(const std::vector<Point2D>& missing = {}) {
    generator.set_window(sloped_layout({1, 2}, 2, 2, missing), {1, 2});
  }

  RecordingLogger logger;
  CountedPtr<TerrainWorldMap> world = small_world();
  RecordingOwner owner;
  MeshGenerator generator{&owner};
};

TEST_F(MeshGeneratorTest, HeightsFollowTheReferencePlane) {
  window_2x2();
  // World cells 4 to 10 along x and 8 to 14 along z have all four corners
  // inside the window; samples cross both diagonals and the region border
  // at cell 8 (x = 16 m) and cell 12 (z = 24 m).
  struct Sample {
    float x, z;
  };
  // The ground is a plane, so both triangles of a cell must give the formula's value. At (8.3,
  // 16.4) the cell position is (4.15, 8.2) and the height 2.075 + 2.05 + 10 = 14.125. The largest
  // values, x = 21 and z = 29.5, lie in cells 10 and 14, the last ones with all their corners.
  const Sample samples[] = {{8.0f, 16.0f},   {8.3f, 16.4f},   {9.9f, 17.9f},   {9.0f, 17.0f},
                            {15.99f, 20.5f}, {16.0f, 20.5f},  {16.01f, 20.5f}, {12.7f, 23.99f},
                            {12.7f, 24.0f},  {12.7f, 24.01f}, {21.0f, 29.5f},  {20.5f, 28.1f}};
  for (const Sample& s : samples) {
    EXPECT_NEAR(generator.get_height(s.x, s.z), plane_height(s.x, s.z), 1e-4f)
        << s.x << ", " << s.z;
  }
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(MeshGeneratorTest, HeightIsContinuousAcrossTheDiagonalOfABentCell) {
  // Raise world cell (5, 9)'s own corner: its cell no longer lies in a plane.
  MeshGenerator::Layout layout = sloped_layout({1, 2}, 2, 2);
  std::vector<uint16_t> heights(layout[0][0]->get_heights().begin(),
                                layout[0][0]->get_heights().end());
  // The region starts at world cell (4, 8), so local cell (1, 1), index 5, is world cell (5, 9).
  heights[1 * kRegionSize + 1] += 640;  // 10 m
  layout[0][0]->set_heights(heights);
  generator.set_window(layout, {1, 2});
  const float x0 = 5 * kCellSize, z0 = 9 * kCellSize;
  // 1.25 + 0.75 equals the cell size of 2, which puts the point on the diagonal between p10 and
  // p01. The points 1 mm to either side fall in different triangles; the steeper one changes by
  // about 5 mm over that distance, within the tolerance of 1 cm.
  const float on = generator.get_height(x0 + 1.25f, z0 + 0.75f);
  const float before = generator.get_height(x0 + 1.25f - 1e-3f, z0 + 0.75f);
  const float after = generator.get_height(x0 + 1.25f + 1e-3f, z0 + 0.75f);
  EXPECT_NEAR(before, on, 1e-2f);
  EXPECT_NEAR(after, on, 1e-2f);
  // On the diagonal the raised corner plays no part: the plane's height.
  EXPECT_NEAR(on, plane_height(x0 + 1.25f, z0 + 0.75f), 1e-4f);
  // At a tenth of the cell along both axes the raised corner still weighs 1 - 0.1 - 0.1 = 0.8,
  // which lifts the ground by 8 m, well over the 5 m asked for.
  EXPECT_GT(generator.get_height(x0 + 0.2f, z0 + 0.2f), plane_height(x0 + 0.2f, z0 + 0.2f) + 5.0f);

  // The normal on the diagonal is the far triangle's (p10, p01, p11),
  // which the raised corner does not touch; just before it, it tilts.
  const Vector3D plane_normal = [] {
    // The plane rises 0.25 m per metre along x and 0.125 along z, so its upward normal is (-0.25,
    // 1, -0.125) before normalizing.
    Vector3D n(-kA / kCellSize, 1.0f, -kB / kCellSize);
    n.normalize();
    return n;
  }();
  const Vector3D diagonal = generator.get_normal(x0 + 1.25f, z0 + 0.75f);
  EXPECT_NEAR(diagonal.x, plane_normal.x, 1e-5f);
  EXPECT_NEAR(diagonal.y, plane_normal.y, 1e-5f);
  EXPECT_NEAR(diagonal.z, plane_normal.z, 1e-5f);
  // 1.24 + 0.75 = 1.99 is just short of the diagonal, so this is the triangle that holds the
  // raised corner.
  const Vector3D near_side = generator.get_normal(x0 + 1.24f, z0 + 0.75f);
  EXPECT_GT(std::fabs(near_side.x - plane_normal.x), 0.1f);
  EXPECT_GT(near_side.y, 0.0f);
}

TEST_F(MeshGeneratorTest, MissingRegionsAndPlacesOutsideGiveTheDefaultHeight) {
  window_2x2({{1, 1}});
  // Region (1, 1) of the window covers world cells 8 to 11 and 12 to 15.
  EXPECT_EQ(generator.get_height(19.0f, 27.0f), MeshGenerator::kDefaultHeight);
  EXPECT_EQ(generator.get_cell_height(5, 5), MeshGenerator::kDefaultHeight);
  EXPECT_TRUE(generator.get_zones(19.0f, 27.0f).empty());
  // Negative local cells, and far outside the window.
  EXPECT_EQ(generator.get_cell_height(-1, 0), MeshGenerator::kDefaultHeight);
  EXPECT_EQ(generator.get_cell_height(0, -1), MeshGenerator::kDefaultHeight);
  EXPECT_EQ(generator.get_height(-100.0f, 16.0f), MeshGenerator::kDefaultHeight);
  // Neither 1e30 nor NaN can be turned into a cell index, so such positions have to be caught
  // before any integer conversion. Both count as outside the window and give the default height.
  EXPECT_EQ(generator.get_height(1e30f, 16.0f), MeshGenerator::kDefaultHeight);
  EXPECT_EQ(generator.get_height(NAN, 16.0f), MeshGenerator::kDefaultHeight);
  // Inside: the stored height.
  EXPECT_FLOAT_EQ(generator.get_cell_height(1, 2), kA * 5 + kB * 10 + kC);
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(MeshGeneratorTest, LevelCellPointsUp) {
  MeshGenerator::Layout layout(2);
  for (auto& row : layout) {
    for (int32_t c = 0; c < 2; ++c) {
      auto r = CountedPtr<RegionBase>::adopt(new RegionBase());
      r->set_size(kRegionSize, kRegionSize);
      // 640 units are 10 m at all 16 corners, so a normal that came out pointing down would be a
      // matter of winding alone.
      r->set_heights(std::vector<uint16_t>(16, 640));
      row.push_back(r);
    }
  }
  generator.set_window(layout, {0, 0});
  // The first and last points lie on their cells' diagonals, and (1.9, 1.9) lies in the far
  // triangle.
  for (const auto& [x, z] : {std::pair{1.0f, 1.0f}, std::pair{1.9f, 1.9f}, std::pair{3.0f, 5.0f}}) {
    const Vector3D n = generator.get_normal(x, z);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);
    EXPECT_FLOAT_EQ(generator.get_height(x, z), 10.0f);
  }
}

TEST_F(MeshGeneratorTest, BeforeAnyWindow) {
  EXPECT_EQ(generator.get_height(3.0f, 4.0f), MeshGenerator::kDefaultHeight);
  const Vector3D up = generator.get_normal(3.0f, 4.0f);
  EXPECT_EQ(up.y, 1.0f);
  EXPECT_TRUE(logger.take().empty());
  // Asked twice, because the warning must come on each call and not just the first. Height queries
  // by position, by contrast, stayed silent above.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(generator.get_cell_height(0, 0), 0.0f);
    EXPECT_EQ(logger.take_messages("Mesh Generator", Logger::WARNING),
              std::vector<std::string>{
                  "Attempt to get a cell's height when the region_list was empty\n"});
  }
  EXPECT_TRUE(generator.get_zones(3.0f, 4.0f).empty());
  EXPECT_EQ(logger.take_messages("Mesh Generator", Logger::WARNING).size(), 1u);
  EXPECT_FALSE(generator.get_cell(0, 0));
  // Without a world map no query answers, window or not.
  MeshGenerator bare;
  bare.set_window(sloped_layout({0, 0}, 2, 2), {0, 0});
  EXPECT_EQ(bare.get_height(1.0f, 1.0f), MeshGenerator::kDefaultHeight);
  EXPECT_TRUE(bare.get_zones(1.0f, 1.0f).empty());
}

TEST_F(MeshGeneratorTest, ZonesOfTheCellUnderThePoint) {
  MeshGenerator::Layout layout = sloped_layout({1, 2}, 2, 2);
  Zones zones(kRegionSize, kRegionSize);
  RegionZone zone(kRegionSize, kRegionSize);
  zone.set_id(33);
  // The mask has one bit for each of the 16 cells. Cell (2, 2) is number 2 * 4 + 2 = 10, which is
  // bit 2 of the second byte, counting from the low end.
  const uint8_t bits[] = {0x00, 0x04};  // cell (2, 2) of the region
  zone.get_mask().set_from_bytes(bits);
  zones.add_zone(zone);
  layout[1][0]->set_zones(zones);
  generator.set_window(layout, {1, 2});
  // Region (1, 0) of the window holds world cells 8 to 11 and 8 to 11.
  EXPECT_EQ(generator.get_zones(10 * kCellSize + 0.5f, 10 * kCellSize + 1.5f),
            std::vector<int32_t>{33});
  EXPECT_TRUE(generator.get_zones(9 * kCellSize + 0.5f, 10 * kCellSize + 0.5f).empty());
}

TEST_F(MeshGeneratorTest, ShiftedWindowKeepsTheKeptRegionsFlags) {
  const MeshGenerator::Layout first = sloped_layout({0, 0}, 3, 3);
  generator.set_window(first, {0, 0});
  // Last row and last column: announced, no flags.
  EXPECT_EQ(owner.take(),
            (std::vector<std::string>{"dropped 0,2 0,2", "dropped 1,2 1,2", "dropped 2,0 2,0",
                                      "dropped 2,1 2,1", "dropped 2,2 2,2"}));
  // Flags are set on three places to see what survives the move: (1, 0) gets both, (1, 1) only the
  // queued one, and the last cell takes none.
  generator.mark_for_generation(1, 0);
  generator.set_generated_objects(1, 0, true);
  generator.mark_for_generation(1, 1);
  generator.mark_for_generation(2, 2);  // the window's last cell: refused
  EXPECT_FALSE(generator.get_cell(2, 2)->queued);

  // One row on: old rows 1 and 2 become rows 0 and 1.
  const MeshGenerator::Layout second{first[1], first[2], sloped_layout({3, 0}, 1, 3)[0]};
  int changing = 0, changed = 0;
  generator.get_grid_changing_signal().connect([&] { ++changing; });
  generator.get_grid_changed_signal().connect([&] { ++changed; });
  generator.set_window(second, {1, 0});
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(generator.get_pending_count(), 9u);
  // Old place (1, 0) is now (0, 0). Its flags travelled with the region, while its grid position
  // still reads (1, 0), because the grid belongs to the world and not to the window.
  const std::optional<MeshGenerator::Cell> kept = generator.get_cell(0, 0);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->region.get(), first[1][0].get());
  EXPECT_TRUE(kept->queued);
  EXPECT_TRUE(kept->objects_generated);
  EXPECT_EQ(kept->grid_x, 1);
  EXPECT_EQ(kept->grid_z, 0);
  EXPECT_TRUE(generator.get_cell(0, 1)->queued);
  EXPECT_FALSE(generator.get_cell(0, 1)->objects_generated);
  // This was (2, 0), a last-row place without flags, so it arrives inside the window with nothing
  // queued.
  EXPECT_FALSE(generator.get_cell(1, 0)->queued);
  EXPECT_EQ(owner.take(),
            (std::vector<std::string>{"dropped 1,2 0,2", "dropped 2,2 1,2", "dropped 3,0 2,0",
                                      "dropped 3,1 2,1", "dropped 3,2 2,2"}));
  // This look-up takes grid positions: (2, 1) is at row 1 of the moved window, and (0, 0) has left
  // it.
  EXPECT_EQ(generator.find_region_base(2, 1).get(), first[2][1].get());
  EXPECT_FALSE(generator.find_region_base(0, 0));
  // Clearing the queued flag also takes back the generated objects, which were still set for this
  // place above.
  generator.clear_queued(0, 0);
  EXPECT_FALSE(generator.get_cell(0, 0)->queued);
  EXPECT_FALSE(generator.has_generated_objects(0, 0));
  generator.clear_pending();
  EXPECT_EQ(generator.get_pending_count(), 0u);
  // A region of 4 x 4 cells has 5 x 5 = 25 vertices, and two triangles per cell make 32 triangles
  // or 96 indices.
  EXPECT_EQ(generator.get_region_vertex_count(), 25);
  EXPECT_EQ(generator.get_region_triangle_count(), 32);
  EXPECT_EQ(generator.get_region_index_count(), 96);
}

TEST_F(MeshGeneratorTest, PlacesWithoutRegion) {
  // One hole is an inner place, (0, 0), and the other, (2, 1), lies in the last row, since the two
  // are treated differently: the inner one counts as having its objects, the border one does not.
  const MeshGenerator::Layout holes = sloped_layout({0, 0}, 3, 3, {{0, 0}, {2, 1}});
  generator.set_window(holes, {0, 0});
  // No window before: no pending cells, so no flags.
  std::optional<MeshGenerator::Cell> inner = generator.get_cell(0, 0);
  EXPECT_TRUE(inner->empty);
  EXPECT_TRUE(inner->objects_generated);
  EXPECT_FALSE(inner->border);
  EXPECT_FALSE(inner->queued);
  const std::optional<MeshGenerator::Cell> edge = generator.get_cell(2, 1);
  EXPECT_TRUE(edge->border);
  EXPECT_TRUE(edge->empty);
  EXPECT_FALSE(edge->objects_generated);
  // With pending cells: (P + (1, 1)) + (row, column) is (1, 1), inside.
  generator.set_window(holes, {0, 0});
  inner = generator.get_cell(0, 0);
  EXPECT_TRUE(inner->queued);
  EXPECT_TRUE(inner->subregions_ready);
  // From grid (5, 5) it is (6, 6), outside the 3 x 3 layout.
  generator.set_window(holes, {5, 5});
  EXPECT_FALSE(generator.get_cell(0, 0)->queued);
}

TEST_F(MeshGeneratorTest, UnloadOutsideAnnouncesDroppedCellsAndRegions) {
  generator.set_window(sloped_layout({0, 0}, 2, 3, {{1, 2}}), {0, 0});
  owner.take();
  // Both ends of the kept range are included, so only column 2 goes. Place (0, 2) held region 100
  // + 2 = 102 and is both dropped and released; (1, 2) was a hole and is only dropped.
  generator.unload_outside({0, 0}, {1, 1});
  EXPECT_EQ(owner.take(),
            (std::vector<std::string>{"dropped 0,2 0,2", "released 102", "dropped 1,2 1,2"}));
  EXPECT_FALSE(generator.get_region_base(0, 2));
  EXPECT_TRUE(generator.get_region_base(0, 1));
  EXPECT_FALSE(generator.get_region_base(5, 5));
  // Nothing to compare: the call has to cope with places that hold no region.
  generator.mark_all_visual_dirty();
}

TEST_F(MeshGeneratorTest, FlushAnnouncesSubregionsThenCellsOnce) {
  EXPECT_FALSE(generator.flush_subregions());
  // The inner part of a 3 x 3 window is 2 x 2 places, and the hole at (1, 0) leaves three of them.
  generator.set_window(sloped_layout({2, 3}, 3, 3, {{1, 0}}), {2, 3});
  owner.take();
  generator.queue_all_subregions();
  const std::vector<std::string> calls = owner.take();
  // Inner cells (0, 0), (0, 1) and (1, 1) have regions: 16 subregions each.
  ASSERT_EQ(calls.size(), 3u * 16u + 3u);
  EXPECT_EQ(calls[0], "subregion 2,3 0,0 0,0");
  EXPECT_EQ(calls[1], "subregion 2,3 0,0 0,1");
  EXPECT_EQ(calls[16], "subregion 2,4 0,1 0,0");
  EXPECT_EQ(calls[47], "subregion 3,4 1,1 3,3");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"cell 0,0", "cell 0,1", "cell 1,1"}));
  // `queue_all_subregions` has already announced everything it queued, so nothing is left to
  // flush.
  EXPECT_FALSE(generator.flush_subregions());
}

// ---- ground patches ----

class GroundPatch : public MeshGeneratorTest {
 protected:
  // The base SetUp comes first because it sets the world map, without which no patch is built.
  void SetUp() override {
    MeshGeneratorTest::SetUp();
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    // A 4 x 4 window from grid (0, 0): the plane holds over 0 to 28 m.
    generator.set_window(sloped_layout({0, 0}, 4, 4), {0, 0});
  }
  void TearDown() override { renderer.reset(); }

  // Null when nothing was built, so callers assert on it before reading vertices.
  static PolyArray* patch_of(Mesh& mesh) {
    return mesh.get_surface_count() ? mesh.get_surface(0)->get_polyarray() : nullptr;
  }

  std::unique_ptr<Renderizer> renderer;
};

TEST_F(GroundPatch, VertexCountAndHeightsOfSizes) {
  struct Case {
    float size;
    int32_t n;
  };
  // n = trunc(size + 4) / 2.
  for (const Case& c : {Case{4.0f, 4}, Case{1.0f, 2}, Case{0.5f, 2}, Case{7.9f, 5}}) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
    const Vector3D centre(13.0f, 1.5f, 15.0f);
    generator.build_ground_patch(mesh.get(), centre, IDENTITY, false, c.size, 0.0f);
    PolyArray* p = patch_of(*mesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->primitive_type, PolyArray::PRIM_TRIANGLES);
    // The patch is n + 1 cells wide with six unshared vertices per cell, so size 4 makes 5 x 5
    // cells and 150 vertices.
    const size_t side = static_cast<size_t>(c.n) + 1;
    auto positions = p->positions();
    auto texcoords = p->texcoords(0);
    ASSERT_EQ(positions->size(), 6 * side * side);
    ASSERT_EQ(texcoords->size(), 6 * side * side);
    const float x0 = centre.x - 0.5f * c.size, z0 = centre.z - 0.5f * c.size;
    // The patch starts on a whole cell at or before its edge. For size 4, x0 is 11 and snaps down
    // to 10, so the ground's own corners are reused and the mesh reaches past the wanted square.
    const float sx = std::floor(x0 / kCellSize) * kCellSize;
    const float sz = std::floor(z0 / kCellSize) * kCellSize;
    for (size_t cell = 0; cell < side * side; ++cell) {
      const size_t a = cell % side, b = cell / side;
      // The corners each vertex of the cell shows.
      const size_t corners[6][2] = {{a, b},     {a, b + 1},     {a + 1, b},
                                    {a, b + 1}, {a + 1, b + 1}, {a + 1, b}};
      for (size_t k = 0; k < 6; ++k) {
        const float px = sx + static_cast<float>(corners[k][0]) * kCellSize;
        const float pz = sz + static_cast<float>(corners[k][1]) * kCellSize;
        const Vector3D& v = (*positions)[6 * cell + k];
        ASSERT_FLOAT_EQ(v.x, px - centre.x);
        ASSERT_FLOAT_EQ(v.z, pz - centre.z);
        ASSERT_NEAR(v.y,
                    plane_height(px, pz) - centre.y + MeshGenerator::kFirstLift +
                        MeshGenerator::kSecondLift,
                    1e-4f);
        // Measured from the unsnapped edge x0, so the texture covers exactly the wanted square.
        // The first vertex of size 4 gets (10 - 11) / 4 = -0.25, outside 0 to 1.
        ASSERT_FLOAT_EQ((*texcoords)[6 * cell + k].x, (px - x0) / c.size);
        ASSERT_FLOAT_EQ((*texcoords)[6 * cell + k].y, (pz - z0) / c.size);
      }
    }
  }
}

TEST_F(GroundPatch, TextureCoordinatesTurnAboutTheMiddle) {
  const float angle = 0.7f, size = 4.0f;
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  const Vector3D centre(13.0f, 0.0f, 15.0f);
  generator.build_ground_patch(mesh.get(), centre, IDENTITY, false, size, angle);
  PolyArray* p = patch_of(*mesh);
  ASSERT_NE(p, nullptr);
  auto positions = p->positions();
  auto texcoords = p->texcoords(0);
  const float x0 = centre.x - 0.5f * size, z0 = centre.z - 0.5f * size;
  // A step of 7 moves on by one within each group of six, so all six corner positions of a cell
  // get their turn.
  for (size_t at = 0; at < positions->size(); at += 7) {
    const float u = ((*positions)[at].x + centre.x - x0) / size;
    const float v = ((*positions)[at].z + centre.z - z0) / size;
    const float q = MeshGenerator::kTextureOffset, k = MeshGenerator::kPatchFactor;
    // A plain rotation of (u, v), with the one offset added before the turn and the other after
    // it.
    EXPECT_NEAR((*texcoords)[at].x, std::cos(angle) * (u + q) - std::sin(angle) * (v + q) + k,
                1e-5f);
    EXPECT_NEAR((*texcoords)[at].y, std::sin(angle) * (u + q) + std::cos(angle) * (v + q) + k,
                1e-5f);
  }
}

TEST_F(GroundPatch, FlatPatchIsTransformedByTheMatrix) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  Matrix4D moved;
  moved.load_translate(1.0f, 2.0f, 3.0f);
  const Vector3D centre(13.0f, 40.0f, 15.0f);
  generator.build_ground_patch(mesh.get(), centre, moved, true, 4.0f, 0.0f);
  PolyArray* p = patch_of(*mesh);
  ASSERT_NE(p, nullptr);
  auto positions = p->positions();
  // 11 and 13 are the centre less half the size. They snap to 10 and 12, so the first vertex is
  // expected at x = 10 - 13 + 1 = -2 and z = 12 - 15 + 3 = 0.
  const float sx = std::floor(11.0f / kCellSize) * kCellSize;
  const float sz = std::floor(13.0f / kCellSize) * kCellSize;
  EXPECT_FLOAT_EQ((*positions)[0].x, sx - centre.x + 1.0f);
  EXPECT_FLOAT_EQ((*positions)[0].z, sz - centre.z + 3.0f);
  for (size_t at = 0; at < positions->size(); ++at) {
    // Neither the ground nor the centre's height of 40 enters a flat patch. Its height is fixed,
    // the first lift is absent, and the 2 comes from the matrix.
    ASSERT_FLOAT_EQ((*positions)[at].y,
                    MeshGenerator::kFlatHeight + MeshGenerator::kSecondLift + 2.0f);
  }
}

TEST_F(GroundPatch, WithoutAWorldMapTheMeshIsUntouched) {
  MeshGenerator bare;
  bare.set_window(sloped_layout({0, 0}, 2, 2), {0, 0});
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  bare.build_ground_patch(mesh.get(), Vector3D(1, 0, 1), IDENTITY, false, 4.0f, 0.0f);
  EXPECT_EQ(mesh->get_surface_count(), 0u);
  // A null mesh is accepted even with a map and window in place; the call only has to return.
  generator.build_ground_patch(nullptr, Vector3D(1, 0, 1), IDENTITY, false, 4.0f, 0.0f);
}

// ---- threads ----

// Four threads ask for heights, normals and zones while a fifth moves the
// window back and forth between two layouts, 1,000 times.
TEST(MeshGeneratorThreads, QueriesWhileTheWindowMoves) {
  RecordingOwner owner;
  MeshGenerator generator(&owner);
  const CountedPtr<TerrainWorldMap> world = small_world();
  generator.set_world_map(world.get());
  const MeshGenerator::Layout near = sloped_layout({0, 0}, 3, 3);
  // Overlaps the first window but has a hole in the middle, so a query may meet a region, a hole
  // or a place outside, depending on the moment.
  const MeshGenerator::Layout far = sloped_layout({1, 1}, 3, 3, {{1, 1}});
  generator.set_window(near, {0, 0});
  std::atomic<bool> done{false};
  std::atomic<int64_t> answers{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&, t] {
      float x = 1.0f + static_cast<float>(t);
      while (!done.load()) {
        const float h = generator.get_height(x, 30.0f - x);
        const Vector3D n = generator.get_normal(x, x);
        generator.get_zones(x, x);
        // Either the plane or, at a missing region, the default height.
        if (h >= MeshGenerator::kDefaultHeight && n.y > 0.0f) answers.fetch_add(1);
        x = x > 20.0f ? 1.0f : x + 0.37f;
      }
    });
  }
  std::thread mover([&] {
    for (int i = 0; i < 1000; ++i) {
      if (i % 2 == 0) {
        generator.set_window(far, {1, 1});
      } else {
        generator.set_window(near, {0, 0});
      }
      // The kept range covers both windows, so this adds traffic to the generator without dropping
      // any place.
      generator.unload_outside({0, 0}, {3, 3});
      // Keeps the list of announcements from growing through all 1,000 moves.
      owner.take();
    }
    done.store(true);
  });
  // The mover is joined first because it sets `done`, and the askers loop until they see it. All
  // threads must end before the locals they capture by reference do.
  mover.join();
  for (std::thread& t : askers) t.join();
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(generator.get_rows(), 3);
}

}  // namespace
}  // namespace Terrain
