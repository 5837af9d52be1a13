/*
 * Checks how textures are packed into resources, read back from each stored form, refused when the
 * bytes are damaged, and held by an entity. Tests build stored bytes with the texture_forms
 * helpers or ResourceTexture::pack, then give them to the static readers or, through start, to an
 * entity in a test world. Memory ownership is the main thread: a DDS read may take over the
 * buffer's storage, while raw levels are copied. Reads put the buffer's cursor back where it was.
 * The last test also watches allocation sizes through hooks that exist only in sanitizer builds.
 */
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/graphics/types/texture_header.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/support/error_capture.h"
#include "tests/support/recording_logger.h"

#include "tests/support/sanitizer_build.h"
#if defined(ORV_TEST_ASAN) || defined(ORV_TEST_TSAN)
// Marks builds whose sanitizer runtime can report allocations; the installer and the last test
// both switch on it.
#define ORV_ALLOCATION_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

using namespace texture_forms;

// The largest single allocation made while a watch is on. The sanitizers
// report every allocation to a hook; without them nothing is watched.
std::atomic<bool> watching{false};
// Must be set to zero before each watch, as it only ever grows while one is on.
std::atomic<size_t> largest{0};

// Runs inside the allocator, on whichever thread allocates, so it touches nothing but atomics and
// must not allocate itself. A failed exchange reloads seen: with size 100 and seen 40, if another
// thread stores 120 first, seen becomes 120 and the loop ends without lowering the maximum.
[[maybe_unused]] void note_allocation(const volatile void*, size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
// The installer takes a pair of hooks, and frees are of no interest here.
[[maybe_unused]] void note_free(const volatile void*) {}

bool allocations_watched() {
#ifdef ORV_ALLOCATION_HOOKS
  // A static local, so the hooks go in once however often this is called, and later calls return
  // the first answer.
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free) != 0;
  return installed;
#else
  return false;
#endif
}

// Builds the texture of a resource; a read that runs past the end counts
// as no texture, as it does for the entity.
CSPTexture build(Resource& resource) {
  try {
    return ResourceTexture::create_texture(resource);
  } catch (const std::exception&) {
    return {};
  }
}

bool is_error_texture(const CSPTexture& t) {
  return t && t->get_width() == 64 && t->get_height() == 64 && t->get_mip_data(-1, 0) &&
         t->get_priority() == 6;
}

// One past the last byte, so a pointer lies in the storage when it is at or after data and before
// this.
const uint8_t* storage_end(const DynamicBuffer& b) {
  return b.data + b.size;
}

// Gives each test its own world with the 2D types registered, so entity ids and log lines do not
// carry over between tests.
class ResourceTextureTest : public ::testing::Test {
 protected:
  ResourceTextureTest() { register_2d_resource_types(*world.manager); }

  ResourceTexture* start(int32_t id, std::unique_ptr<Resource> packed) {
    return resource_test::start_resource_entity<ResourceTexture>(world, "resource_TEXTURE", id,
                                                                 std::move(packed));
  }

  std::vector<std::string> lines(int level) { return world.log_lines(level); }

  resource_test::World world;
};

TEST_F(ResourceTextureTest, PackedFramesStartWithTheVersionAndTheHeaderBlock) {
  CSPTexture source = two_frame_dxt5(64, 2);
  std::unique_ptr<Resource> packed = ResourceTexture::pack(*source);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->get_storage_type(), Resource::STORAGE_RAW);
  const DynamicBuffer& raw = packed->get_raw_buffer();
  ASSERT_GT(raw.size, 65u);
  EXPECT_EQ(raw.data[0], 0x10);
  EXPECT_EQ(std::memcmp(raw.data + 1, source->get_header(), sizeof(TextureHeader)), 0);
  // Two frames, the first a whole DDS image.
  DynamicBuffer reader(raw.data + 65, raw.size - 65);
  EXPECT_EQ(reader.read_packed_uint(), 2u);
  // Each image is preceded by its length, so these bytes are exactly the first frame's file.
  const uint32_t first = reader.read_packed_uint();
  EXPECT_EQ(std::memcmp(reader.read_bytes(first), "DDS ", 4), 0);
}

TEST_F(ResourceTextureTest, SecondReadOfTheSameBufferGivesAnIndependentTexture) {
  CSPTexture source = two_frame_dxt5(64, 2);
  source->set_filename("wall.dds");
  std::unique_ptr<Resource> packed = ResourceTexture::pack(*source);
  ASSERT_TRUE(packed);
  DynamicBuffer& raw = packed->get_raw_buffer();
  ASSERT_TRUE(raw.owns_data);
  // Noted before any read, because the first read hands this memory to the texture.
  const uint8_t* storage = raw.data;

  CSPTexture first = ResourceTexture::read_packed_texture(raw);
  ASSERT_TRUE(first);
  // The first read takes the storage over instead of copying it. The buffer still points at the
  // bytes but will no longer free them.
  EXPECT_FALSE(raw.owns_data);
  EXPECT_EQ(raw.position, 0u);
  ASSERT_EQ(first->get_frame_count(), 2u);
  // Frame 0 owns the block from the very start of the allocation, version byte included, since
  // that is the address that must be freed. Frame 1 points into the same allocation and must not
  // free it.
  EXPECT_EQ(first->get_frames()[0].block, storage);
  EXPECT_TRUE(first->get_frames()[0].owns_data);
  EXPECT_FALSE(first->get_frames()[1].owns_data);
  for (uint32_t f = 0; f < 2; ++f) {
    EXPECT_GE(first->get_frame_block(f), storage);
    EXPECT_LT(first->get_frame_block(f), storage_end(raw));
  }

  // The buffer has no ownership left to give, so this read has to make a copy; otherwise both
  // textures would free the same memory.
  CSPTexture second = ResourceTexture::read_packed_texture(raw);
  ASSERT_TRUE(second);
  EXPECT_EQ(raw.position, 0u);
  ASSERT_EQ(second->get_frame_count(), 2u);
  EXPECT_TRUE(second->get_frames()[0].owns_data);
  const uint8_t* copy = second->get_frame_block(0);
  // Outside the first texture's storage on either side, which shows the bytes were copied.
  EXPECT_TRUE(copy < storage || copy >= storage_end(raw));
  EXPECT_TRUE(first->compare(*second, true));
  EXPECT_EQ(
      std::memcmp(first->get_mip_data(0, 1), second->get_mip_data(0, 1), first->get_mip_size(0, 1)),
      0);
  // Each lets go of its own memory whatever the order.
  first.reset();
  packed.reset();
  // Read after the first texture and the resource are gone, so the second cannot be leaning on
  // their memory.
  EXPECT_EQ(second->get_mip_data(-1, 1)[3], source->get_mip_data(-1, 1)[3]);
}

TEST_F(ResourceTextureTest, WrappedBufferIsReadFromACopyTheTextureOwns) {
  CSPTexture source = two_frame_dxt5(32, 1);
  std::unique_ptr<DynamicBuffer> packed = ResourceTexture::pack_frames(*source);
  ASSERT_TRUE(packed);
  // Foreign bytes after three of another owner's: the cursor starts there.
  std::vector<uint8_t> foreign = {1, 2, 3};
  foreign.insert(foreign.end(), packed->data, packed->data + packed->size);
  // Wraps memory that the vector owns, so the buffer has no ownership a texture could take over.
  DynamicBuffer wrapped(foreign.data(), foreign.size());
  wrapped.position = 3;
  CSPTexture t = ResourceTexture::read_packed_texture(wrapped);
  ASSERT_TRUE(t);
  EXPECT_EQ(wrapped.position, 3u);
  EXPECT_FALSE(wrapped.owns_data);
  EXPECT_TRUE(t->get_frames()[0].owns_data);
  const uint8_t* block = t->get_frame_block(0);
  EXPECT_TRUE(block < foreign.data() || block >= foreign.data() + foreign.size());
  // Same size, so the vector is wiped in place without reallocating; a texture still pointing into
  // it would now read zeros.
  foreign.assign(foreign.size(), 0);
  EXPECT_EQ(t->get_mip_data(-1, 1)[5], source->get_mip_data(-1, 1)[5]);
}

TEST_F(ResourceTextureTest, CubeMapPacksAsOneImageAndReadsBackAsSixFacesWithOneOwner) {
  const std::vector<uint8_t> image = DdsTestImage::dxt1(8, 8, 1, true).bytes();
  std::vector<uint8_t> block = image;
  CSPTexture cube = dds_test::make_texture();
  cube->set_size(8, 8);
  cube->get_header()->format = TF_DXT1;
  // One DDS file with cube faces fills six frames in a single call.
  ASSERT_TRUE(cube->set_frame(block.data(), static_cast<uint32_t>(block.size()), 0, 0, false));
  ASSERT_EQ(cube->get_frame_count(), 6u);

  std::unique_ptr<DynamicBuffer> packed = ResourceTexture::pack_frames(*cube);
  ASSERT_TRUE(packed);
  DynamicBuffer reader(packed->data + 65, packed->size - 65);
  // The six faces go back into one stored image, so the count is 1 and not 6.
  EXPECT_EQ(reader.read_packed_uint(), 1u);

  CSPTexture back = ResourceTexture::read_packed_texture(*packed);
  ASSERT_TRUE(back);
  EXPECT_FALSE(packed->owns_data);
  ASSERT_EQ(back->get_frame_count(), 6u);
  const auto& frames = back->get_frames();
  EXPECT_TRUE(frames[0].owns_data);
  EXPECT_NE(frames[0].face_flag, 0u);
  const uint8_t* start = back->get_frame_block(0);
  for (uint32_t face = 1; face < 6; ++face) {
    SCOPED_TRACE(face);
    EXPECT_FALSE(frames[face].owns_data);
    // Faces 1 to 5 lie strictly inside face 0's block, which is why face 0 alone owns it and the
    // memory is freed once.
    EXPECT_GT(frames[face].data, start);
    EXPECT_LT(frames[face].data, start + back->get_frame_block_size(0));
    // An 8 by 8 DXT1 face is four 4 by 4 blocks of 8 bytes each, hence 32.
    EXPECT_EQ(std::memcmp(frames[face].data, cube->get_mip_data(-1, face), 32), 0);
  }
  EXPECT_TRUE(back->compare(*cube, true));
}

TEST_F(ResourceTextureTest, RawLevelsAreCopiedAndStoredLevelsReplaceGenerated) {
  RawForm form;
  form.header = dxt5_header(8, MIPMAPS_GENERATE);
  // DXT5 uses 16 bytes per 4 by 4 block: the 8 by 8 image takes 64, and the 4, 2 and 1 pixel
  // levels take one block of 16 each. Distinct seeds let a swapped level or frame show up in the
  // comparison.
  form.frames = {{pattern(64, 1), pattern(16, 2), pattern(16, 3), pattern(16, 4)},
                 {pattern(64, 5), pattern(16, 6), pattern(16, 7), pattern(16, 8)}};
  const Bytes body = form.bytes();
  // The form behind three bytes the cursor has passed.
  Bytes stored = {9, 9, 9};
  stored.insert(stored.end(), body.begin(), body.end());
  std::unique_ptr<Resource> resource = raw_resource(stored, "rock.png", "granite");
  resource->get_raw_buffer().position = 3;

  CSPTexture t = ResourceTexture::create_texture(*resource);
  ASSERT_TRUE(t);
  EXPECT_EQ(resource->get_raw_buffer().position, 3u);
  // The buffer keeps its memory, unlike after a DDS read, because raw levels are copied out.
  EXPECT_TRUE(resource->get_raw_buffer().owns_data);
  // The header asked for generated mipmaps, but levels came with the data, so the mode changes to
  // stored.
  EXPECT_EQ(t->get_mipmaps_mode(), MIPMAPS_STORED);
  EXPECT_EQ(t->get_width(), 8u);
  EXPECT_EQ(t->get_depth(), 1u);
  EXPECT_EQ(t->get_format(), TF_DXT5);
  EXPECT_EQ(t->get_frame_duration(), 80u);
  EXPECT_EQ(t->get_priority(), 4u);
  EXPECT_TRUE(t->get_scissor());
  EXPECT_EQ(t->get_aux_flag(), 1);
  EXPECT_EQ(t->get_name(), "granite");
  EXPECT_EQ(t->get_filename(), "rock.png");
  // The resource goes first: the levels are the texture's own.
  resource.reset();
  ASSERT_EQ(t->get_frame_count(), 2u);
  for (uint32_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(t->get_mip_count(f), 3u);
    for (int level = -1; level < 3; ++level) {
      // Level -1 is the full-size image, kept at index 0 of the form, so level 2 is index 3.
      const Bytes& want = form.frames[f][static_cast<size_t>(level + 1)];
      ASSERT_EQ(t->get_mip_size(level, f), want.size());
      EXPECT_EQ(std::memcmp(t->get_mip_data(level, f), want.data(), want.size()), 0);
    }
  }
}

TEST_F(ResourceTextureTest, VersionThreeReadsItsShortHeaderWithDepthOne) {
  DdsForm form;
  form.version = 3;
  form.header = dxt5_header(16, MIPMAPS_NONE);
  form.header.depth = 7;  // not stored by this version
  form.header.priority = 2;
  form.frames = {dds_test::file_of(*dds_test::block_texture(TF_DXT5, 16, 0))};
  std::unique_ptr<Resource> resource = raw_resource(form.bytes(), "x.dds");
  CSPTexture t = ResourceTexture::create_texture(*resource);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_width(), 16u);
  // The 7 set above never reaches the stored bytes, so the reader has to supply 1 itself.
  EXPECT_EQ(t->get_depth(), 1u);
  EXPECT_EQ(t->get_priority(), 2u);
  EXPECT_EQ(t->get_frame_duration(), 80u);
  EXPECT_EQ(t->get_format(), TF_DXT5);
  // This version is read in place too: the block is the resource's own storage.
  EXPECT_EQ(t->get_frames()[0].block, resource->get_raw_buffer().data);
}

// The first frame is under "data" and later ones under "data_" plus their index. With num_frames 3
// and no "data_1", the texture has two frames, and "data_2" becomes frame 1.
TEST_F(ResourceTextureTest, RecordFramesFollowTheirNumbersAndSkipMissingOnes) {
  const Bytes first = png(4, 4, 1);
  const Bytes third = png(4, 4, 3);
  auto r = std::make_unique<Resource>();
  // "_terrain_" in the file name is what yields the terrain LOD class checked below; no field of
  // the record sets it.
  r->set_filename("banner_terrain_x.png");
  r->set_data_var("data", first.data(), static_cast<int32_t>(first.size()));
  r->set_data_var("data_2", third.data(), static_cast<int32_t>(third.size()));
  r->set_int_var("num_frames", 3);
  r->set_int_var("width", 4);
  r->set_int_var("height", 4);
  r->set_int_var("format", TF_RGBA);
  r->set_int_var("frame_duration", 40);
  r->set_str_var("name", "banner");
  r->set_int_var("data_component_size", 1);
  r->set_int_var("mipmaps_mode", MIPMAPS_GENERATE);
  r->set_int_var("scissor", 3);
  r->set_int_var("s_wrap_mode", 1);
  r->set_int_var("t_wrap_mode", 1);
  r->set_int_var("priority", 2);
  r->set_int_var("bit_depth_flag", 1);
  // The record's value is not carried over: the texture reports 0 below.
  r->set_int_var("compression_mode", 9);
  CSPTexture t = ResourceTexture::create_texture(*r);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->get_frame_count(), 2u);
  const CSPTexture want = png_read_memory(third.data(), third.size());
  // Decoded separately for comparison: 4 by 4 pixels of 4 bytes make 64.
  EXPECT_EQ(std::memcmp(t->get_mip_data(-1, 1), want->get_mip_data(-1, 0), 4 * 4 * 4), 0);
  EXPECT_EQ(t->get_name(), "banner");
  EXPECT_EQ(t->get_filename(), "banner_terrain_x.png");
  EXPECT_EQ(t->get_lod_class(), Texture::LOD_TERRAIN);
  EXPECT_EQ(t->get_frame_duration(), 40u);
  EXPECT_EQ(t->get_mipmaps_mode(), MIPMAPS_GENERATE);
  EXPECT_TRUE(t->get_scissor());
  EXPECT_EQ(t->get_wrap_s(), 1u);
  EXPECT_EQ(t->get_priority(), 2u);
  EXPECT_EQ(t->get_bit_depth_flag(), 1u);
  EXPECT_EQ(t->get_compression_mode(), 0);
}

TEST_F(ResourceTextureTest, RecordWithoutDataLogsItsNameAndGivesNoTexture) {
  struct Case {
    const char* name;
    const char* line;
  };
  // The name is added after a colon only when the record has one; otherwise the line ends with the
  // plain sentence.
  for (const Case& c : {Case{"rock", "Texture resource with no data: rock"},
                        Case{nullptr, "Texture resource with no data"}}) {
    SCOPED_TRACE(c.line);
    Resource r;
    if (c.name) r.set_str_var("name", c.name);
    r.set_int_var("width", 4);
    // Clears the log so that the single line counted below must come from this read.
    world.logger.take();
    EXPECT_FALSE(ResourceTexture::create_texture(r));
    const auto minor = lines(Logger::ERROR_MINOR);
    ASSERT_EQ(minor.size(), 1u);
    EXPECT_EQ(minor[0], c.line);
  }
}

TEST_F(ResourceTextureTest, PngVersionsApplyTheirFieldsAndTakeTheResourcesFileName) {
  PngForm v0;
  v0.frames = {png(4, 4, 1), png(4, 4, 2), png(4, 4, 3)};
  // A copy that differs in the version alone, so any difference between the two textures comes
  // from how each version is read.
  PngForm v1 = v0;
  v1.version = 1;
  std::unique_ptr<Resource> zero = raw_resource(v0.bytes(), "pc_tunic_red.png");
  std::unique_ptr<Resource> one = raw_resource(v1.bytes(), "pc_tunic_red.png");
  CSPTexture a = ResourceTexture::create_texture(*zero);
  CSPTexture b = ResourceTexture::create_texture(*one);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_TRUE(a->compare(*b, true));
  EXPECT_EQ(a->get_frame_count(), 3u);
  // The file name comes from the resource, while the name "stored" comes from the packed form.
  EXPECT_EQ(a->get_filename(), "pc_tunic_red.png");
  EXPECT_EQ(a->get_name(), "stored");
  EXPECT_EQ(a->get_lod_class(), Texture::LOD_PLAYER_CLOTHING);
  EXPECT_EQ(a->get_wrap_s(), 1u);
  EXPECT_EQ(a->get_wrap_t(), 0u);
  EXPECT_TRUE(a->get_scissor());
  EXPECT_EQ(a->get_mipmaps_mode(), MIPMAPS_GENERATE);
  EXPECT_EQ(a->get_bit_depth_flag(), 2u);
  EXPECT_EQ(a->get_frame_duration(), 250u);
  EXPECT_EQ(a->get_priority(), 5u);
  EXPECT_EQ(a->get_format(), TF_RGBA);
  EXPECT_EQ(std::memcmp(a->get_mip_data(-1, 2), b->get_mip_data(-1, 2), 64), 0);
  EXPECT_EQ(zero->get_raw_buffer().position, 0u);
}

TEST_F(ResourceTextureTest, LodClassComesFromTheFileName) {
  struct Case {
    const char* filename;
    uint32_t lod_class;
  };
  // "pc_armor_terrain_" matches both patterns and gives 2, so the player clothing class wins over
  // terrain. A name that matches neither, or an empty one, gives 0.
  for (const Case& c : {Case{"x_terrain_1", 1}, Case{"pc_armor_terrain_", 2},
                        Case{"pc_tunic_blue.png", 2}, Case{"rock", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(ResourceTexture::lod_class_of(c.filename), c.lod_class);
    // The same name goes through a full read as well, to show that create_texture applies the
    // class.
    PngForm form;
    form.frames = {png(4, 4, 1)};
    std::unique_ptr<Resource> r = raw_resource(form.bytes(), c.filename);
    CSPTexture t = ResourceTexture::create_texture(*r);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_lod_class(), c.lod_class);
  }
}

TEST_F(ResourceTextureTest, PngCutShortFailsTheResourceWhichHoldsTheErrorTexture) {
  PngForm form;
  const Bytes good = png(4, 4, 1);
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // The first frame is intact, so the cut second frame alone must fail the whole texture rather
  // than leave a shorter one.
  form.frames = {good, cut};
  world.logger.take();
  ResourceTexture* entity = start(41, raw_resource(form.bytes(), "x.png"));
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(is_error_texture(entity->get_texture()));
  EXPECT_EQ(entity->get_description(), "error texture");
  EXPECT_EQ(entity->get_type(), "TEXTURE");
  EXPECT_TRUE(resource_test::World::contains(lines(Logger::INFO),
                                             "Error initializing resource 41(TEXTURE)"));
}

TEST_F(ResourceTextureTest, InitializingWithErrorsLogsAndStillBuilds) {
  PngForm form;
  form.frames = {png(4, 4, 1)};
  ResourceTexture* entity = start(42, raw_resource(form.bytes(), "x.png"));
  ASSERT_NE(entity, nullptr);
  world.logger.take();
  // The flag reports earlier errors. It adds a severe log line but does not stop the build, so the
  // call still succeeds and the 4 by 4 texture is there.
  EXPECT_TRUE(entity->initialize_resource(true));
  bool logged = false;
  for (const auto& call : world.logger.take()) {
    logged |= call.message == "Initializing a texture with errors\n" &&
              call.module == "Resource Texture" && call.level == Logger::ERROR_SEVERE;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(entity->get_texture()->get_width(), 4u);
}

// A dummy shows the same error texture as a failed read, and since that has pixels the entity does
// not count as empty.
TEST_F(ResourceTextureTest, DummyHoldsTheErrorTexture) {
  ResourceTexture* entity = start(43, nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(is_error_texture(entity->get_texture()));
  EXPECT_EQ(entity->get_description(), "error texture");
  EXPECT_EQ(entity->get_type(), "TEXTURE");
  EXPECT_FALSE(entity->is_empty());
}

TEST_F(ResourceTextureTest, TextureWithoutPixelsAsksToBeReadAgain) {
  std::unique_ptr<Resource> packed = ResourceTexture::pack(*two_frame_dxt5(16, 0));
  ASSERT_TRUE(packed);
  ResourceTexture* entity = start(44, std::move(packed));
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(entity->is_empty());
  EXPECT_FALSE(entity->needs_reload());
  // Drops the pixels but keeps the texture object; the entity notices through it and asks for a
  // reload.
  entity->get_texture()->free_data();
  EXPECT_TRUE(entity->is_empty());
  EXPECT_TRUE(entity->needs_reload());
}

TEST_F(ResourceTextureTest, DebugListingNamesStoredMipmapsWithoutLevels) {
  PngForm form;
  form.frames = {png(4, 4, 1)};
  // The form claims stored mipmaps, but its PNG frame brings only the full-size image. That
  // mismatch is what the debug listing reports.
  form.mipmaps_mode = MIPMAPS_STORED;
  ResourceTexture* entity = start(45, raw_resource(form.bytes(), "bare.png"));
  ASSERT_NE(entity, nullptr);
  DynamicDataStruct plain;
  DynamicDataStruct debug;
  debug.set_int_var("debug", 1);
  std::ostringstream out;
  {
    // The inner scope ends this capture before the next begins, so each one sees a single dump.
    ErrorCapture err;
    entity->dump(out, plain);
    EXPECT_EQ(err.str(), "");
  }
  ErrorCapture err;
  entity->dump(out, debug);
  EXPECT_EQ(err.str(), "45: bare.png\n");
}

TEST_F(ResourceTextureTest, UnknownVersionsAndStorageTypesGiveNoTexture) {
  for (uint32_t version : {5u, 63u}) {
    DynamicBuffer b;
    b.write_packed_uint(version);
    // Some bytes follow the version, so the read is not refused merely for running out of data.
    b.write_uint32(0);
    std::unique_ptr<Resource> r = raw_resource(bytes_of(b), "x");
    EXPECT_FALSE(ResourceTexture::create_texture(*r));
    // Read alone, an unknown version is a default texture.
    CSPTexture plain = ResourceTexture::read_packed_texture(r->get_raw_buffer());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_width(), 0u);
  }
  std::unique_ptr<Resource> r = raw_resource(valid_bodies()["v4"], "x");
  // The body is a valid one, so the storage type alone is the reason for the refusal.
  r->set_storage_type(2);
  EXPECT_FALSE(ResourceTexture::create_texture(*r));
}

// Every strict prefix of every stored form fails, the cursor always back
// where it was.
TEST_F(ResourceTextureTest, BodiesCutAtEveryOffsetFail) {
  for (const auto& [name, body] : valid_bodies()) {
    SCOPED_TRACE(name);
    {
      std::unique_ptr<Resource> whole = raw_resource(body, "x");
      // The uncut body must work first, or the failures below would prove nothing about the cuts.
      ASSERT_TRUE(ResourceTexture::create_texture(*whole));
    }
    for (size_t keep = 0; keep < body.size(); ++keep) {
      Bytes cut(body.begin(), body.begin() + static_cast<long>(keep));
      // The extra byte in front makes the starting cursor 1, so a reader that reset it to 0
      // instead of restoring it would be caught. With keep 0, nothing is left after the cursor.
      cut.insert(cut.begin(), 0xAB);
      std::unique_ptr<Resource> r = raw_resource(cut, "x");
      r->get_raw_buffer().position = 1;
      if (build(*r)) ADD_FAILURE() << "cut at " << keep << " made a texture";
      ASSERT_EQ(r->get_raw_buffer().position, 1u) << keep;
      // A failed read must not take the storage: there is no texture to free it, so the buffer has
      // to stay the owner.
      ASSERT_TRUE(r->get_raw_buffer().owns_data) << keep;
    }
  }
  world.logger.take();
}

TEST_F(ResourceTextureTest, CutBodiesFailTheEntityWithTheErrorTexture) {
  int32_t id = 100;
  for (const auto& [name, body] : valid_bodies()) {
    // Nothing at all, the first byte only, half, and all but the last byte. Each cut gets an
    // entity of its own with a new id.
    for (size_t keep : {size_t{0}, size_t{1}, body.size() / 2, body.size() - 1}) {
      SCOPED_TRACE(name + " cut at " + std::to_string(keep));
      Bytes cut(body.begin(), body.begin() + static_cast<long>(keep));
      ResourceTexture* entity = start(id++, raw_resource(cut, "x"));
      ASSERT_NE(entity, nullptr);
      EXPECT_TRUE(is_error_texture(entity->get_texture()));
    }
  }
  world.logger.take();
}

TEST_F(ResourceTextureTest, HugeCountsFailWithoutALargeAllocation) {
  constexpr uint32_t kHuge = DynamicBuffer::MAX_PACKED_UINT;
  // Leaves ten bytes after each count, so the readers have some data to go on with but far too
  // little for what the count claims.
  const Bytes ten(10, 0x04);
  auto with_tail = [&](Bytes b) {
    b.insert(b.end(), ten.begin(), ten.end());
    return b;
  };
  RawForm frames2;
  frames2.header = dxt5_header(8, MIPMAPS_NONE);
  frames2.count = kHuge;
  frames2.levels = 0;
  RawForm levels2;
  levels2.header = dxt5_header(8, MIPMAPS_NONE);
  levels2.count = 1;
  levels2.levels = kHuge;
  DdsForm dds3;
  dds3.version = 3;
  dds3.count = kHuge;
  DdsForm dds4;
  dds4.count = kHuge;
  PngForm png0;
  png0.count = 0xFFFFFFFF;
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"v2 frames", with_tail(frames2.bytes())}, {"v2 levels", with_tail(levels2.bytes())},
      {"v3", with_tail(dds3.bytes())},           {"v4", with_tail(dds4.bytes())},
      {"v0", with_tail(png0.bytes())},
  };
  // Installs the hooks before the first watch. Where they are not available, the test still checks
  // that no texture comes out.
  const bool watched = allocations_watched();
#ifdef ORV_ALLOCATION_HOOKS
  ASSERT_TRUE(watched);
#endif
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<Resource> r = raw_resource(body, "x");
    largest = 0;
    // The watch covers the build alone: the resource is made before it, and it ends before the
    // checks, whose own allocations would otherwise count.
    watching = true;
    const CSPTexture t = build(*r);
    watching = false;
    EXPECT_FALSE(t);
    if (watched) {
      // The limit is 65536 bytes. Reserving room for 0xFFFFFFFF frames up front would take about 4
      // GiB even at one byte each, so a count must not be trusted before the data backs it.
      EXPECT_LT(largest.load(), size_t{1} << 16);
    }
  }
}

}  // namespace
