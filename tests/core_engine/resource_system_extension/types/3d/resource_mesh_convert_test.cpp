/*
 * Tests how ResourceMeshConvert::convert_mesh_blob turns packed mesh data into Mesh objects. A
 * MeshRecord describes the wanted mesh, raw_blob or record_blob writes it in the layout of a
 * chosen version, convert() reads it, and expect_reads_as compares the mesh with the record under
 * that version's rules. The tests go from the envelope through versions, surfaces and skeletons to
 * stored render data, which needs the recording renderer. The last group feeds in cut data, huge
 * counts and wrong indices. Log checks drain the logger, so what a test asks for first decides
 * what is left.
 */
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_test_blobs.h"
#include "tests/support/heap_watch.h"
#include "tests/support/matrix_checks.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderer_fixture.h"

namespace {

using namespace mesh_test;

// Given to the test resources and expected back in the meshes. Two expected log texts spell it out
// as 4242, so they have to change along with it.
constexpr int32_t kId = 4242;
// The module name on most of the converter's lines checked here. The message about an invalid bone
// is logged under "Resource_MESH" instead.
const char* const kModule = "Resource mesh convert";

// The converter empties the raw buffer, so a resource made here serves for one conversion only.
std::unique_ptr<Resource> raw_resource(const std::string& blob) {
  auto r = std::make_unique<Resource>();
  r->set_id(kId);
  r->set_name("MESH");
  r->set_storage_type(Resource::STORAGE_RAW);
  r->get_raw_buffer().append_bytes(blob.data(), blob.size());
  return r;
}

// If the converter throws, the meshes read up to then are lost with `out`. Tests that look at them
// call convert_mesh_blob with a vector of their own.
std::vector<CountedPtr<Mesh>> convert(Resource& r) {
  std::vector<CountedPtr<Mesh>> out;
  ResourceMeshConvert::convert_mesh_blob(out, r);
  return out;
}

// The resource is destroyed before the caller sees the result, so the meshes must not depend on
// it.
std::vector<CountedPtr<Mesh>> convert(const std::string& blob) {
  return convert(*raw_resource(blob));
}

// Taking the lines also drops those of other modules and levels, so a test cannot call this twice
// to look at two levels of the same read.
std::vector<std::string> logged(RecordingLogger& logger, const std::string& module, int level) {
  std::vector<std::string> out;
  for (const auto& call : logger.take()) {
    if (call.module == module && call.level == level) out.push_back(call.message);
  }
  return out;
}

// The product applies the rotation first and the translation second, which is the order the
// converter has to use as well.
Matrix4D local_of(const BoneRecord& b) {
  Matrix4D t;
  t.load_translate(b.translation);
  Matrix4D r;
  r.load_rotate(b.rotation);
  return t * r;
}

// Two textured surfaces with levels, a skeleton of three bones that the
// weights all use (weights largest first), two animations.
MeshRecord sample_mesh() {
  MeshRecord m;
  // Stored from version 9 on; tests that write an older version set it to 0 in their copy.
  m.lod_flags = 6;
  SurfaceRecord body = surface("Body", 501);
  body.slots = {{1, 501}, {2, 502}};
  body.levels[0].colour_mode = 1;
  // Each vertex's weights add up to 1 and stand largest first, for example 0.6 and 0.4. The reader
  // sorts them and works out the last one as the remainder, so such weights come back unchanged.
  body.levels[0].weights = {{{0, 0.7f}, {1, 0.3f}}, {{1, 1.0f}}, {{2, 0.6f}, {0, 0.4f}}};
  SurfaceRecord head = surface("Head", 503);
  head.flag_two = false;
  head.two_sided = false;
  head.flag_one = true;
  // The flag is off while a colour is still given, so the comparison shows that the colour is read
  // whatever the flag says.
  head.has_colour = false;
  head.colour = 0xFF445566u;
  head.value_one = 7.5f;
  head.levels[0] = triangle_level(6);
  head.levels[0].level_value = 9.0f;
  m.surfaces = {body, head};
  m.has_skeleton = true;
  // A chain: the first bone has no parent (-1), the second hangs on bone 0 and the third on bone
  // 1. The rotations differ so that a mixed-up order of bones shows in the matrices.
  m.bones = {{{0, 0, 0, 1}, {0, 1, 0}, "Bip01", -1, -1},
             {{0, 0, 0.70710678f, 0.70710678f}, {1, 2, 3}, "Bip01 Spine", 0, -1},
             {{0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 4}, "Bip01 Head", 1, -1}};
  // Only versions from 5 on store these ids.
  m.animations = {700, 701};
  return m;
}

// Every field of `record` as `version` stores it, read back in `mesh`.
void expect_reads_as(const Mesh& mesh, const MeshRecord& record, uint32_t version) {
  // No version rule is applied here, so a caller reading a version before 9 must first put the
  // value it expects into the record.
  EXPECT_EQ(mesh.lod_flags, record.lod_flags);
  // An ASSERT in this helper leaves only the helper; the calling test goes on with its next
  // statement.
  ASSERT_EQ(mesh.get_surface_count(), record.surfaces.size());
  for (uint32_t i = 0; i < record.surfaces.size(); ++i) {
    SCOPED_TRACE("surface " + std::to_string(i));
    const SurfaceRecord& want = record.surfaces[i];
    const Surface& got = *mesh.get_surface(i);
    EXPECT_EQ(got.flag_two, want.flag_two);
    EXPECT_EQ(got.value_two, want.value_two);
    EXPECT_EQ(got.value_one, want.value_one);
    EXPECT_EQ(got.get_name(), want.name);
    EXPECT_EQ(got.two_sided, want.two_sided);
    EXPECT_EQ(got.flag_one, want.flag_one);
    // The colour came with version 3. Older blobs give no colour flag and opaque black.
    EXPECT_EQ(got.has_colour, version >= 3 ? want.has_colour : false);
    EXPECT_EQ(got.colour, version >= 3 ? want.colour : 0xFF000000u);
    ASSERT_EQ(got.texture_slots.size(), want.slots.size());
    for (size_t s = 0; s < want.slots.size(); ++s) {
      EXPECT_EQ(got.texture_slots[s].texture_id, static_cast<int32_t>(want.slots[s].texture_id));
      // A slot whose texture id is 0 loses its stored kind and reads as -1.
      EXPECT_EQ(got.texture_slots[s].kind,
                want.slots[s].texture_id == 0 ? -1 : static_cast<int32_t>(want.slots[s].kind));
      EXPECT_EQ(got.texture_slots[s].renderer_texture, 0u);
    }
    // A surface keeps one level, the last one in the blob, whatever number was stored.
    const Level& l = want.levels.back();
    PolyArray& level = *got.get_polyarray();
    EXPECT_EQ(level.level_value, l.level_value);
    EXPECT_EQ(level.colour_mode, l.colour_mode);
    EXPECT_EQ(level.primitive_type, l.primitive_type);
    // Modes 1 and 2 take the stored colour; with another mode the stored bytes are ignored and the
    // level is white.
    const RGBA_Color colour = l.colour_mode == 1 || l.colour_mode == 2
                                  ? RGBA_Color(l.colour[0], l.colour[1], l.colour[2], l.colour[3])
                                  : RGBA_Color(255, 255, 255, 255);
    EXPECT_EQ(level.colour, colour);
    auto positions = level.positions();
    ASSERT_EQ(positions->size(), l.positions.size());
    for (size_t v = 0; v < l.positions.size(); ++v) {
      EXPECT_EQ((*positions)[v].x, l.positions[v].x);
      EXPECT_EQ((*positions)[v].y, l.positions[v].y);
      EXPECT_EQ((*positions)[v].z, l.positions[v].z);
    }
    auto normals = level.normals();
    ASSERT_EQ(normals->size(), l.normals.size());
    for (size_t v = 0; v < l.normals.size(); ++v) EXPECT_EQ((*normals)[v].y, l.normals[v].y);
    auto indices = level.indices();
    ASSERT_EQ(indices->size(), l.indices.size());
    for (size_t k = 0; k < l.indices.size(); ++k) EXPECT_EQ((*indices)[k], l.indices[k]);
    auto colours = level.colors(0);
    ASSERT_EQ(colours->size(), l.colours.size());
    for (size_t k = 0; k < l.colours.size(); ++k) {
      EXPECT_EQ((*colours)[k],
                RGBA_Color(l.colours[k][0], l.colours[k][1], l.colours[k][2], l.colours[k][3]));
    }
    ASSERT_EQ(level.get_texcoord_set_count(), l.texcoords.size());
    for (uint32_t set = 0; set < l.texcoords.size(); ++set) {
      auto coords = level.texcoords(set);
      ASSERT_EQ(coords->size(), l.texcoords[set].size());
      for (size_t k = 0; k < l.texcoords[set].size(); ++k) {
        EXPECT_EQ((*coords)[k].x, l.texcoords[set][k].x);
        EXPECT_EQ((*coords)[k].y, l.texcoords[set][k].y);
      }
    }
    auto weights = level.skin_weights();
    ASSERT_EQ(weights->size(), l.weights.size());
    for (size_t v = 0; v < l.weights.size(); ++v) {
      const SkinWeights& w = (*weights)[v];
      // This holds for records with up to four influences per vertex. The reader keeps no more
      // than four, so a record with six would fail here.
      ASSERT_EQ(w.count, l.weights[v].size());
      for (uint32_t k = 0; k < w.count; ++k) {
        EXPECT_EQ(w.bone[k], l.weights[v][k].bone);
        // Only three weights are kept per vertex. A fourth influence has a bone but no stored
        // weight, so there is none to compare.
        if (k < 3) {
          EXPECT_NEAR(w.weight[k], l.weights[v][k].weight, 1e-6f);
        }
      }
    }
  }

  ASSERT_EQ(mesh.has_skeleton(), record.has_skeleton);
  if (record.has_skeleton) {
    Skeleton& skeleton = *mesh.get_skeleton();
    ASSERT_EQ(skeleton.get_bone_count(), record.bones.size());
    for (uint32_t b = 0; b < record.bones.size(); ++b) {
      SCOPED_TRACE("bone " + std::to_string(b));
      const Bone& bone = *skeleton.get_bone(b);
      std::string lower = record.bones[b].name;
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(std::string(bone.get_name()), lower);
      expect_near(bone.local_matrix, local_of(record.bones[b]));
      const int32_t parent = record.bones[b].parent;
      // The blob stores the parent as an index and the bone holds a pointer, so the check looks
      // the index up in the same skeleton. A negative index means a root.
      EXPECT_EQ(bone.get_parent(), parent < 0 ? nullptr : skeleton.get_bone(parent));
    }
  }

  // Animation ids came with version 5; an older blob must give no bindings even though the record
  // lists some.
  const size_t animations = version >= 5 ? record.animations.size() : 0;
  ASSERT_EQ(mesh.bindings.size(), animations);
  for (size_t a = 0; a < animations; ++a) {
    // Reading fills in only the id. The animation itself is not attached yet.
    EXPECT_FALSE(mesh.bindings[a].first);
    EXPECT_EQ(mesh.bindings[a].second, static_cast<int32_t>(record.animations[a]));
  }
  EXPECT_EQ(mesh.get_resource_id(), kId);
}

// ---- the envelope ----

TEST(MeshBlobEnvelope, AnEmptyListReadsAsNoMeshAndTheRawDataIsTakenOver) {
  RecordingLogger logger;
  // Version 10 is 10 << 2 = 0x28, then comes a mesh count of 0, then the float 1.0 in four bytes.
  // The length is passed because the text contains zero bytes.
  auto r = raw_resource(std::string("\x28\x00\x00\x00\x80\x3f", 6));
  EXPECT_TRUE(convert(*r).empty());
  // Size and pointer are both cleared, so the resource no longer holds the data after the read.
  EXPECT_EQ(r->get_raw_buffer().size, 0u);
  EXPECT_EQ(r->get_raw_buffer().data, nullptr);

  // The buffer is given up in the same way when there is a mesh to read.
  auto full = raw_resource(raw_blob(10, {sample_mesh()}));
  EXPECT_EQ(convert(*full).size(), 1u);
  EXPECT_EQ(full->get_raw_buffer().size, 0u);
}

TEST(MeshBlobEnvelope, CompressedAndPlainRecordBlobsReadTheSame) {
  RecordingLogger logger;
  const MeshRecord m = sample_mesh();
  const std::string blob = record_blob(m);
  Resource plain;
  plain.set_id(kId);
  plain.set_data_var("mesh_blob", blob.data(), static_cast<int32_t>(blob.size()));
  // The compressed variable is made from the very bytes of the plain one, so both resources must
  // give equal meshes.
  Compressor deflate(0);
  ASSERT_TRUE(deflate.compress(blob.data(), blob.size(), false));
  Resource packed;
  packed.set_id(kId);
  packed.set_data_var("mesh_compressed_blob", deflate.output.data,
                      static_cast<int32_t>(deflate.output.size));

  // Blobs stored as a record variable have the version 0 layout, which carries no lod flags, so 0
  // is expected. The shared value falls back to 1 for the same reason.
  MeshRecord as_version_0 = m;
  as_version_0.lod_flags = 0;
  for (Resource* r : {&plain, &packed}) {
    const auto meshes = convert(*r);
    ASSERT_EQ(meshes.size(), 1u);
    expect_reads_as(*meshes[0], as_version_0, 0);
    EXPECT_EQ(meshes[0]->shared_value, 1.0f);
  }
}

// Two outcomes are kept apart. Without a blob, or with a storage type the converter does not read,
// the result is an empty list. A blob variable that is there but has the wrong type or does not
// unpack throws std::out_of_range.
TEST(MeshBlobEnvelope, NoBlobOrAnotherStorageTypeGivesNoMesh) {
  RecordingLogger logger;
  Resource none;
  EXPECT_TRUE(convert(none).empty());
  auto other = raw_resource(raw_blob(10, {sample_mesh()}));
  // The data is a valid blob, so it is the storage type alone that makes the converter pass it by.
  other->set_storage_type(2);
  EXPECT_TRUE(convert(*other).empty());
  Resource wrong_type;
  wrong_type.set_int_var("mesh_blob", 5);
  EXPECT_THROW(convert(wrong_type), std::out_of_range);
  Resource not_zlib;
  not_zlib.set_data_var("mesh_compressed_blob", "nope", 4);
  EXPECT_THROW(convert(not_zlib), std::out_of_range);
}

TEST(MeshBlobEnvelope, ANewerVersionGivesNoMeshAndSaysSo) {
  RecordingLogger logger;
  std::string blob = raw_blob(10, {sample_mesh()});
  // Versions 10 and 11 both fit in one packed byte, so overwriting it changes the version and
  // leaves the rest of the blob in place.
  blob[0] = static_cast<char>(11 << 2);
  EXPECT_TRUE(convert(blob).empty());
  const auto lines = logged(logger, kModule, Logger::ERROR_MINOR);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("version 11"), std::string::npos);
}

// ---- golden blobs of every layout ----

TEST(MeshBlobVersions, EveryVersionReadsFieldForField) {
  RecordingLogger logger;
  for (uint32_t version = 1; version <= 10; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    MeshRecord m = sample_mesh();
    // Older layouts have no room for the flags, and the one mesh here stands at position 0, where
    // they read as 0.
    if (version < 9) m.lod_flags = 0;
    // The shared value 0.5 is written only from version 10 on. Earlier versions must give 1, which
    // is why the test uses a different number.
    const auto meshes = convert(raw_blob(version, {m}, 0.5f));
    ASSERT_EQ(meshes.size(), 1u);
    expect_reads_as(*meshes[0], m, version);
    EXPECT_EQ(meshes[0]->shared_value, version >= 10 ? 0.5f : 1.0f);
    EXPECT_FALSE(meshes[0]->first_texture);
    EXPECT_TRUE(meshes[0]->renderables.empty());
  }
}

TEST(MeshBlobVersions, EmbeddedTexturesArePackedTextureResources) {
  RecordingLogger logger;
  CSPTexture first = dds_test::block_texture(TF_DXT5, 16, 0);
  CSPTexture second = dds_test::block_texture(TF_DXT5, 32, 1);
  // Packs the texture just as a texture resource would be packed and copies the bytes out before
  // that resource is destroyed.
  auto bytes_of = [](const Texture& t) {
    std::unique_ptr<Resource> packed = ResourceTexture::pack(t);
    const DynamicBuffer& raw = packed->get_raw_buffer();
    return std::string(reinterpret_cast<const char*>(raw.data), raw.size);
  };
  MeshRecord one = sample_mesh();
  // One texture fills only the first place; the second mesh has two and fills both.
  one.textures = {bytes_of(*first)};
  // From version 7 a mesh followed by another carries render data: the
  // next record's start is told from it by its first value.
  one.render = render_data(1, 3, {3});
  MeshRecord two = sample_mesh();
  two.textures = {bytes_of(*first), bytes_of(*second)};
  const auto meshes = convert(raw_blob(7, {one, two}));
  ASSERT_EQ(meshes.size(), 2u);
  ASSERT_TRUE(meshes[0]->first_texture);
  EXPECT_TRUE(meshes[0]->first_texture->compare(*first, true));
  EXPECT_FALSE(meshes[0]->second_texture);
  ASSERT_TRUE(meshes[1]->second_texture);
  EXPECT_TRUE(meshes[1]->first_texture->compare(*first, true));
  EXPECT_TRUE(meshes[1]->second_texture->compare(*second, true));
}

TEST(MeshBlobVersions, LodFlagsFollowThePositionBeforeVersionNine) {
  RecordingLogger logger;
  MeshRecord m = sample_mesh();
  m.lod_flags = 0;
  m.render = render_data(1, 3, {3});
  // Version 8 stores no flags, so four equal records differ only by where they stand in the blob.
  // The first three read 0 and the fourth, at index 3, reads 1.
  const auto meshes = convert(raw_blob(8, {m, m, m, m}));
  ASSERT_EQ(meshes.size(), 4u);
  EXPECT_EQ(meshes[0]->lod_flags, 0u);
  EXPECT_EQ(meshes[1]->lod_flags, 0u);
  EXPECT_EQ(meshes[2]->lod_flags, 0u);
  EXPECT_EQ(meshes[3]->lod_flags, 1u);
  m.lod_flags = 3;
  const auto stored = convert(raw_blob(9, {m, m, m, m}));
  ASSERT_EQ(stored.size(), 4u);
  // From version 9 on the stored value wins over the position: index 3 would give 1, but 3 was
  // written.
  EXPECT_EQ(stored[3]->lod_flags, 3u);
}

// ---- surfaces and levels ----

TEST(MeshBlobSurfaces, SlotsColoursWeightsAndLevels) {
  // Each case edits one plain surface before it is written and then checks the mesh that was read.
  // The members are function pointers, so the lambdas must not capture anything.
  struct Case {
    const char* what;
    void (*change)(SurfaceRecord&);
    void (*check)(const Mesh&);
  };
  const Case cases[] = {
      {"a slot of kind 7 without texture reads kind -1",
       [](SurfaceRecord& s) {
         s.slots = {{7, 0}, {3, 9}};
       },
       [](const Mesh& m) {
         const Surface& s = *m.get_surface(0);
         ASSERT_EQ(s.texture_slots.size(), 2u);
         EXPECT_EQ(s.texture_slots[0].kind, -1);
         EXPECT_EQ(s.texture_slots[0].texture_id, 0);
         EXPECT_EQ(s.texture_slots[1].kind, 3);
       }},
      {"colour mode 0 gives white", [](SurfaceRecord& s) { s.levels[0].colour_mode = 0; },
       [](const Mesh& m) {
         EXPECT_EQ(m.get_surface(0)->get_polyarray()->colour, RGBA_Color(255, 255, 255, 255));
       }},
      {"colour mode 1 keeps the colour", [](SurfaceRecord& s) { s.levels[0].colour_mode = 1; },
       [](const Mesh& m) {
         EXPECT_EQ(m.get_surface(0)->get_polyarray()->colour, RGBA_Color(10, 20, 30, 40));
       }},
      {"weights are sorted largest first",
       [](SurfaceRecord& s) {
         // Weights 0.2, 0.5 and 0.3 on bones 4, 5 and 6 must come back as bones 5, 6, 4. The bones
         // have to move together with their weights.
         s.levels[0].weights = {{{4, 0.2f}, {5, 0.5f}, {6, 0.3f}}};
       },
       [](const Mesh& m) {
         const SkinWeights w = (*m.get_surface(0)->get_polyarray()->skin_weights())[0];
         EXPECT_EQ(w.count, 3u);
         EXPECT_EQ(w.bone[0], 5u);
         EXPECT_NEAR(w.weight[0], 0.5f, 1e-6f);
         EXPECT_EQ(w.bone[1], 6u);
         EXPECT_EQ(w.bone[2], 4u);
       }},
      {"one influence weighs 1",
       [](SurfaceRecord& s) {
         // The last weight is what the others leave of 1. With a single influence there are no
         // others, so the stored 0.25 becomes 1.
         s.levels[0].weights = {{{2, 0.25f}}};
       },
       [](const Mesh& m) {
         const SkinWeights w = (*m.get_surface(0)->get_polyarray()->skin_weights())[0];
         EXPECT_EQ(w.count, 1u);
         EXPECT_EQ(w.bone[0], 2u);
         EXPECT_EQ(w.weight[0], 1.0f);
       }},
      {"six influences keep four bones and three weights",
       [](SurfaceRecord& s) {
         // Four influences are kept. The first three keep 0.4, 0.3 and 0.1, and the fourth gets
         // the rest, 0.2, instead of its stored 0.1. It then sorts ahead of bone 3. The second
         // vertex shows that the reader steps over the two dropped influences and goes on at the
         // right place.
         s.levels[0].weights = {
             {{1, 0.4f}, {2, 0.3f}, {3, 0.1f}, {4, 0.1f}, {5, 0.05f}, {6, 0.05f}}, {{0, 1.0f}}};
       },
       [](const Mesh& m) {
         auto weights = m.get_surface(0)->get_polyarray()->skin_weights();
         ASSERT_EQ(weights->size(), 2u);
         const SkinWeights w = (*weights)[0];
         EXPECT_EQ(w.count, 4u);
         EXPECT_EQ(w.bone[0], 1u);
         EXPECT_EQ(w.bone[1], 2u);
         // The fourth weight, 1 - 0.4 - 0.3 - 0.1, comes before the third.
         EXPECT_EQ(w.bone[2], 4u);
         EXPECT_NEAR(w.weight[2], 0.2f, 1e-6f);
         EXPECT_EQ(w.bone[3], 3u);
         EXPECT_EQ((*weights)[1].bone[0], 0u);
         EXPECT_EQ(m.get_skeleton(), nullptr);
       }},
      {"the last of two level records is kept",
       [](SurfaceRecord& s) {
         // The second level differs in vertex count and level value, so the check can tell which
         // of the two was kept.
         Level second = triangle_level(6);
         second.level_value = 11.0f;
         s.levels.push_back(second);
       },
       [](const Mesh& m) {
         const Surface& s = *m.get_surface(0);
         EXPECT_EQ(s.get_lod_count(), 1u);
         EXPECT_EQ(s.get_polyarray()->level_value, 11.0f);
         EXPECT_EQ(s.get_polyarray()->get_vertex_count(), 6u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingLogger logger;
    MeshRecord m;
    m.surfaces = {surface("Cloth")};
    c.change(m.surfaces[0]);
    const auto meshes = convert(raw_blob(10, {m}));
    ASSERT_EQ(meshes.size(), 1u);
    c.check(*meshes[0]);
  }
}

TEST(MeshBlobSurfaces, ASurfaceWithoutSlotIsReportedAndDropped) {
  RecordingLogger logger;
  MeshRecord m;
  m.surfaces = {surface("Hat"), surface("Bare"), surface("Boots")};
  // The middle surface is the one dropped, so the surface after it has to move up: "Boots" stood
  // at 2 and must be at 1, in the list and in its own index.
  m.surfaces[1].slots.clear();
  const auto meshes = convert(raw_blob(10, {m}));
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_EQ(meshes[0]->get_surface_count(), 2u);
  EXPECT_EQ(meshes[0]->get_surface(0)->get_name(), "Hat");
  EXPECT_EQ(meshes[0]->get_surface(1)->get_name(), "Boots");
  EXPECT_EQ(meshes[0]->get_surface(1)->surface_index, 1u);
  const auto lines = logged(logger, kModule, Logger::ERROR_MINOR);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Surface \"Bare\" of mesh resource 4242 has no texture, setting default; "
            "check this.\n");
}

// ---- skeletons ----

// One surface whose vertices each weigh fully on one bone of `used`.
MeshRecord skinned_mesh(uint32_t bone_count, const std::vector<uint32_t>& used) {
  MeshRecord m;
  // Whole triangles, at least one, with enough vertices to use every bone once. Two bones give (2
  // + 2) / 3 * 3 = 3 vertices, fifty give 52 / 3 * 3 = 51, and none gives 0, which is raised to 3.
  const auto n = static_cast<uint32_t>(std::max<size_t>(3, (used.size() + 2) / 3 * 3));
  m.surfaces = {surface("Skin")};
  m.surfaces[0].levels[0] = triangle_level(n);
  for (uint32_t v = 0; v < n; ++v) {
    // The bones are dealt out in turn and start again when they run out: with 51 vertices and 50
    // bones, the last vertex uses the first bone again. An empty list leaves the level without
    // weights and avoids a division by zero.
    if (!used.empty()) m.surfaces[0].levels[0].weights.push_back({{used[v % used.size()], 1.0f}});
  }
  m.has_skeleton = true;
  for (uint32_t b = 0; b < bone_count; ++b) {
    BoneRecord bone;
    bone.name = "Bone " + std::to_string(b);
    // The bones form one chain from bone 0; tests that need another shape change the parents
    // afterwards.
    bone.parent = b == 0 ? -1 : static_cast<int32_t>(b - 1);
    m.bones.push_back(bone);
  }
  return m;
}

TEST(MeshBlobSkeletons, NamesMatricesValidationAndSkinning) {
  struct Case {
    const char* what;
    MeshRecord mesh;
    bool static_skeleton;
    void (*check)(const Mesh&, RecordingLogger&);
  };
  MeshRecord names = skinned_mesh(2, {0});
  names.bones[0].name = "Hip Joint Left";
  // Eighty characters, so the cut falls inside the second half: 63 kept characters are forty of
  // the first letter and 23 of the second. The change of case is checked along with it.
  names.bones[1].name = std::string(40, 'A') + std::string(40, 'b');
  MeshRecord turned = skinned_mesh(1, {0});
  turned.bones[0].rotation = Quaternion(0, 0, 0.70710678f, 0.70710678f);  // 90° about z
  turned.bones[0].translation = Vector3D(1, 2, 3);
  // Bones 1 and 2 are made parents of each other. The walk from the used bone 1 towards a root
  // would not end unless the reader notices bones it has already passed.
  MeshRecord cycle = skinned_mesh(3, {1});
  cycle.bones[1].parent = 2;
  cycle.bones[2].parent = 1;
  // Bone 2 is used and bones 0 and 1 are above it. Bone 3 is cut loose as a second root, so the
  // three marked bones are exactly one chain.
  MeshRecord ancestors = skinned_mesh(4, {2});
  ancestors.bones[3].parent = -1;
  const Case cases[] = {
      {"names are lower-cased and cut to 63 characters", names, false,
       [](const Mesh& m, RecordingLogger&) {
         EXPECT_STREQ(m.get_skeleton()->get_bone(0)->get_name(), "hip joint left");
         EXPECT_EQ(std::string(m.get_skeleton()->get_bone(1)->get_name()),
                   std::string(40, 'a') + std::string(23, 'b'));
       }},
      {"the local matrix rotates first, then translates", turned, false,
       [](const Mesh& m, RecordingLogger&) {
         const Matrix4D& local = m.get_skeleton()->get_bone(0)->local_matrix;
         EXPECT_FLOAT_EQ(local.m[12], 1.0f);
         EXPECT_FLOAT_EQ(local.m[13], 2.0f);
         EXPECT_FLOAT_EQ(local.m[14], 3.0f);
         // The point (1, 0, 0) turned by 90 degrees about z is (0, 1, 0), and adding (1, 2, 3)
         // gives (1, 3, 3). Translating first would give another point.
         expect_near(local.transform(Vector3D(1, 0, 0)), Vector3D(1, 3, 3), 1e-5f);
       }},
      {"weights on a missing bone empty the skeleton", skinned_mesh(3, {0, 3}), false,
       [](const Mesh& m, RecordingLogger& logger) {
         // The skeleton has bones 0 to 2 and a weight names bone 3. The mesh still loads and still
         // has a skeleton object, but with no bones in it.
         EXPECT_EQ(m.get_skeleton()->get_bone_count(), 0u);
         // This line goes out at INFO level under another module name, with a colour code in
         // front, so kModule would not find it.
         const auto lines = logged(logger, "Resource_MESH", Logger::INFO);
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_EQ(lines[0],
                   std::string(log_color_codes[Logger::LIGHT_RED]) +
                       "Invalid bone attached. This mesh (id 4242) will NOT be animated.");
       }},
      {"one used bone with static_skeleton is not skinned", skinned_mesh(3, {1}), true,
       [](const Mesh& m, RecordingLogger&) {
         // The static_skeleton setting counts only when exactly one bone is used. The next two
         // cases change one condition each, the setting and then the number of used bones, and
         // both are skinned.
         EXPECT_EQ(m.get_skeleton()->skinned, 0);
         EXPECT_EQ(m.get_skeleton()->used_bone_count, 1);
       }},
      {"one used bone without static_skeleton is skinned", skinned_mesh(3, {1}), false,
       [](const Mesh& m, RecordingLogger&) { EXPECT_EQ(m.get_skeleton()->skinned, 1); }},
      {"two used bones with static_skeleton are skinned", skinned_mesh(3, {0, 1}), true,
       [](const Mesh& m, RecordingLogger&) { EXPECT_EQ(m.get_skeleton()->skinned, 1); }},
      {"no used bone is not skinned", skinned_mesh(3, {}), false,
       [](const Mesh& m, RecordingLogger&) {
         EXPECT_EQ(m.get_skeleton()->skinned, 0);
         EXPECT_EQ(m.get_skeleton()->used_bone_count, 0);
       }},
      {"used bones and their ancestors are used", ancestors, false,
       [](const Mesh& m, RecordingLogger&) {
         for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(m.get_skeleton()->get_bone(b)->used, 1);
       }},
      {"parents in a cycle end the walk", cycle, false,
       [](const Mesh& m, RecordingLogger&) {
         // All three bones are kept; a cycle is no reason to empty the skeleton.
         EXPECT_EQ(m.get_skeleton()->get_bone_count(), 3u);
         EXPECT_EQ(m.get_skeleton()->get_bone(1)->used, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingLogger logger;
    auto r = raw_resource(raw_blob(10, {c.mesh}));
    // The setting is a variable on the resource and not part of the blob, so it is added after the
    // blob is written.
    if (c.static_skeleton) r->set_int_var("static_skeleton", 1);
    const auto meshes = convert(*r);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_TRUE(meshes[0]->has_skeleton());
    c.check(*meshes[0], logger);
  }
}

TEST(MeshBlobSkeletons, VersionOneRenumbersTheBonesTheWeightsUse) {
  RecordingLogger logger;
  // Bone 2 is the only one used: the skinning data put it first.
  MeshRecord m = skinned_mesh(3, {2});
  // With no parents left, the order of the bones depends only on which of them the weights use.
  m.bones[1].parent = -1;
  m.bones[2].parent = -1;
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const auto meshes = convert(raw_blob(version, {m}));
    ASSERT_EQ(meshes.size(), 1u);
    const Skeleton& s = *meshes[0]->get_skeleton();
    ASSERT_EQ(s.get_bone_count(), 3u);
    const SkinWeights w = (*meshes[0]->get_surface(0)->get_polyarray()->skin_weights())[0];
    // The bone list and the weights have to change together. Version 1 moves bone 2 to the front
    // and the weight then says 0; version 2 leaves both alone. In either case the weight still
    // means the same bone.
    if (version == 1) {
      EXPECT_STREQ(s.get_bone(0)->get_name(), "bone 2");
      EXPECT_EQ(w.bone[0], 0u);
    } else {
      EXPECT_STREQ(s.get_bone(0)->get_name(), "bone 0");
      EXPECT_EQ(w.bone[0], 2u);
    }
    EXPECT_EQ(s.used_bone_count, 1);
  }
}

TEST(MeshBlobSkeletons, UpdateOrderEntriesMayNameLaterBones) {
  RecordingLogger logger;
  MeshRecord m = skinned_mesh(3, {0});
  // Bones 0 and 1 both hang on bone 2, which comes last in the blob but has to be updated first.
  m.bones[0].parent = 2;
  m.bones[1].parent = 2;
  m.bones[2].parent = -1;
  m.bones[0].update_order = 2;
  m.bones[2].update_order = 0;
  const auto meshes = convert(raw_blob(10, {m}));
  ASSERT_EQ(meshes.size(), 1u);
  const std::vector<int32_t> order = meshes[0]->get_skeleton()->get_update_order();
  // The parent comes before its children. An order that refers to a bone not read yet is ordinary
  // input, so nothing may be logged either.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_TRUE(logger.take().empty());
}

// ---- render data ----

class MeshBlobRenderData : public RecordingRendererFixture<> {
 protected:
  // A 60-bone skinned mesh whose weights use `used` bones, with render
  // data of `kind` drawing its one surface.
  MeshRecord skinned(uint32_t kind, uint32_t used) {
    std::vector<uint32_t> bones;
    for (uint32_t b = 0; b < used; ++b) bones.push_back(b);
    MeshRecord m = skinned_mesh(60, bones);
    // Taken from the level that was built, so the render data draws exactly as many vertices as
    // the surface has.
    const auto n = static_cast<uint32_t>(m.surfaces[0].levels[0].positions.size());
    m.render = render_data(kind, n, {n});
    return m;
  }

  // The size comes back through the argument, and the bytes are copied before their holder is
  // freed on return.
  static std::string read_back(VertexBuffer& b) {
    uint32_t size = 0;
    auto bytes = b.read_back(size);
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
  }
  static std::string read_back(IndexBuffer& b) {
    uint32_t size = 0;
    auto bytes = b.read_back(size);
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
  }

  // A list rebuilt from the surfaces also sits in place 0, so its presence proves nothing. The
  // flag tells a list taken from the blob from a rebuilt one.
  static bool stored_list_installed(const Mesh& m) {
    const RenderList* list = m.get_renderable(0);
    return list && (list->flags & RenderList::FLAG_BLOB) != 0;
  }
};

TEST_F(MeshBlobRenderData, StoredListIsInstalledWithItsBuffersAndDrawValues) {
  // The skeleton has 60 bones, more than the 48 set here, but the weights use only three. With
  // stream kind 1 that is no obstacle to using the stored list.
  renderer->max_hardware_bones = 48;
  const MeshRecord m = skinned(1, 3);
  const auto meshes = convert(raw_blob(10, {m}));
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_TRUE(stored_list_installed(*meshes[0]));
  const RenderList& list = *meshes[0]->get_renderable(0);
  const RenderData& r = *m.render;
  ASSERT_TRUE(list.chunk);
  EXPECT_EQ(list.chunk->kind, 5u);
  // The chunk points back at the mesh it belongs to.
  EXPECT_EQ(list.chunk->owner, meshes[0].get());
  EXPECT_EQ(list.chunk->stream_kind, 1u);
  EXPECT_EQ(list.chunk->vertex_count, r.vertex_count);
  ASSERT_TRUE(list.chunk->vertex_buffer);
  EXPECT_EQ(read_back(*list.chunk->vertex_buffer), r.vertex_bytes);
  ASSERT_TRUE(list.chunk->index_buffer);
  EXPECT_EQ(read_back(*list.chunk->index_buffer), r.index_bytes);
  EXPECT_EQ(list.chunk->index_buffer->get_descriptor().index_size, 2u);
  // The vertices are in the hardware buffer, so no second copy is held in memory.
  EXPECT_FALSE(list.chunk->cpu_vertices);
  ASSERT_EQ(list.operation_count, 1u);
  const RenderOperation& op = *list.operations[0];
  // The five stored values are, in order, the primitive count, index count, vertex count, first
  // index and base vertex.
  EXPECT_EQ(op.primitive_count, r.operations[0].value[0]);
  EXPECT_EQ(op.index_count, r.operations[0].value[1]);
  EXPECT_EQ(op.vertex_count, r.operations[0].value[2]);
  EXPECT_EQ(op.start_index, r.operations[0].value[3]);
  EXPECT_EQ(op.base_vertex_index, r.operations[0].value[4]);
  EXPECT_EQ(op.name, "op0");
  // The blob names no surface or skeleton for an operation; the reader links them to the objects
  // of this mesh.
  EXPECT_EQ(op.surface, meshes[0]->get_surface(0));
  EXPECT_EQ(op.skeleton, meshes[0]->get_skeleton());
  EXPECT_EQ(op.owner_list, &list);
  EXPECT_EQ(list.secondary_operation_count, 1u);
}

TEST_F(MeshBlobRenderData, DrawValuesComeBackInTheirOwnOrder) {
  MeshRecord m = skinned_mesh(1, {0});
  m.render = render_data(1, 3, {3});
  // The numbers are chosen to tell the values apart and still be sound for three indices and three
  // vertices: first index 1 plus 2 indices makes 3, and base 0 plus 3 vertices makes 3.
  m.render->operations[0].value[0] = 1;
  m.render->operations[0].value[1] = 2;
  m.render->operations[0].value[2] = 3;
  m.render->operations[0].value[3] = 1;
  m.render->operations[0].value[4] = 0;
  const auto meshes = convert(raw_blob(10, {m}));
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_TRUE(stored_list_installed(*meshes[0]));
  const RenderOperation& op = *meshes[0]->get_renderable(0)->operations[0];
  EXPECT_EQ(op.primitive_count, 1u);
  EXPECT_EQ(op.index_count, 2u);
  EXPECT_EQ(op.vertex_count, 3u);
  EXPECT_EQ(op.start_index, 1u);
  EXPECT_EQ(op.base_vertex_index, 0u);
}

TEST_F(MeshBlobRenderData, SkinnedStreamsOfTooLargeSkeletonsAreRebuilt) {
  renderer->max_hardware_bones = 48;
  // The same mesh as in the first test of this group but with stream kind 5. Here the 60 bones
  // against a limit of 48 do matter, and the stored list is not used.
  const auto meshes = convert(raw_blob(10, {skinned(5, 3)}));
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_FALSE(stored_list_installed(*meshes[0]));
  EXPECT_TRUE(meshes[0]->get_renderable(0));
  // The data itself is sound and only does not suit the renderer, so the rebuild happens without a
  // warning.
  EXPECT_TRUE(logged(kModule, Logger::WARNING).empty());
}

TEST_F(MeshBlobRenderData, ManyUsedBonesKeepACpuCopyOfTheVertices) {
  renderer->max_hardware_bones = 48;
  // Fifty used bones are above the limit of 48. The stored list is still installed, but its
  // vertices stay in memory and no vertex buffer is made.
  const MeshRecord m = skinned(1, 50);
  const auto meshes = convert(raw_blob(10, {m}));
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_TRUE(stored_list_installed(*meshes[0]));
  const GeometryChunk& chunk = *meshes[0]->get_renderable(0)->chunk;
  EXPECT_FALSE(chunk.vertex_buffer);
  ASSERT_TRUE(chunk.cpu_vertices);
  EXPECT_EQ(std::memcmp(chunk.cpu_vertices.get(), m.render->vertex_bytes.data(),
                        m.render->vertex_bytes.size()),
            0);
  // Only the vertices are affected; the indices still go into a buffer.
  EXPECT_TRUE(chunk.index_buffer);
}

TEST_F(MeshBlobRenderData, SecondaryOperationsDrawTheSurfaceOfTheirGroup) {
  for (uint32_t primaries : {3u, 2u}) {
    SCOPED_TRACE(std::to_string(primaries) + " primary operations");
    MeshRecord m;
    m.surfaces = {surface("A"), surface("B"), surface("C")};
    std::vector<uint32_t> ranges(primaries, 3);
    // One range of three per primary operation, over nine vertices. The second round leaves the
    // third surface without a primary operation.
    m.render = render_data(1, 9, ranges);
    for (uint32_t k = 1; k < primaries; ++k) m.render->operations[k].mode = 1;
    m.render->secondary.resize(3, m.render->secondary[0]);
    const auto meshes = convert(raw_blob(10, {m}));
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_TRUE(stored_list_installed(*meshes[0]));
    const RenderList& list = *meshes[0]->get_renderable(0);
    ASSERT_EQ(list.secondary_operations.size(), 3u);
    const Mesh& mesh = *meshes[0];
    EXPECT_EQ(list.secondary_operations[0]->surface, mesh.get_surface(0));
    EXPECT_EQ(list.secondary_operations[1]->surface, mesh.get_surface(1));
    // With three primaries, each secondary operation has one of its own to follow. With two, the
    // third secondary operation stays with the last group and draws surface 1 again.
    EXPECT_EQ(list.secondary_operations[2]->surface, mesh.get_surface(primaries == 3 ? 2 : 1));
    for (uint32_t i = 0; i < primaries; ++i) {
      EXPECT_EQ(list.operations[i]->surface, mesh.get_surface(i));
    }
  }
}

TEST_F(MeshBlobRenderData, OperationsPastTheSurfacesDrawNone) {
  MeshRecord m;
  m.surfaces = {surface("A")};
  // Operations are matched to surfaces by position, so the second one has no partner. The list is
  // still installed, and code that uses it has to expect a null surface.
  m.render = render_data(1, 6, {3, 3});
  const auto meshes = convert(raw_blob(10, {m}));
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_TRUE(stored_list_installed(*meshes[0]));
  EXPECT_EQ(meshes[0]->get_renderable(0)->operations[1]->surface, nullptr);
}

TEST_F(MeshBlobRenderData, AnotherGeometryKindEndsTheBlobAfterItsMesh) {
  MeshRecord first = sample_mesh();
  first.render = RenderData();
  first.render->geometry_kind = 6;
  const auto meshes = convert(raw_blob(10, {first, sample_mesh(), sample_mesh()}));
  // Three meshes were written, but reading ends after the one with the other geometry kind. It
  // ends without an exception, and the mesh before that point is returned complete.
  ASSERT_EQ(meshes.size(), 1u);
  expect_reads_as(*meshes[0], first, 10);
}

TEST_F(MeshBlobRenderData, DroppedSurfacesRebuildTheStoredList) {
  MeshRecord m;
  m.surfaces = {surface("A"), surface("B"), surface("C")};
  // The stored list has three operations for surfaces A, B and C. With B dropped, position 1 would
  // mean C, so the list no longer fits and is built again.
  m.surfaces[1].slots.clear();
  m.render = render_data(1, 9, {3, 3, 3});
  MeshRecord bare;
  bare.surfaces = {surface("Only")};
  // This mesh loses its only surface and is still returned, empty.
  bare.surfaces[0].slots.clear();
  bare.render = render_data(1, 3, {3});
  const auto meshes = convert(raw_blob(10, {m, bare, sample_mesh()}));
  ASSERT_EQ(meshes.size(), 3u);
  EXPECT_EQ(meshes[0]->get_surface_count(), 2u);
  EXPECT_FALSE(stored_list_installed(*meshes[0]));
  EXPECT_TRUE(meshes[0]->get_renderable(0));
  EXPECT_EQ(meshes[1]->get_surface_count(), 0u);
  // The third mesh reads correctly only if the render data of the first two was read to its end,
  // even though it is not used.
  expect_reads_as(*meshes[2], sample_mesh(), 10);
  // One warning for each mesh whose stored list was given up. The lines about missing textures
  // have another level and are not counted.
  EXPECT_EQ(logged(kModule, Logger::WARNING).size(), 2u);
}

TEST_F(MeshBlobRenderData, UnsoundRenderDataIsPassedOverAndRebuilt) {
  struct Case {
    const char* what;
    void (*change)(RenderData&);
    bool warns;
  };
  // The starting data is sound for three vertices and one range of three. Four bytes hold only two
  // of the three 16-bit indices; byte 2 belongs to the second index, and 9 is past vertex 2; a
  // first index or a base vertex of 1 gives 1 + 3 = 4, one more than there is.
  const Case cases[] = {
      {"short vertex data", [](RenderData& r) { r.vertex_bytes.resize(r.vertex_bytes.size() - 1); },
       true},
      {"no vertex data", [](RenderData& r) { r.vertex_bytes.clear(); }, false},
      {"short index data", [](RenderData& r) { r.index_bytes.resize(4); }, true},
      {"an index past the vertices", [](RenderData& r) { r.index_bytes[2] = 9; }, true},
      {"index format 4", [](RenderData& r) { r.index_format = 4; }, true},
      {"a range past the indices", [](RenderData& r) { r.operations[0].value[3] = 1; }, true},
      {"a range past the vertices", [](RenderData& r) { r.secondary[0].value[4] = 1; }, true},
      {"stream kind 7", [](RenderData& r) { r.stream_kind = 7; }, true},
      {"stream kind 0", [](RenderData& r) { r.stream_kind = 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshRecord m;
    m.surfaces = {surface("A")};
    m.render = render_data(1, 3, {3});
    c.change(*m.render);
    const auto meshes = convert(raw_blob(10, {m, sample_mesh()}));
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_FALSE(stored_list_installed(*meshes[0]));
    EXPECT_TRUE(meshes[0]->get_renderable(0));
    EXPECT_EQ(logged(kModule, Logger::WARNING).size(), c.warns ? 1u : 0u);
    // Faulty render data costs only the stored list. The reader must still stand at the start of
    // the next mesh, which this comparison shows.
    expect_reads_as(*meshes[1], sample_mesh(), 10);
  }
}

TEST(MeshBlobWithoutRenderer, MeshesAreCompleteWithoutRenderList) {
  RecordingLogger logger;
  // A plain test without the renderer fixture. The check stops the test if a renderer is left
  // over, since the mesh would then get a render list.
  ASSERT_EQ(Renderizer::get_instance(), nullptr);
  MeshRecord m = sample_mesh();
  m.render = render_data(1, 3, {3, 3});
  const auto meshes = convert(raw_blob(10, {m, sample_mesh()}));
  ASSERT_EQ(meshes.size(), 2u);
  expect_reads_as(*meshes[0], m, 10);
  EXPECT_TRUE(meshes[0]->renderables.empty());
}

// ---- outside input ----

TEST(MeshBlobOutsideInput, EveryCutThrowsAndKeepsTheMeshesBefore) {
  RecordingLogger logger;
  MeshRecord first = sample_mesh();
  first.render = render_data(1, 3, {3});
  const std::string blob = raw_blob(10, {first, sample_mesh()});
  // The mesh count takes one byte for 1 and for 2, so the first mesh ends at the same offset in
  // both blobs.
  const size_t first_end = raw_blob(10, {first}).size();
  MeshRecord plain = first;
  plain.render.reset();
  // Cut just before its render data, the first mesh is whole without it.
  const size_t render_start = raw_blob(10, {plain}).size();
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::vector<CountedPtr<Mesh>> out;
    auto r = raw_resource(blob.substr(0, cut));
    try {
      // Called directly because `out` has to survive the exception: the meshes finished before the
      // cut must still be in it.
      ResourceMeshConvert::convert_mesh_blob(out, *r);
      ADD_FAILURE() << "no throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "dynamic buffer out of range");
    }
    // A cut inside the first mesh gives nothing. A cut exactly before its render data leaves a
    // whole mesh, and reading then fails at what follows. A cut inside the render data loses the
    // mesh again, and from first_end on it is kept.
    ASSERT_EQ(out.size(), cut == render_start || cut >= first_end ? 1u : 0u);
    if (!out.empty()) expect_reads_as(*out[0], first, 10);
  }
  logger.take();
}

TEST(MeshBlobOutsideInput, CountsPastTheDataAreRefusedBeforeAnyAllocation) {
  constexpr uint32_t kHuge = DynamicBuffer::MAX_PACKED_UINT;
  // Version 10, one mesh, the shared value and the lod flags, which brings the reader to the
  // surface count.
  auto header = [](Writer& w) {
    w.pu(10);
    w.pu(1);
    w.f32(1.0f);
    w.pu(0);
  };
  // Everything in a surface up to its slot count.
  auto surface_head = [](Writer& w) {
    w.pu(1);
    w.f32(0);
    w.f32(0);
    w.str("s");
    w.pu(0);
    w.pu(0);
    w.pu(0);
    w.u32(0);
  };
  // One slot and one level, with the level's own values up to its count of positions.
  auto level_head = [](Writer& w) {
    w.pu(1);  // one slot
    w.pu(1);
    w.pu(5);
    w.pu(1);  // one level
    w.f32(1);
    w.f32(1);
    for (int i = 0; i < 6; ++i) w.pu(0);
  };
  struct Case {
    const char* what;
    void (*write)(Writer&);
  };
  // Each writes a blob up to the lying count; `header`, `surface_head` and
  // `level_head` above are captured by value through the statics below.
  static decltype(header) h = header;
  static decltype(surface_head) s = surface_head;
  static decltype(level_head) l = level_head;
  const Case cases[] = {
      {"surfaces",
       [](Writer& w) {
         h(w);
         w.pu(kHuge);
       }},
      {"slots",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         w.pu(kHuge);
       }},
      {"levels",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         w.pu(0);
         w.pu(kHuge);
       }},
      {"positions",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         w.pu(kHuge);
       }},
      {"normals",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         w.pu(0);
         w.pu(kHuge);
       }},
      {"indices",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         // Each earlier list is written as empty, so the reader passes it and fails at the count
         // under test: no positions, no normals, then the indices.
         w.pu(0);
         w.pu(0);
         w.pu(kHuge);
       }},
      {"colours",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         for (int i = 0; i < 3; ++i) w.pu(0);
         w.pu(kHuge);
       }},
      {"coordinate sets",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         for (int i = 0; i < 4; ++i) w.pu(0);
         w.pu(kHuge);
       }},
      {"coordinates",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         for (int i = 0; i < 4; ++i) w.pu(0);
         // One coordinate set is announced, and then its own length is the lying number.
         w.pu(1);
         w.pu(kHuge);
       }},
      {"weights",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         for (int i = 0; i < 5; ++i) w.pu(0);
         w.pu(kHuge);
       }},
      {"influences",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         l(w);
         for (int i = 0; i < 5; ++i) w.pu(0);
         // One vertex has weights, and then its number of influences is the lying number.
         w.pu(1);
         w.pu(kHuge);
       }},
      {"bones",
       [](Writer& w) {
         h(w);
         // No surfaces, then a skeleton is announced, so the bone count comes next.
         w.pu(0);
         w.pu(1);
         w.pu(kHuge);
       }},
      {"animations",
       [](Writer& w) {
         h(w);
         // No surfaces and no skeleton. The following values match those after the skeleton in the
         // operations case below, up to the place of the animations.
         w.pu(0);
         w.pu(0);
         w.pu(0);
         w.pu(2);
         w.pu(0);
         w.pu(0);
         w.pu(kHuge);
       }},
      {"operations",
       [](Writer& w) {
         h(w);
         w.pu(1);
         s(w);
         w.pu(1);
         w.pu(1);
         w.pu(5);
         w.pu(0);  // slot, no level
         w.pu(0);  // no skeleton
         w.pu(0);
         w.pu(2);
         w.pu(0);
         w.pu(0);
         w.pu(0);
         w.pu(0);  // areas, reserved, anims, textures
         // The render data begins here, with geometry kind 5, the kind that installed lists have.
         // Its vertex and index parts are kept empty up to the number of operations.
         w.pu(5);
         w.pu(0);
         w.pu(1);
         w.u32(0);
         w.pu(0);
         w.u32(0);
         w.pu(2);
         w.pu(0);
         w.pu(kHuge);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingLogger logger;
    Writer w;
    c.write(w);
    // Zeros follow the count, so the reader does not simply run out of data at that point; it has
    // to compare the count with the bytes that are left.
    w.raw(std::string(64, '\0'));
    auto r = raw_resource(w.bytes());
    std::vector<CountedPtr<Mesh>> out;
    largest_allocation::start();
    EXPECT_THROW(ResourceMeshConvert::convert_mesh_blob(out, *r), std::out_of_range);
    // Small working memory is allowed, but nothing sized by the count. The blob and the resource
    // are made before the watch starts.
    EXPECT_LT(largest_allocation::stop(), 4096u);
    // The mesh being read when the count is refused must not reach the output.
    EXPECT_TRUE(out.empty());
  }
}

TEST(MeshBlobOutsideInput, AnIndexPastItsVerticesFailsTheRead) {
  RecordingLogger logger;
  MeshRecord m;
  m.surfaces = {surface("Glove")};
  // Index 3 is past the last vertex of this surface. In a level such an index ends the whole read,
  // unlike in stored render data, where it costs only the stored list.
  m.surfaces[0].levels[0].indices[1] = 3;
  MeshRecord first = sample_mesh();
  first.render = render_data(1, 3, {3});
  const std::string blob = raw_blob(10, {first, m});
  std::vector<CountedPtr<Mesh>> out;
  auto r = raw_resource(blob);
  EXPECT_THROW(ResourceMeshConvert::convert_mesh_blob(out, *r), std::out_of_range);
  // The mesh before the faulty one had been finished and stays in the output.
  EXPECT_EQ(out.size(), 1u);
  const auto lines = logged(logger, kModule, Logger::ERROR_MINOR);
  ASSERT_EQ(lines.size(), 1u);
  // The log line names the surface, which the exception does not have to do.
  EXPECT_NE(lines[0].find("\"Glove\""), std::string::npos);
}

}  // namespace
