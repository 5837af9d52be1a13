/*
 * Builds the mesh fuzz target's seed inputs in memory, keyed by seed name, and hands them to a
 * check against the committed seed directory. One small skinned mesh is the base; variants add
 * render data, a texture, older versions, a cut blob and a false count. Each seed is a leading
 * option byte followed by the blob.
 */
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_test_blobs.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

using namespace mesh_test;

// The fuzz target's first byte: the form, then reader settings.
constexpr char kRaw = 0;
constexpr char kBlob = 1;
constexpr char kCompressed = 2;
constexpr char kInflate = 3;
constexpr char kNoRenderer = 4;
// 48 hardware bones.
constexpr char kBones48 = static_cast<char>(12 << 4);

MeshRecord seed_mesh() {
  MeshRecord m;
  m.lod_flags = 2;
  m.surfaces = {surface("Body"), surface("Head", 0)};
  m.surfaces[0].levels[0].colour_mode = 2;
  // One list for each of the three vertices; the last has its smaller weight first, so sorting has
  // something to do.
  m.surfaces[0].levels[0].weights = {{{0, 0.5f}, {1, 0.5f}}, {{1, 1.0f}}, {{2, 0.2f}, {0, 0.8f}}};
  m.has_skeleton = true;
  m.bones = {{{0, 0, 0, 1}, {0, 1, 0}, "Bip01", -1, -1},
             {{0, 0, 0.70710678f, 0.70710678f}, {1, 2, 3}, "Bip01 Spine", 0, -1},
             {{0, 0, 0, 1}, {0, 0, 4}, "Bip01 Head", 1, -1}};
  m.animations = {700};
  return m;
}

std::string zlib(const std::string& bytes) {
  Compressor deflate(0);
  // On failure the result is empty, which leaves the seed with its option byte alone.
  if (!deflate.compress(bytes.data(), bytes.size(), false)) return {};
  return std::string(reinterpret_cast<const char*>(deflate.output.data), deflate.output.size);
}

std::map<std::string, std::string> seeds() {
  std::map<std::string, std::string> out;
  const MeshRecord m = seed_mesh();
  out["empty"] = kRaw + raw_blob(10, {});
  out["record"] = kBlob + record_blob(m);
  out["compressed_record"] = kCompressed + record_blob(m);
  out["inflated_record"] = kInflate + zlib(record_blob(m));
  MeshRecord drawn = m;
  drawn.render = render_data(1, 3, {3, 3});
  drawn.render->operations[1].mode = 1;
  // Versions 1 and 3 hold only `drawn`, as the writer stops after one record below 4. The render
  // data is written from version 7 on, so here only in 8 and 9.
  for (uint32_t version : {1u, 3u, 6u, 8u, 9u}) {
    out["version_" + std::to_string(version)] = kRaw + raw_blob(version, {drawn, m});
  }
  MeshRecord textured = m;
  std::unique_ptr<Resource> packed = ResourceTexture::pack(*dds_test::block_texture(TF_DXT5, 8, 0));
  const DynamicBuffer& raw = packed->get_raw_buffer();
  textured.textures = {std::string(reinterpret_cast<const char*>(raw.data), raw.size)};
  out["version_7_texture"] = kRaw + raw_blob(7, {textured});

  MeshRecord skinned = m;
  skinned.render = render_data(5, 3, {3});
  const std::string v10 = raw_blob(10, {drawn, skinned, m}, 0.5f);
  // The | yields an int, so the cast back to char is needed to prepend one byte to the string.
  out["version_10_render_data"] = static_cast<char>(kRaw | kBones48) + v10;
  out["version_10_no_renderer"] = static_cast<char>(kRaw | kNoRenderer) + v10;
  out["version_10_cut"] = kRaw + v10.substr(0, v10.size() / 2);
  MeshRecord stopped = m;
  stopped.render = RenderData();
  // For any geometry kind but 5 the writer ends the record right after that number, so the next
  // mesh follows at once.
  stopped.render->geometry_kind = 6;
  out["geometry_kind_6"] = kRaw + raw_blob(10, {stopped, m});

  // Follows the version 10 layout by hand: version, one mesh, shared value, lod flags, then the
  // largest packable surface count with just 16 bytes behind it.
  Writer lying;
  lying.pu(10);
  lying.pu(1);
  lying.f32(1.0f);
  lying.pu(0);
  lying.pu(DynamicBuffer::MAX_PACKED_UINT);
  lying.raw(std::string(16, '\0'));
  out["lying_surface_count"] = kRaw + lying.bytes();
  return out;
}

// Compares the committed seeds with the writer; ORV_WRITE_SEEDS=1 writes
// them instead.
TEST(MeshSeedCorpus, MatchesTheTestWriter) {
  expect_seeds_match_writer(ORV_MESH_SEED_DIR, seeds());
}

}  // namespace
