/*
 * Checks the MeshUtils functions that change or measure whole meshes: transforming, scaling,
 * boxing, recentring and merging surfaces, and matching a skeleton to an animation. The fixture
 * supplies a recording renderer, so a mesh can own a renderable without real drawing. Most tests
 * build a small mesh with the helpers, apply one operation and read the raw positions or matrices
 * back. Several also keep a copy made beforehand, because copies share data that an operation must
 * not change under them.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Reports success without writing, so saving the settings during a test leaves no file behind.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// Renders into the recording back end, so that meshes can be drawn.
class MeshUtilsTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory must be installed before the renderer is created, so that the request for
    // "opengl" yields the recording one. If creation fails, the ASSERT keeps the test body from
    // running.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
  }

  // Members are destroyed in reverse order, so the renderer goes first, while the logger and the
  // settings still exist.
  RecordingLogger logger;
  QuietGlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

// A triangle surface with these positions and one up normal per vertex.
PolyArray* add_surface(Mesh& mesh, const std::vector<Vector3D>& points,
                       std::vector<uint16_t> indices = {}) {
  // The mesh keeps the surface; the returned pointer is only for further setup. Without an index
  // argument the index stream stays empty.
  PolyArray* level = mesh.add_surface_with_polyarray();
  level->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = level->positions();
  auto normals = level->normals();
  for (const Vector3D& p : points) {
    positions->push_back(p);
    normals->push_back({0, 1, 0});
  }
  auto index_stream = level->indices();
  for (uint16_t i : indices) index_stream->push_back(i);
  return level;
}

std::vector<Vector3D> positions_of(const Mesh& mesh, uint32_t surface) {
  const auto& slot = mesh.get_surface(surface)->get_polyarray()->get_position_slot();
  // The points are copied out, so a list taken earlier does not change with the mesh.
  return std::vector<Vector3D>(slot->begin(), slot->end());
}

void expect_points(const std::vector<Vector3D>& got, const std::vector<Vector3D>& want) {
  // Sizes are asserted first because the loop indexes both lists by the same i.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
    EXPECT_FLOAT_EQ(got[i].y, want[i].y) << i;
    EXPECT_FLOAT_EQ(got[i].z, want[i].z) << i;
  }
}

Matrix4D translation(float x, float y, float z) {
  Matrix4D m;
  m.load_translate(x, y, z);
  return m;
}

Bone* add_bone(Skeleton& skeleton, const std::string& name, const Matrix4D& local) {
  auto bone = std::make_unique<Bone>();
  bone->set_name(name);
  bone->set_local_matrix(local);
  skeleton.add_bone(std::move(bone));
  // The unique_ptr has been moved from, so the bone is fetched back as the last one in the
  // skeleton.
  return skeleton.get_bone(skeleton.get_bone_count() - 1);
}

}  // namespace

TEST_F(MeshUtilsTransformTest, TranslationMovesEveryPositionLeavesNormalsAndCopies) {
  Mesh mesh(5);
  add_surface(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  add_surface(mesh, {{2, 2, 2}, {3, 2, 2}, {2, 3, 2}}, {0, 1, 2});
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  // Copied before the transform, so that both meshes refer to the same vertex data when it runs.
  Mesh copy(&mesh);

  MeshUtils::transform_mesh(mesh, translation(1, 2, 3));

  expect_points(positions_of(mesh, 0), {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}});
  expect_points(positions_of(mesh, 1), {{3, 4, 5}, {4, 4, 5}, {3, 5, 5}});
  // Normals are directions, so a translation must leave them at (0, 1, 0).
  for (uint32_t s = 0; s < 2; ++s) {
    const auto& normals = mesh.get_surface(s)->get_polyarray()->get_normal_slot();
    expect_points(std::vector<Vector3D>(normals->begin(), normals->end()),
                  {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
  }
  // The renderable was made from the old positions, so the transform must drop it.
  EXPECT_EQ(mesh.get_renderable(0), nullptr);
  // The copy shared the vertex data; it keeps its own positions.
  expect_points(positions_of(copy, 0), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
}

TEST_F(MeshUtilsTransformTest, UniformScaleMovesJointsAndKeepsTheBonesFrames) {
  struct Case {
    const char* name;
    Vector3D root_at;
  };
  const Case cases[] = {{"root at the origin", {0, 0, 0}}, {"root off the origin", {1, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    Skeleton* skeleton = mesh.create_skeleton(2);
    Matrix4D root_local = IDENTITY;
    root_local.set_translation(c.root_at);
    Bone* root = add_bone(*skeleton, "root", root_local);
    Matrix4D child_local;
    child_local.load_identity();
    // A rotated child makes any scale that leaks into the rotation part visible in the element
    // comparison below.
    child_local.rotate_euler(0.3f, 0.5f, 0.7f);
    child_local.set_translation({0, 1, 0});
    Bone* child = add_bone(*skeleton, "child", child_local);
    child->set_parent(root);
    // The parent goes first, since the child's world matrix is composed with it.
    root->update_world_matrix();
    child->update_world_matrix();

    MeshUtils::scale_mesh(mesh, 2.0f);

    const Vector3D moved = child->local_matrix.get_translation();
    EXPECT_FLOAT_EQ(moved.x, 0);
    EXPECT_FLOAT_EQ(moved.y, 2);
    EXPECT_FLOAT_EQ(moved.z, 0);
    // Elements 12, 13 and 14 hold the translation and are skipped. All others must be exactly
    // unchanged: scaling by 2 moves the joint from y = 1 to y = 2 but neither turns nor stretches
    // its frame.
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}) {
      EXPECT_EQ(child->local_matrix.m[k], child_local.m[k]) << k;
    }
    // The root was refreshed first, and the child composed with it.
    const Vector3D root_moved = root->model_matrix.get_translation();
    EXPECT_FLOAT_EQ(root_moved.x, 2 * c.root_at.x);
    // Fails if the child was composed with the root's matrix from before the scaling.
    const Matrix4D expected = root->model_matrix * child->posed_local_matrix;
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(child->model_matrix.m[k], expected.m[k]) << k;
  }
}

TEST_F(MeshUtilsTransformTest, BonesOnAParentCycleAreMovedOnce) {
  Mesh mesh;
  Skeleton* skeleton = mesh.create_skeleton(3);
  Matrix4D local = IDENTITY;
  local.set_translation({0, 1, 0});
  Bone* root = add_bone(*skeleton, "root", local);
  Bone* a = add_bone(*skeleton, "a", local);
  Bone* b = add_bone(*skeleton, "b", local);
  // The two bones are each other's parent, so neither can be reached from a root, and following
  // parents never ends. Each must still be scaled exactly once: 1 * 3 = 3, where a second visit
  // would give 9.
  a->set_parent(b);
  b->set_parent(a);

  MeshUtils::scale_mesh(mesh, 3.0f);

  for (const Bone* bone : {root, a, b}) {
    EXPECT_FLOAT_EQ(bone->local_matrix.get_translation().y, 3.0f) << bone->get_name();
  }
}

TEST_F(MeshUtilsTransformTest, SharedInfluenceAreasAreCopiedBeforeTheirPointsMove) {
  Mesh mesh;
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_vertices({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  mesh.get_writable_influence_areas()->add_area(
      CountedPtr<InfluenceArea>::adopt(new InfluenceArea("hit", std::move(volume), 0)));
  Mesh other(&mesh);
  // The test means something only if both meshes really share the same areas at this point.
  ASSERT_EQ(other.get_influence_areas(), mesh.get_influence_areas());

  MeshUtils::transform_mesh(mesh, translation(0, 0, 10));

  const auto points = [](const Mesh& m) {
    const Volume& v = *m.get_influence_areas()->get_area(0)->volume;
    return std::vector<Vector3D>(v.get_points(), v.get_points() + v.get_num_points());
  };
  expect_points(points(mesh), {{1, 0, 10}, {0, 1, 10}, {0, 0, 11}});
  expect_points(points(other), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // The points have moved, so the volume's box must be marked for recalculation.
  EXPECT_TRUE(mesh.get_influence_areas()->get_area(0)->volume->is_aabb_dirty());
}

TEST_F(MeshUtilsTransformTest, BoxAndRecentring) {
  Mesh mesh;
  add_surface(mesh, {{1, 2, 3}, {-1, 0, 5}});
  AABB box;
  MeshUtils::compute_aabb(mesh, box);
  // The box spans (-1, 0, 3) to (1, 2, 5). Subtracting its position from get_pos_size() leaves the
  // extent, (2, 2, 2).
  expect_points({box.get_pos(), box.get_pos_size() - box.get_pos()}, {{-1, 0, 3}, {2, 2, 2}});

  Mesh empty;
  // The box still holds the previous result, so this also shows that it is reset. With no points
  // it stays inverted: it starts at 1e14 and its width is negative.
  MeshUtils::compute_aabb(empty, box);
  EXPECT_EQ(box.get_pos().x, 1e14f);
  EXPECT_LT(box.get_width(), 0.0f);

  struct Case {
    const char* name;
    Vector3D offset;
    std::vector<Vector3D> after;
  };
  // The box centre of the points below is (10, 0, 0). Recentring subtracts centre plus offset, so
  // with offset (1, 0, 0) x = 0 becomes -11 and x = 20 becomes 9.
  const Case cases[] = {
      {"offset 0", {0, 0, 0}, {{-10, -2, -3}, {10, 2, 3}}},
      {"offset (1, 0, 0)", {1, 0, 0}, {{-11, -2, -3}, {9, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh centred;
    add_surface(centred, {{0, -2, -3}, {20, 2, 3}});
    MeshUtils::recenter(centred, c.offset);
    expect_points(positions_of(centred, 0), c.after);
  }
}

TEST_F(MeshUtilsTransformTest, MergeSurfacesJoinsSurfacesThatDrawAlike) {
  // One entry of odd_one per surface sets its flag_one, and surfaces that differ in it must not be
  // merged. An empty first_x is not checked either.
  struct Case {
    const char* name;
    std::vector<uint32_t> vertex_counts;
    std::vector<bool> odd_one;
    int32_t count;
    std::vector<uint32_t> vertices_after;
    // Surface 0's indices afterwards; empty: not checked.
    std::vector<uint16_t> first_indices;
    std::vector<float> first_x;
  };
  // In the first case C joins A across B, and its indices 0, 1, 2 become 3, 4, 5 because A's three
  // vertices come before them. In the last case 40000 + 40000 = 80000 vertices would exceed what a
  // 16-bit index can address, so the surfaces stay apart.
  const Case cases[] = {
      {"only A and C agree", {3, 3, 3}, {false, true, false}, 2, {6, 3}, {0, 1, 2, 3, 4, 5}, {}},
      {"all three agree, B first",
       {3, 3, 3},
       {false, false, false},
       1,
       {9},
       {},
       {0, 0, 0, 1, 1, 1, 2, 2, 2}},
      {"past 16-bit indices", {40000, 40000}, {false, false}, 2, {40000, 40000}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    for (size_t s = 0; s < c.vertex_counts.size(); ++s) {
      const uint32_t n = c.vertex_counts[s];
      // Every vertex of a surface has the surface's number as x, which shows the order in which
      // surfaces were joined.
      std::vector<Vector3D> points(n, Vector3D(static_cast<float>(s), 0, 0));
      add_surface(mesh, points, n == 3 ? std::vector<uint16_t>{0, 1, 2} : std::vector<uint16_t>{});
      mesh.get_surface(static_cast<uint32_t>(s))->flag_one = c.odd_one[s];
    }
    EXPECT_EQ(MeshUtils::merge_surfaces(mesh), c.count);
    // The loop at the end reads vertices_after by surface, so the count has to be right first.
    ASSERT_EQ(mesh.get_surface_count(), static_cast<uint32_t>(c.count));
    PolyArray* first = mesh.get_surface(0)->get_polyarray();
    if (!c.first_indices.empty()) {
      const auto& indices = first->get_index_slot();
      EXPECT_EQ(std::vector<uint16_t>(indices->begin(), indices->end()), c.first_indices);
    }
    if (!c.first_x.empty()) {
      std::vector<float> xs;
      for (const Vector3D& p : positions_of(mesh, 0)) xs.push_back(p.x);
      EXPECT_EQ(xs, c.first_x);
    }
    for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
      EXPECT_EQ(mesh.get_surface(s)->get_polyarray()->get_vertex_count(), c.vertices_after[s]);
    }
  }
}

TEST_F(MeshUtilsTransformTest, SkeletonHasAnimationChannels) {
  Mesh mesh;
  Skeleton* skeleton = mesh.create_skeleton(1);
  // The skeleton's only bone is "hand", so a channel named "tail" finds no match.
  add_bone(*skeleton, "hand", IDENTITY);
  struct Case {
    const char* name;
    std::vector<std::string> channels;
    bool with_skeleton;
    bool with_clip;
    bool expected;
  };
  // A missing skeleton or clip gives false, while a clip without channels gives true, since no
  // channel lacks a bone.
  const Case cases[] = {
      {"no skeleton", {"hand"}, false, true, false},
      {"no clip", {}, true, false, false},
      {"clip without channels", {}, true, true, true},
      {"every channel has its bone", {"hand"}, true, true, true},
      {"a channel named after no bone", {"hand", "tail"}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedPtr<Animation> clip;
    if (c.with_clip) {
      clip = CountedPtr<Animation>::adopt(new Animation());
      for (const std::string& name : c.channels) {
        auto channel = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
        channel->set_name(name);
        clip->channels.push_back(channel);
      }
      // The channels were pushed straight onto the list, so the map is rebuilt once they are all
      // named and in place.
      clip->rebuild_channel_map();
    }
    EXPECT_EQ(
        MeshUtils::skeleton_has_animation_channels(clip, c.with_skeleton ? skeleton : nullptr),
        c.expected);
  }
}
