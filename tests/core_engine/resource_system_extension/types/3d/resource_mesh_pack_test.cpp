/*
 * Packs meshes into a raw resource, reads them back and compares the result with the source, in
 * fields, buffer contents and logged messages. Builder functions supply a plain box, a placeholder
 * and a skinned mesh, and the tests alter these to reach single rules of the writer and the
 * reader. Packing also touches its source, whose render list carries FLAG_BLOB afterwards, so the
 * tests fetch that list after the pack call. Log checks depend on order too: older messages are
 * taken out of the logger before the call whose messages are counted.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_round_trip.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_renderer_fixture.h"

namespace {

// Log checks filter on this module name, so messages from other modules don't affect the counts.
const char* const kModule = "Resource mesh convert";

// The length is passed explicitly because the blob may hold zero bytes, which would otherwise cut
// the string short.
std::string bytes_of(const Resource& r) {
  const DynamicBuffer& raw = r.get_raw_buffer();
  return std::string(reinterpret_cast<const char*>(raw.data), raw.size);
}

// Serves vertex and index buffers alike. read_back fills size through its reference, so the string
// can only be built after that call, while bytes still holds the memory.
template <typename Buffer>
std::string read_back(Buffer& b) {
  uint32_t size = 0;
  auto bytes = b.read_back(size);
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

std::vector<CountedPtr<Mesh>> read(Resource& packed) {
  std::vector<CountedPtr<Mesh>> out;
  ResourceMeshConvert::convert_mesh_blob(out, packed);
  return out;
}

CountedPtr<Mesh> new_mesh() {
  return CountedPtr<Mesh>::adopt(new Mesh());
}

// The box measures 2 by 4 by 6, so a mix-up of axes would change it. Its surfaces have no texture
// slots, and the reader drops them unless give_slots has run.
CountedPtr<Mesh> box_mesh() {
  BoxVolume box;
  box.set(Vector3D(-1, -2, -3), Vector3D(1, 2, 3));
  CountedPtr<Mesh> mesh = new_mesh();
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  return mesh;
}

CountedPtr<Mesh> placeholder_mesh() {
  return MeshUtils::make_placeholder_mesh(Matrix4D());
}

// Every surface textured: a slot of kind 1 and an id above 0, or its own
// slot given such an id in place of -1.
void give_slots(Mesh& mesh) {
  // For the placeholder this gives ids 600 and 701: surface 0 has no slot and gets one, surface 1
  // has its -1 replaced. Without this the reader would drop the first, and the writer would warn
  // about the second and store 0.
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    Surface& s = *mesh.get_surface(i);
    if (s.texture_slots.empty()) {
      s.add_texture_slot(0, 1, static_cast<int32_t>(600 + i));
    } else {
      s.set_texture_id(0, static_cast<int32_t>(700 + i));
    }
  }
}

std::unique_ptr<PolygonVolume> tetrahedron() {
  auto volume = std::make_unique<PolygonVolume>();
  // The faces are wound to point outward by the right-hand rule: 0-2-1 lies in the plane z = 0 and
  // faces -z. Normals come last, as they are computed from the vertices and triangles.
  volume->set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  volume->set_triangles({{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}});
  volume->compute_normals();
  return volume;
}

// Rotation and translation don't commute, so the order of the product matters. No scale enters the
// matrix.
Matrix4D bone_matrix(const Quaternion& q, const Vector3D& t) {
  Matrix4D translate;
  translate.load_translate(t);
  Matrix4D rotate;
  rotate.load_rotate(q);
  return translate * rotate;
}

// One surface of two triangles over four vertices with every stream, three
// bones, a polygon area, two animations, an embedded texture, a surface
// colour and slots of several kinds.
CountedPtr<Mesh> skinned_mesh() {
  CountedPtr<Mesh> mesh = new_mesh();
  mesh->lod_flags = 3;
  // The header test looks for this 0.75 in the blob and in both meshes it reads.
  mesh->shared_value = 0.75f;
  PolyArray& level = *mesh->add_surface_with_polyarray();
  Surface& surface = *mesh->get_surface(0);
  surface.set_name("Skin");
  surface.has_colour = true;
  surface.colour = 0x80102030u;
  surface.two_sided = true;
  surface.flag_two = true;
  surface.value_one = 1.5f;
  surface.value_two = -2.5f;
  surface.add_texture_slot(0, 1, 501);
  surface.add_texture_slot(0, 3, 502);
  // This slot doesn't survive as given: kind -1 is written as 0 and 0, so 503 comes back as id 0.
  surface.add_texture_slot(0, -1, 503);
  level.primitive_type = PolyArray::PRIM_TRIANGLES;
  level.colour_mode = 1;
  level.colour = RGBA_Color(1, 2, 3, 4);
  level.level_value = 4.0f;
  for (const Vector3D& p :
       {Vector3D(0, 0, 0), Vector3D(1, 0, 0), Vector3D(1, 1, 0), Vector3D(0, 1, 0)}) {
    // Each per-vertex stream gets one entry per position, so all of them end up four long, the
    // weights below included.
    level.positions()->push_back(p);
    level.normals()->push_back(Vector3D(0, 0, 1));
    level.colors(0)->push_back(RGBA_Color(10, 20, 30, 255));
  }
  for (uint16_t i : {0, 1, 2, 0, 2, 3}) level.indices()->push_back(i);
  level.set_texcoord_set_count(2);
  for (uint32_t s = 0; s < 2; ++s) {
    // The second coordinate is 0 in set 0 and 0.5 in set 1, so that swapped sets would be noticed.
    for (float u : {0.0f, 1.0f, 1.0f, 0.0f}) level.texcoords(s)->push_back(Vector2D(u, 0.5f * s));
  }
  // Unsorted on purpose; the reader sorts them.
  level.skin_weights()->push_back({{0, 1, 0, 0}, {0.3f, 0.7f, 0}, 2});
  level.skin_weights()->push_back({{2, 0, 0, 0}, {1.0f, 0, 0}, 1});
  // An entry has room for four bones but only three weights. Here all three are in use and add up
  // to 1, and after sorting bone 1 with 0.5 comes first.
  level.skin_weights()->push_back({{0, 1, 2, 0}, {0.2f, 0.5f, 0.3f}, 3});
  level.skin_weights()->push_back({{1, 2, 0, 0}, {0.6f, 0.4f, 0}, 2});

  Skeleton& skeleton = *mesh->create_skeleton(3);
  // The capitals are deliberate test data: names come back in lower case, "Bip01 Head" as "bip01
  // head".
  const char* names[] = {"Bip01", "Bip01 Spine", "Bip01 Head"};
  // With w last these are no rotation, 90 degrees about z and 120 degrees about the (1, 1, 1)
  // diagonal. All have unit length.
  const Quaternion rotations[] = {
      {0, 0, 0, 1}, {0, 0, 0.70710678f, 0.70710678f}, {0.5f, 0.5f, 0.5f, 0.5f}};
  const Vector3D translations[] = {{0, 1, 0}, {1, 2, 3}, {0, 0, 4}};
  for (uint32_t i = 0; i < 3; ++i) {
    auto bone = std::make_unique<Bone>();
    bone->set_name(names[i]);
    bone->set_local_matrix(bone_matrix(rotations[i], translations[i]));
    skeleton.add_bone(std::move(bone));
    // The bones form a chain, each the child of the one before. The local pointer is empty after
    // the move, so the bone is looked up in the skeleton again.
    if (i > 0) skeleton.get_bone(i)->set_parent(skeleton.get_bone(i - 1));
  }
  // Runs once all parents are set; the update order is compared after the round trip.
  skeleton.update();

  mesh->get_writable_influence_areas()->add_area(
      CountedPtr<InfluenceArea>::adopt(new InfluenceArea("water", tetrahedron(), 12)));
  // Both bindings hold a null object, so only the numbers 700 and 701 tell them apart.
  mesh->bindings.emplace_back(CountedPtr<ITSManagedObject>(), 700);
  mesh->bindings.emplace_back(CountedPtr<ITSManagedObject>(), 701);
  // Only the first texture is set. The second stays empty, and a test checks that it is still
  // absent after reading.
  mesh->first_texture = dds_test::block_texture(TF_DXT5, 4, 0);
  return mesh;
}

// The base SetUp has to run first, as the bone limit is set on the renderer it provides. The three
// bones of skinned_mesh fit well within 48.
class MeshPackTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture::SetUp();
    // Hardware skinning: the skinned mesh's list keeps its buffers.
    renderer->max_hardware_bones = 48;
  }
};

// Pins down the first six bytes: two packed values, the version 10 and the mesh count, then a
// float. A small packed value takes one byte and is stored times four, so 10 is 0x28, 2 is 0x08
// and 0 is 0x00. With no mesh to take a shared value from, the float is 1.
TEST_F(MeshPackTest, TheHeaderCarriesVersionCountAndTheFirstMeshsSharedValue) {
  const std::unique_ptr<Resource> empty = ResourceMeshConvert::pack_meshes({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->get_storage_type(), Resource::STORAGE_RAW);
  const float one = 1.0f;
  EXPECT_EQ(bytes_of(*empty),
            std::string("\x28\x00", 2) + std::string(reinterpret_cast<const char*>(&one), 4));

  CountedPtr<Mesh> first = skinned_mesh();
  CountedPtr<Mesh> second = box_mesh();
  // This 9 must vanish: the header has room for one shared value, the first mesh's, and the reader
  // gives it to both meshes.
  second->shared_value = 9.0f;
  const auto both = ResourceMeshConvert::pack_meshes({first, second});
  const std::string blob = bytes_of(*both);
  float shared = 0;
  // Guards the copy below, which takes four bytes from offset 2.
  ASSERT_GT(blob.size(), 6u);
  EXPECT_EQ(blob.substr(0, 2), std::string("\x28\x08", 2));  // 10, then 2 as packed values
  std::memcpy(&shared, blob.data() + 2, 4);
  EXPECT_EQ(shared, 0.75f);
  const auto meshes = read(*both);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[1]->shared_value, 0.75f);

  const auto one_mesh = ResourceMeshConvert::pack_mesh(*first);
  const auto list_of_it = ResourceMeshConvert::pack_meshes({first});
  EXPECT_EQ(one_mesh->get_storage_type(), Resource::STORAGE_RAW);
  // Packing one mesh equals packing a list of one, byte for byte, even though this mesh has been
  // packed before.
  EXPECT_EQ(bytes_of(*one_mesh), bytes_of(*list_of_it));
}

TEST_F(MeshPackTest, MeshesReadBackAsTheyWereWritten) {
  struct Case {
    const char* name;
    CountedPtr<Mesh> mesh;
  };
  CountedPtr<Mesh> box = box_mesh();
  CountedPtr<Mesh> placeholder = placeholder_mesh();
  // Without usable slots these two would lose surfaces or cause warnings, and this test wants a
  // full round trip.
  give_slots(*box);
  give_slots(*placeholder);
  const Case cases[] = {{"box", box}, {"placeholder", placeholder}, {"skinned", skinned_mesh()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packed = ResourceMeshConvert::pack_mesh(*c.mesh);
    // Fetched after packing: the test never builds a list itself, yet the source must now have
    // one, flagged as stored.
    const RenderList* list = c.mesh->get_renderable(0);
    ASSERT_TRUE(list && list->chunk);
    EXPECT_TRUE(list->flags & RenderList::FLAG_BLOB);
    const auto meshes = read(*packed);
    ASSERT_EQ(meshes.size(), 1u);
    const Mesh& got = *meshes[0];
    // The helper returns a text, so a failure prints what differs.
    EXPECT_EQ(mesh_round_trip::difference(*c.mesh, got), "");

    // The stored list is installed with the original's buffer contents.
    const RenderList* stored = got.get_renderable(0);
    ASSERT_TRUE(stored && stored->chunk);
    EXPECT_TRUE(stored->flags & RenderList::FLAG_BLOB);
    ASSERT_TRUE(stored->chunk->vertex_buffer && list->chunk->vertex_buffer);
    EXPECT_EQ(read_back(*stored->chunk->vertex_buffer), read_back(*list->chunk->vertex_buffer));
    // The placeholder draws without indices.
    ASSERT_EQ(!stored->chunk->index_buffer, !list->chunk->index_buffer);
    // The assertion above showed that both index buffers are present or both absent, so testing
    // one guards both dereferences.
    if (list->chunk->index_buffer) {
      EXPECT_EQ(read_back(*stored->chunk->index_buffer), read_back(*list->chunk->index_buffer));
    }
    EXPECT_EQ(stored->operation_count, list->operation_count);
  }
  // Checked once for all three cases. The skinned mesh's kind -1 slot must not cause a warning
  // either.
  EXPECT_TRUE(logged(kModule, Logger::WARNING).empty());
}

TEST_F(MeshPackTest, SkinningBonesAreasAndTexturesComeBack) {
  CountedPtr<Mesh> mesh = skinned_mesh();
  const auto packed = ResourceMeshConvert::pack_mesh(*mesh);
  const auto meshes = read(*packed);
  ASSERT_EQ(meshes.size(), 1u);
  const Mesh& got = *meshes[0];

  const SkinWeightStream& weights = *got.get_surface(0)->get_polyarray()->get_data()->skin_weights;
  ASSERT_EQ(weights.size(), 4u);
  // The reader sorts by falling weight and moves the bone numbers along: vertex 0 was written as
  // bones 0 and 1 with 0.3 and 0.7.
  EXPECT_EQ(weights[0].bone[0], 1u);  // 0.7 before 0.3
  EXPECT_EQ(weights[0].weight[0], 0.7f);
  EXPECT_EQ(weights[2].bone[0], 1u);  // 0.5 first
  const Surface& surface = *got.get_surface(0);
  ASSERT_EQ(surface.texture_slots.size(), 3u);
  // The slot itself is kept, so the count stays three, but its id 503 is gone.
  EXPECT_EQ(surface.texture_slots[2].kind, -1);
  EXPECT_EQ(surface.texture_slots[2].texture_id, 0);

  const Skeleton& skeleton = *got.get_skeleton();
  ASSERT_EQ(skeleton.get_bone_count(), 3u);
  EXPECT_STREQ(skeleton.get_bone(2)->get_name(), "bip01 head");
  EXPECT_EQ(skeleton.get_bone(2)->get_parent(), skeleton.get_bone(1));
  EXPECT_EQ(skeleton.get_update_order(), mesh->get_skeleton()->get_update_order());
  for (uint32_t i = 0; i < 3; ++i) {
    for (int e = 0; e < 16; ++e) {
      // Matrices are compared with a tolerance, unlike the weights above, which must match
      // exactly.
      EXPECT_NEAR(skeleton.get_bone(i)->local_matrix.m[e],
                  mesh->get_skeleton()->get_bone(i)->local_matrix.m[e], 1e-5f)
          << "bone " << i << " element " << e;
    }
  }

  ASSERT_EQ(got.get_influence_areas()->get_area_count(), 1u);
  EXPECT_EQ(got.get_influence_areas()->get_area(0)->name, "water");
  EXPECT_EQ(got.get_influence_areas()->get_area(0)->value, 12);

  ASSERT_TRUE(got.first_texture);
  EXPECT_TRUE(got.first_texture->compare(*mesh->first_texture, true));
  EXPECT_FALSE(got.second_texture);
}

TEST_F(MeshPackTest, SlotlessSurfacesAreDroppedOnReading) {
  CountedPtr<Mesh> box = box_mesh();
  const uint32_t box_surfaces = box->get_surface_count();
  ASSERT_GT(box_surfaces, 0u);
  const auto box_packed = ResourceMeshConvert::pack_mesh(*box);
  // Drops what packing logged, so the count below covers reading alone.
  logger.take();
  const auto box_meshes = read(*box_packed);
  ASSERT_EQ(box_meshes.size(), 1u);
  // Losing every surface doesn't lose the mesh: an empty one is still returned.
  EXPECT_EQ(box_meshes[0]->get_surface_count(), 0u);
  // Each slotless surface is reported as it is read.
  EXPECT_EQ(logged(kModule, Logger::ERROR_MINOR).size(), box_surfaces);

  CountedPtr<Mesh> placeholder = placeholder_mesh();
  const uint32_t surfaces = placeholder->get_surface_count();
  ASSERT_EQ(surfaces, 2u);
  const std::string b_name = placeholder->get_surface(1)->get_name();
  logger.take();
  const auto packed = ResourceMeshConvert::pack_mesh(*placeholder);
  // Surface 1 has a slot with id -1 and no material to take an id from, so the writer warns and
  // stores 0. Surface 0 has no slot at all and causes no warning.
  EXPECT_EQ(logged(kModule, Logger::WARNING),
            std::vector<std::string>{"Surface " + b_name + " has invalid texture ! "});
  const auto meshes = read(*packed);
  // The single error is for the slotless surface 0. The other surface stays, with its slot read as
  // kind -1 and id 0.
  EXPECT_EQ(logged(kModule, Logger::ERROR_MINOR).size(), 1u);
  ASSERT_EQ(meshes.size(), 1u);
  const Mesh& got = *meshes[0];
  ASSERT_EQ(got.get_surface_count(), 1u);
  ASSERT_EQ(got.get_surface(0)->texture_slots.size(), 1u);
  EXPECT_EQ(got.get_surface(0)->texture_slots[0].kind, -1);
  EXPECT_EQ(got.get_surface(0)->texture_slots[0].texture_id, 0);
  // The source has two surfaces and the result one, so the helper must allow for what the reader
  // drops.
  EXPECT_EQ(mesh_round_trip::difference(*placeholder, got), "");
  // The stored list drew the dropped surface: built again.
  const RenderList* list = got.get_renderable(0);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->flags & RenderList::FLAG_BLOB);
}

// Each case alters a fresh skinned mesh, packs and reads it, then checks one rule. change and
// check are plain function pointers, so their lambdas can't capture anything; the shared material
// and the warnings arrive as parameters.
TEST_F(MeshPackTest, WriterRules) {
  auto material = MemoryMaterial::make("basic", {});
  material->set_resource_id(77);
  struct Case {
    const char* name;
    void (*change)(Mesh&, const CountedPtr<IMaterial>&);
    void (*check)(Mesh& source, Mesh& read, const std::vector<std::string>& warnings);
  };
  const Case cases[] = {
      {"texture id -1 takes the material's resource id",
       [](Mesh& m, const CountedPtr<IMaterial>& mat) {
         // Slot 0 keeps its kind 1, and only the id is missing. The writer fills in 77 from the
         // material and has nothing to warn about.
         m.get_surface(0)->texture_slots[0].texture_id = -1;
         m.get_surface(0)->set_material(mat);
       },
       [](Mesh&, Mesh& r, const std::vector<std::string>& w) {
         EXPECT_EQ(r.get_surface(0)->texture_slots[0].texture_id, 77);
         EXPECT_EQ(r.get_surface(0)->texture_slots[0].kind, 1);
         EXPECT_TRUE(w.empty());
       }},
      {"texture id -1 without material id is written 0",
       [](Mesh& m, const CountedPtr<IMaterial>&) {
         // The name is set because the warning quotes it.
         m.get_surface(0)->set_name("arm");
         m.get_surface(0)->texture_slots[0].texture_id = -1;
       },
       [](Mesh&, Mesh& r, const std::vector<std::string>& w) {
         EXPECT_EQ(r.get_surface(0)->texture_slots[0].texture_id, 0);
         EXPECT_EQ(r.get_surface(0)->texture_slots[0].kind, -1);
         EXPECT_EQ(w, std::vector<std::string>{"Surface arm has invalid texture ! "});
       }},
      {"a kind -1 slot is written as 0 and 0",
       [](Mesh& m, const CountedPtr<IMaterial>&) { m.get_surface(0)->texture_slots[1].kind = -1; },
       [](Mesh&, Mesh& r, const std::vector<std::string>&) {
         EXPECT_EQ(r.get_surface(0)->texture_slots[1].texture_id, 0);
         EXPECT_EQ(r.get_surface(0)->texture_slots[1].kind, -1);
       }},
      {"a skeleton without bones is absent",
       [](Mesh& m, const CountedPtr<IMaterial>&) {
         m.get_skeleton()->clear();
         // The weights name bones by index, so they are cleared together with the bones.
         m.get_surface(0)->get_polyarray()->skin_weights()->clear();
       },
       [](Mesh&, Mesh& r, const std::vector<std::string>&) {
         EXPECT_EQ(r.get_skeleton(), nullptr);
       }},
      {"a box area is written in its short form and skipped",
       [](Mesh& m, const CountedPtr<IMaterial>&) {
         auto box = std::make_unique<BoxVolume>();
         box->set(Vector3D(0, 0, 0), Vector3D(1, 1, 1));
         m.get_writable_influence_areas()->add_area(
             CountedPtr<InfluenceArea>::adopt(new InfluenceArea("boxed", std::move(box), 3)));
       },
       [](Mesh& s, Mesh& r, const std::vector<std::string>&) {
         // The source keeps both areas; only the polygon one comes back. The skipped box must not
         // disturb the reading of the data that follows it.
         ASSERT_EQ(s.get_influence_areas()->get_area_count(), 2u);
         ASSERT_EQ(r.get_influence_areas()->get_area_count(), 1u);
         EXPECT_EQ(r.get_influence_areas()->get_area(0)->name, "water");
       }},
      {"a list without primary operations writes no render data",
       [](Mesh& m, const CountedPtr<IMaterial>&) {
         // Replaces the mesh's lists with one that has no operations. The writer then has nothing
         // to store: the source's list stays unflagged and the read mesh has no list.
         auto list = CountedPtr<RenderList>::adopt(new RenderList());
         list->locked = 1;
         m.renderables = {list};
       },
       [](Mesh& s, Mesh& r, const std::vector<std::string>&) {
         EXPECT_FALSE(s.get_renderable(0)->flags & RenderList::FLAG_BLOB);
         EXPECT_EQ(r.get_renderable(0), nullptr);
       }},
      {"the fourth weight is written as 1 - the three stored",
       [](Mesh& m, const CountedPtr<IMaterial>&) {
         // Six influences: four are written.
         (*m.get_surface(0)->get_polyarray()->skin_weights())[0] = {
             {0, 1, 2, 1}, {0.1f, 0.2f, 0.3f}, 6};
       },
       [](Mesh& s, Mesh& r, const std::vector<std::string>&) {
         // The stored weights 0.1, 0.2 and 0.3 leave 1 - 0.6 = 0.4 for the fourth bone, which is
         // bone 1. Sorting puts that entry first. Bone 1 also holds the 0.2, but the two aren't
         // merged, so the count is 4, cut down from 6.
         const SkinWeights& w = (*r.get_surface(0)->get_polyarray()->skin_weights())[0];
         EXPECT_EQ(w.count, 4u);
         EXPECT_EQ(w.bone[0], 1u);  // the fourth bone, weight 0.4
         EXPECT_NEAR(w.weight[0], 0.4f, 1e-6f);
         EXPECT_TRUE(s.get_renderable(0)->flags & RenderList::FLAG_BLOB);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedPtr<Mesh> mesh = skinned_mesh();
    c.change(*mesh, CountedPtr<IMaterial>(material.get()));
    logger.take();
    const auto packed = ResourceMeshConvert::pack_mesh(*mesh);
    // Collected before reading, so that check sees only what the writer reported.
    const std::vector<std::string> warnings = logged(kModule, Logger::WARNING);
    auto meshes = read(*packed);
    ASSERT_EQ(meshes.size(), 1u);
    c.check(*mesh, *meshes[0], warnings);
    // Runs for every case against the altered source, so the helper has to know the same writer
    // rules. An ASSERT that fails inside check returns from that lambda only, and this comparison
    // still runs.
    EXPECT_EQ(mesh_round_trip::difference(*mesh, *meshes[0]), "");
  }
}

}  // namespace
