/*
 * Checks how a reference-counted texture keeps its header block, its frames with their mip levels,
 * and the ownership of pixel memory. The helpers build textures over malloc memory, since an
 * owning texture releases what it was given, and the tests then replace, copy, append, shrink or
 * drop frames and look at pointers, sizes and ownership flags. The later tests pass whole DDS
 * images to set_frame, where a frame and its levels become pointers into one block that a single
 * frame owns. Level -1 stands for the base image throughout, and levels from 0 up are the smaller
 * ones. Much of what is tested about freeing shows up only when a texture is destroyed, so a leak
 * or a second free needs a memory checker to be seen.
 */
#include "core_engine/graphics/types/texture.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "tests/support/dds_test_block.h"
#include "tests/support/recording_logger.h"

namespace {

// A new Texture already counts one reference, so adopt takes the raw pointer over and the count
// stays 1. The unique_ptr has to let go first, or both would delete the object.
CSPTexture make_texture() {
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

// Owned pixel memory as textures take it: from malloc, filled with `fill`.
uint8_t* owned_bytes(size_t size, uint8_t fill) {
  auto* p = static_cast<uint8_t*>(std::malloc(size));
  std::memset(p, fill, size);
  return p;
}

// A DDS image copied into malloc memory at `offset`, so a texture can own it.
struct MallocBlock {
  // Start of the malloc allocation, and so the pointer that free needs. With an offset the image
  // begins later, at block + offset.
  uint8_t* block;
  uint32_t size;  // image bytes from the offset
};
// The bytes before the image are filled with 0xEE, so code that reads the header from the start of
// the block instead of from the offset finds no DDS mark there. With offset 0 that fill writes
// nothing.
MallocBlock malloc_block(const std::vector<uint8_t>& image, size_t offset = 0) {
  auto* block = static_cast<uint8_t*>(std::malloc(offset + image.size()));
  std::memset(block, 0xEE, offset);
  std::memcpy(block + offset, image.data(), image.size());
  return {block, static_cast<uint32_t>(image.size())};
}

// Lists the levels from 0 up. The base image is level -1 and is not counted by get_mip_count, so
// it never appears in the result.
std::vector<uint32_t> level_sizes(const Texture& t, uint32_t frame) {
  std::vector<uint32_t> sizes;
  for (uint32_t l = 0; l < t.get_mip_count(frame); ++l) sizes.push_back(t.get_mip_size(l, frame));
  return sizes;
}

// Takes the recorded calls out of the logger, so a later call sees just what was logged since. Two
// texts from the same batch cannot be checked with two calls, and a call that finds its text early
// drops the rest too.
bool logged(RecordingLogger& logger, const std::string& text) {
  for (const auto& call : logger.take()) {
    if (call.message.find(text) != std::string::npos) return true;
  }
  return false;
}

// A texture with three owned frames of 16 bytes, each with two owned levels.
CSPTexture three_owned_frames() {
  CSPTexture t = make_texture();
  t->set_size(2, 2);
  // Frame 0 has to come first, and its base before its levels: set_frame_data on frame 0 frees
  // every frame and level already there.
  for (uint32_t f = 0; f < 3; ++f) {
    // 2x2 RGBA takes 2 * 2 * 4 = 16 bytes. The fill is the frame number, so tests can tell from
    // one byte which frame they are looking at.
    t->set_frame_data(TF_RGBA, 1, owned_bytes(16, static_cast<uint8_t>(f)), 16, true, f);
    t->set_mip_data(0, owned_bytes(4, 0x40), 4, true, f);
    t->set_mip_data(1, owned_bytes(1, 0x41), 1, true, f);
  }
  return t;
}

}  // namespace

TEST(Texture, NewTextureHasTheDefaults) {
  CSPTexture t = make_texture();
  EXPECT_EQ(t->get_ref_count(), 1);
  EXPECT_EQ(t->get_resource_id(), -1);
  EXPECT_EQ(t->get_frame_count(), 1u);
  EXPECT_EQ(t->get_width(), 0u);
  EXPECT_EQ(t->get_height(), 0u);
  EXPECT_EQ(t->get_depth(), 1u);
  EXPECT_EQ(t->get_format(), TF_RGBA);
  EXPECT_EQ(t->get_data_component_size(), 1u);
  EXPECT_EQ(t->get_priority(), 3u);
  EXPECT_EQ(t->get_frame_duration(), 100u);
  EXPECT_EQ(t->get_filter_mode(), 1u);
  EXPECT_TRUE(t->is_persistent());
  EXPECT_EQ(t->get_header_flag(), 1);
  EXPECT_EQ(t->get_mipmaps_mode(), MIPMAPS_NONE);
  EXPECT_EQ(t->get_compression_mode(), 0);
  EXPECT_EQ(t->get_lod_class(), 0u);
  // An empty texture still has one frame, whose base pointer and block are null. That frame counts
  // as owning its data even with nothing to own.
  EXPECT_EQ(t->get_mip_data(-1), nullptr);
  EXPECT_EQ(t->get_frame_block(0), nullptr);
  const TextureFrame& f = t->get_frames()[0];
  EXPECT_TRUE(f.owns_data);
  EXPECT_EQ(f.face_flag, 0u);
}

// The header block is what TEXTURE resources store byte for byte: each
// setter lands at its place in the block.
TEST(Texture, HeaderBlockFieldsSitAtTheirOffsets) {
  // One header field: where it starts, how many bytes are compared, the setter that writes it and
  // the value expected there.
  struct Case {
    size_t offset;
    size_t width;
    std::function<void(Texture&)> set;
    uint32_t value;
  };
  const Case cases[] = {
      {0, 1, [](Texture& t) { t.set_header_flag(0x5A); }, 0x5A},
      {4, 4, [](Texture& t) { t.set_size(0x11223344, 2, 3); }, 0x11223344},
      {8, 4, [](Texture& t) { t.set_size(1, 0x01020304, 3); }, 0x01020304},
      {12, 4, [](Texture& t) { t.set_size(1, 2, 0x0A0B0C0D); }, 0x0A0B0C0D},
      {16, 4, [](Texture& t) { t.set_frame_duration(250); }, 250},
      {20, 4, [](Texture& t) { t.set_compression_mode(3); }, 3},
      {24, 4, [](Texture& t) { t.set_aux_value(0xCAFE); }, 0xCAFE},
      {28, 4, [](Texture& t) { t.set_wrap_s(1); }, 1},
      {32, 4, [](Texture& t) { t.set_wrap_t(1); }, 1},
      {36, 1, [](Texture& t) { t.set_scissor(true); }, 1},
      {40, 4, [](Texture& t) { t.set_frame_data(TF_BGRA, 1, nullptr, 0, false); }, TF_BGRA},
      {44, 4, [](Texture& t) { t.set_frame_data(TF_RGB, 2, nullptr, 0, false); }, 2},
      {48, 4, [](Texture& t) { t.set_mipmaps_mode(MIPMAPS_STORED); }, MIPMAPS_STORED},
      {52, 4, [](Texture& t) { t.set_bit_depth_flag(1); }, 1},
      {56, 4, [](Texture& t) { t.set_priority(6); }, 6},
      {60, 1, [](Texture& t) { t.set_aux_flag(9); }, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    CSPTexture t = make_texture();
    c.set(*t);
    // Starts at 0 because a one-byte field fills just the first byte of it. On a little-endian
    // machine that is the low byte, so 0x5A at offset 0 reads back as 0x5A.
    uint32_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const uint8_t*>(t->get_header()) + c.offset, c.width);
    EXPECT_EQ(stored, c.value);
  }
  // The last field is one byte at offset 60, and padding brings the block to 64.
  EXPECT_EQ(sizeof(TextureHeader), 64u);
}

TEST(Texture, SetHeaderCopiesTheFirst61Bytes) {
  // The source is a full 64 bytes of 0xA5, so a copy that ran on into the three padding bytes
  // would show in the second loop.
  uint8_t block[64];
  std::memset(block, 0xA5, sizeof block);
  CSPTexture t = make_texture();
  t->set_header(block);
  const auto* header = reinterpret_cast<const uint8_t*>(t->get_header());
  for (size_t i = 0; i < 61; ++i) EXPECT_EQ(header[i], 0xA5) << "byte " << i;
  for (size_t i = 61; i < 64; ++i) EXPECT_EQ(header[i], 0) << "byte " << i;
  // The priority fills bytes 56 to 59 and the aux flag is byte 60, the last one copied.
  EXPECT_EQ(t->get_priority(), 0xA5A5A5A5u);
  EXPECT_EQ(t->get_aux_flag(), 0xA5);
}

TEST(Texture, FrameDataRules) {
  // A rule is tested in two steps: `make` builds the texture and performs the operation, `check`
  // looks at the result. The texture is destroyed after the check, which is when memory owned
  // twice would be freed twice.
  struct Case {
    const char* name;
    std::function<CSPTexture()> make;
    std::function<void(Texture&)> check;
  };
  const Case cases[] = {
      {"frame 0 on three owned frames frees every frame and level first",
       [] {
         CSPTexture t = three_owned_frames();
         // Setting frame 0 starts the texture afresh, so frames 1 and 2 lose their pixels and
         // levels but stay in the list. The count is still 3 afterwards.
         t->set_frame_data(TF_RGB, 1, owned_bytes(12, 0x77), 12, true, 0);
         return t;
       },
       [](Texture& t) {
         ASSERT_EQ(t.get_frame_count(), 3u);
         EXPECT_EQ(t.get_format(), TF_RGB);
         EXPECT_EQ(t.get_mip_size(-1, 0), 12u);
         EXPECT_EQ(t.get_mip_data(-1, 0)[11], 0x77);
         for (uint32_t f = 0; f < 3; ++f) EXPECT_EQ(t.get_mip_count(f), 0u) << "frame " << f;
         for (uint32_t f = 1; f < 3; ++f) {
           EXPECT_EQ(t.get_mip_data(-1, f), nullptr);
           EXPECT_EQ(t.get_mip_size(-1, f), 0u);
         }
       }},
      {"frame 2 on a one-frame texture adds an empty frame 1",
       [] {
         CSPTexture t = make_texture();
         t->set_frame_data(TF_RGBA, 1, owned_bytes(4, 0x10), 4, true, 0);
         t->set_mip_data(0, owned_bytes(1, 0x11), 1, true, 0);
         // An index past the end grows the list: with one frame present, index 2 makes the count 3
         // and leaves frame 1 empty. Frame 0 keeps its pixels and its level, because only index 0
         // clears the others.
         t->set_frame_data(TF_RGBA, 1, owned_bytes(4, 0x12), 4, true, 2);
         return t;
       },
       [](Texture& t) {
         ASSERT_EQ(t.get_frame_count(), 3u);
         ASSERT_NE(t.get_mip_data(-1, 0), nullptr);
         EXPECT_EQ(t.get_mip_data(-1, 0)[0], 0x10);
         EXPECT_EQ(t.get_mip_count(0), 1u);
         const TextureFrame& empty = t.get_frames()[1];
         EXPECT_EQ(empty.data, nullptr);
         EXPECT_EQ(empty.data_size, 0u);
         EXPECT_EQ(empty.block, nullptr);
         // An empty frame starts out owning, as the first frame of a new texture does.
         EXPECT_TRUE(empty.owns_data);
         EXPECT_EQ(t.get_mip_data(-1, 2)[3], 0x12);
       }},
      {"a frame's own earlier data is released when replaced",
       [] {
         CSPTexture t = three_owned_frames();
         // On a frame other than 0 only that frame's base is replaced. Its two levels stay, and so
         // do the other frames, which is why frame 2 still begins with byte 2.
         t->set_frame_data(TF_RGBA, 1, owned_bytes(8, 0x21), 8, true, 1);
         return t;
       },
       [](Texture& t) {
         EXPECT_EQ(t.get_mip_size(-1, 1), 8u);
         EXPECT_EQ(t.get_mip_data(-1, 1)[0], 0x21);
         EXPECT_EQ(t.get_mip_count(1), 2u);
         EXPECT_EQ(t.get_mip_data(-1, 2)[0], 2);
       }},
      {"frame 0 given its own pointer again keeps it, owned once",
       [] {
         CSPTexture t = three_owned_frames();
         uint8_t* own = t->get_mip_data(-1, 0);
         // The pointer is the one frame 0 already owns. Freeing the old data first would leave the
         // frame pointing at freed memory, and taking `false` at its word would leak it, so the
         // frame must keep both the data and the ownership.
         t->set_frame_data(TF_RGBA, 1, own, 16, false, 0);
         return t;
       },
       [](Texture& t) {
         EXPECT_EQ(t.get_mip_data(-1, 0)[15], 0);
         EXPECT_TRUE(t.get_frames()[0].owns_data);
       }},
      {"level -1 is the base level",
       [] {
         CSPTexture t = make_texture();
         t->set_frame_data(TF_LUMINANCE, 1, owned_bytes(16, 0x31), 16, true, 1);
         // Setting level 1 on a frame without levels adds levels 0 and 1, and level 0 stays empty.
         t->set_mip_data(1, owned_bytes(2, 0x32), 2, true, 1);
         return t;
       },
       [](Texture& t) {
         EXPECT_EQ(t.get_mip_data(-1, 1), t.get_frames()[1].data);
         EXPECT_EQ(t.get_mip_size(-1, 1), 16u);
         ASSERT_EQ(t.get_mip_count(1), 2u);
         EXPECT_EQ(t.get_mip_data(0, 1), nullptr);  // level 0 was added empty
         EXPECT_EQ(t.get_mip_data(1, 1)[0], 0x32);
         EXPECT_EQ(t.get_mip_size(1, 1), 2u);
         // Levels and frames out of range give null and size 0 instead of failing. Here the levels
         // run from -1 to 1 and the frames from 0 to 1.
         EXPECT_EQ(t.get_mip_data(2, 1), nullptr);
         EXPECT_EQ(t.get_mip_data(-2, 1), nullptr);
         EXPECT_EQ(t.get_mip_data(-1, 7), nullptr);
         EXPECT_EQ(t.get_mip_size(-1, 7), 0u);
       }},
      {"shrinking the frame list releases the frames removed",
       [] {
         CSPTexture t = three_owned_frames();
         t->set_frame_count(1);
         return t;
       },
       [](Texture& t) {
         EXPECT_EQ(t.get_frame_count(), 1u);
         EXPECT_EQ(t.get_mip_count(0), 2u);
       }},
      {"free_data and free_mip_data release everything, keeping the frames",
       [] {
         CSPTexture t = three_owned_frames();
         // EXPECT is used because the ASSERT macros return without a value, which a lambda that
         // returns a texture does not allow.
         EXPECT_TRUE(t->free_data());
         EXPECT_TRUE(t->free_mip_data());
         return t;
       },
       [](Texture& t) {
         EXPECT_EQ(t.get_frame_count(), 3u);
         for (uint32_t f = 0; f < 3; ++f) {
           EXPECT_EQ(t.get_mip_data(-1, f), nullptr);
           EXPECT_EQ(t.get_mip_count(f), 0u);
         }
       }},
      {"reset releases the pixels and restores the description",
       [] {
         CSPTexture t = three_owned_frames();
         // These values differ from the ones expected after the reset, so a field that reset
         // passed over would show.
         t->set_priority(6);
         t->set_wrap_s(1);
         t->set_scissor(true);
         t->set_mipmaps_mode(MIPMAPS_STORED);
         t->set_aux_flag(1);
         t->reset();
         return t;
       },
       [](Texture& t) {
         EXPECT_EQ(t.get_width(), 0u);
         EXPECT_EQ(t.get_depth(), 1u);
         EXPECT_EQ(t.get_priority(), 3u);
         EXPECT_EQ(t.get_wrap_s(), 0u);
         EXPECT_FALSE(t.get_scissor());
         EXPECT_EQ(t.get_mipmaps_mode(), MIPMAPS_NONE);
         EXPECT_EQ(t.get_aux_flag(), 0);
         // Runs over however many frames reset leaves; the count itself is not part of what is
         // checked.
         for (uint32_t f = 0; f < t.get_frame_count(); ++f) {
           EXPECT_EQ(t.get_mip_data(-1, f), nullptr);
           EXPECT_EQ(t.get_mip_count(f), 0u);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT inside `check` leaves just that lambda, so the loop goes on with the next case.
    CSPTexture t = c.make();
    c.check(*t);
  }
}

TEST(Texture, ForgettingFrameDataLeavesTheMemoryToItsOwner) {
  CSPTexture t = make_texture();
  std::vector<uint8_t> pixels(16, 1);
  // The vector owns this memory although the texture is told that it does. forget_frame_data must
  // drop the pointer without freeing it; otherwise free would be called on memory that did not
  // come from malloc.
  t->set_frame_data(TF_RGBA, 1, pixels.data(), 16, true, 0);
  EXPECT_TRUE(t->forget_frame_data());
  EXPECT_EQ(t->get_mip_data(-1), nullptr);
  EXPECT_EQ(t->get_mip_size(-1), 0u);
}

TEST(Texture, AllocateFrameBlockAndFrameCount) {
  // Has to exist before the calls whose messages are looked for. It is not passed to the texture.
  RecordingLogger logger;
  CSPTexture t = make_texture();
  // A block can be allocated just for a frame that exists. Unlike set_frame_data, this call does
  // not grow the list, so index 1 on a one-frame texture is refused.
  EXPECT_FALSE(t->allocate_frame_block(64, 1));
  EXPECT_TRUE(t->allocate_frame_block(64, 0));
  EXPECT_TRUE(t->allocate_frame_block(32, 0));  // the first block is released
  ASSERT_NE(t->get_frame_block(0), nullptr);
  EXPECT_EQ(t->get_frame_block_size(0), 32u);
  // Writes all 32 bytes, so a block smaller than its reported size would be caught by a memory
  // checker.
  std::memset(t->get_frame_block(0), 0, 32);
  EXPECT_EQ(t->get_frame_block(3), nullptr);
  EXPECT_EQ(t->get_frame_block_size(3), 0u);

  // Growing with the second argument true logs a message and adds the frames without pixels, so
  // the base pointer of frame 3 is null.
  t->set_frame_count(4, true);
  EXPECT_EQ(t->get_frame_count(), 4u);
  EXPECT_TRUE(logged(logger, "TODO: set_frame_count allocation"));
  EXPECT_EQ(t->get_mip_data(-1, 3), nullptr);
  t->set_frame_count(2, true);
  // The earlier check emptied the logger, so this one covers the shrinking call alone, which must
  // log nothing even with the flag set.
  EXPECT_FALSE(logged(logger, "TODO"));
}

TEST(Texture, AppendFramesNeedsTheSameSizeAndFormat) {
  // The frame has 16 bytes whatever size and format are given, so a refusal can only come from the
  // description and not from the amount of data.
  auto source_like = [](uint32_t w, uint32_t h, uint32_t d, uint32_t format, uint32_t dcs) {
    CSPTexture t = make_texture();
    t->set_size(w, h, d);
    t->set_frame_data(format, dcs, owned_bytes(16, 0x5C), 16, true, 0);
    return t;
  };
  // Apart from the first row, each source differs from the 2x2x1 RGBA target in one property. Such
  // a source must leave the target at its single frame.
  struct Case {
    const char* name;
    CSPTexture other;
    uint32_t frames_after;
  };
  const Case cases[] = {
      {"same", source_like(2, 2, 1, TF_RGBA, 1), 2},
      {"other width", source_like(4, 2, 1, TF_RGBA, 1), 1},
      {"other height", source_like(2, 1, 1, TF_RGBA, 1), 1},
      {"other depth", source_like(2, 2, 2, TF_RGBA, 1), 1},
      {"other format", source_like(2, 2, 1, TF_BGRA, 1), 1},
      {"other channel width", source_like(2, 2, 1, TF_RGBA, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because a successful append changes it.
    CSPTexture t = source_like(2, 2, 1, TF_RGBA, 1);
    t->append_frames(*c.other);
    ASSERT_EQ(t->get_frame_count(), c.frames_after);
    if (c.frames_after == 2) {
      // An owned frame is copied, not shared.
      EXPECT_NE(t->get_mip_data(-1, 1), c.other->get_mip_data(-1, 0));
      EXPECT_EQ(std::memcmp(t->get_mip_data(-1, 1), c.other->get_mip_data(-1, 0), 16), 0);
      EXPECT_TRUE(t->get_frames()[1].owns_data);
    }
  }
}

TEST(Texture, AppendingItsOwnFramesDoublesThem) {
  CSPTexture t = three_owned_frames();
  // The list being read is the one that grows, so the append must stop at the three frames present
  // at the start and must still read them correctly while the list is extended.
  t->append_frames(*t);
  ASSERT_EQ(t->get_frame_count(), 6u);
  for (uint32_t f = 0; f < 3; ++f) {
    EXPECT_NE(t->get_mip_data(-1, f + 3), t->get_mip_data(-1, f));
    // Frame f was filled with the byte f, so the copies at 3, 4 and 5 have to begin with 0, 1 and
    // 2.
    EXPECT_EQ(t->get_mip_data(-1, f + 3)[0], f);
    EXPECT_EQ(level_sizes(*t, f + 3), level_sizes(*t, f));
  }
}

TEST(Texture, CopyFromCopiesOwnedPixelsAndSharesViews) {
  // Static, so the shared memory outlives both textures; a view does not keep the memory it points
  // to alive.
  static uint8_t shared_level[4] = {1, 2, 3, 4};
  static uint8_t shared_base[16] = {};
  CSPTexture source = make_texture();
  source->set_size(2, 2, 1);
  source->set_name("stone");
  source->set_filename("stone.dds");
  source->set_priority(5);
  source->set_wrap_t(1);
  source->set_frame_duration(40);
  source->set_persistent(false);
  source->set_bit_depth_flag(1);
  source->set_header_flag(0);
  // The two frames mirror each other: frame 0 has an owned base and a shared level, frame 1 a
  // shared base and an owned level. Ownership therefore has to be followed per base and per level,
  // not per texture.
  source->set_frame_data(TF_RGBA, 1, owned_bytes(16, 0x61), 16, true, 0);
  source->set_mip_data(0, shared_level, 4, false, 0);
  source->set_frame_data(TF_RGBA, 1, shared_base, 16, false, 1);
  source->set_mip_data(0, owned_bytes(4, 0x62), 4, true, 1);

  // The target starts with three owned frames, so the copy also has to release those and shrink
  // the list to two.
  CSPTexture copy = three_owned_frames();
  copy->copy_from(*source);
  EXPECT_TRUE(copy->compare(*source));
  EXPECT_EQ(copy->get_name(), "stone");
  EXPECT_EQ(copy->get_header_flag(), 0);
  ASSERT_EQ(copy->get_frame_count(), 2u);
  EXPECT_NE(copy->get_mip_data(-1, 0), source->get_mip_data(-1, 0));
  EXPECT_EQ(copy->get_mip_data(-1, 0)[5], 0x61);
  // The same pointer, because the source did not own this level. Copying it or marking it as owned
  // would be wrong for memory that belongs to someone else.
  EXPECT_EQ(copy->get_mip_data(0, 0), shared_level);
  EXPECT_EQ(copy->get_mip_data(-1, 1), shared_base);
  EXPECT_FALSE(copy->get_frames()[1].owns_data);
  EXPECT_NE(copy->get_mip_data(0, 1), source->get_mip_data(0, 1));
  EXPECT_EQ(copy->get_mip_data(0, 1)[3], 0x62);

  // The copy outlives its source.
  source.reset();
  // This level was owned by the source, which is gone by now, so the byte can only come from the
  // copy's own memory.
  EXPECT_EQ(copy->get_mip_data(0, 1)[0], 0x62);
}

TEST(Texture, CopyWithPixelsTakesTheWholeDescription) {
  CSPTexture source = make_texture();
  source->set_size(2, 2, 1);
  source->set_frame_data(TF_RGBA, 1, owned_bytes(16, 0x41), 16, true, 0);
  source->set_mip_data(0, owned_bytes(4, 0x42), 4, true, 0);
  source->set_mipmaps_mode(MIPMAPS_STORED);
  source->set_compression_mode(2);
  source->set_lod_class(Texture::LOD_TERRAIN);
  source->set_aux_flag(1);

  CSPTexture copy = make_texture();
  // The target is a fresh texture, so the fields checked below cannot have held these values
  // before the call.
  copy->copy_with_pixels(*source);
  EXPECT_TRUE(copy->compare(*source));
  EXPECT_EQ(copy->get_mipmaps_mode(), static_cast<uint32_t>(MIPMAPS_STORED));
  EXPECT_EQ(copy->get_compression_mode(), 2);
  EXPECT_EQ(copy->get_lod_class(), static_cast<uint32_t>(Texture::LOD_TERRAIN));
  EXPECT_EQ(copy->get_aux_flag(), 1);
  EXPECT_NE(copy->get_mip_data(-1), source->get_mip_data(-1));
  EXPECT_EQ(copy->get_mip_data(0)[3], 0x42);
}

TEST(Texture, CopyDescriptionTakesSizesWithoutPixels) {
  CSPTexture source = three_owned_frames();
  source->set_name("grass");
  source->set_lod_class(Texture::LOD_TERRAIN);
  source->set_compression_mode(2);
  source->set_mipmaps_mode(MIPMAPS_STORED);
  CSPTexture description = make_texture();
  // compare also looks at the number of frames, and the sizes of all three frames are checked
  // below.
  description->set_frame_count(3);
  description->copy_description(*source);
  EXPECT_TRUE(description->compare(*source));
  EXPECT_EQ(description->get_mip_size(-1, 2), 16u);
  // After copy_description a size other than 0 does not mean that pixels are there: the base of
  // frame 2 reports 16 bytes with a null pointer. Code that reads pixels has to test the pointer.
  EXPECT_EQ(description->get_mip_data(-1, 2), nullptr);
  EXPECT_EQ(level_sizes(*description, 1), (std::vector<uint32_t>{4, 1}));
  EXPECT_EQ(description->get_mip_data(0, 1), nullptr);
}

TEST(Texture, CompareLooksAtTheDescriptionNotThePixels) {
  // Textures made here are alike in everything but their pixel bytes, so each row below starts
  // from a texture that compares equal to `a`.
  auto make = [](uint8_t fill) {
    CSPTexture t = make_texture();
    t->set_size(4, 4);
    t->set_frame_data(TF_RGBA, 1, owned_bytes(64, fill), 64, true, 0);
    t->set_mip_data(0, owned_bytes(16, fill), 16, true, 0);
    return t;
  };
  CSPTexture a = make(0x00);
  // Fills of 0x00 and 0xFF make every pixel byte differ, and the two still compare equal.
  EXPECT_TRUE(a->compare(*make(0xFF)));

  struct Case {
    const char* name;
    std::function<void(Texture&)> change;
  };
  const Case cases[] = {
      {"width", [](Texture& t) { t.set_size(5, 4); }},
      {"depth", [](Texture& t) { t.set_size(4, 4, 2); }},
      {"format", [](Texture& t) { t.set_frame_data(TF_BGRA, 1, nullptr, 64, false, 1); }},
      {"filter", [](Texture& t) { t.set_filter_mode(0); }},
      {"frame count", [](Texture& t) { t.set_frame_count(2); }},
      {"mip mode", [](Texture& t) { t.set_mipmaps_mode(MIPMAPS_GENERATE); }},
      {"scissor", [](Texture& t) { t.set_scissor(true); }},
      {"wrap", [](Texture& t) { t.set_wrap_t(1); }},
      {"priority", [](Texture& t) { t.set_priority(6); }},
      {"bit depth flag", [](Texture& t) { t.set_bit_depth_flag(1); }},
      {"name", [](Texture& t) { t.set_name("x"); }},
      {"filename", [](Texture& t) { t.set_filename("x.png"); }},
      {"frame duration", [](Texture& t) { t.set_frame_duration(1); }},
      {"aux flag", [](Texture& t) { t.set_aux_flag(1); }},
      {"compression", [](Texture& t) { t.set_compression_mode(1); }},
      {"persistent", [](Texture& t) { t.set_persistent(false); }},
      {"lod class", [](Texture& t) { t.set_lod_class(2); }},
      {"base size", [](Texture& t) { t.set_frame_data(TF_RGBA, 1, owned_bytes(8, 0), 8, true); }},
      {"level count", [](Texture& t) { t.set_mip_data(1, owned_bytes(4, 0), 4, true); }},
      {"level size", [](Texture& t) { t.set_mip_data(0, owned_bytes(8, 0), 8, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSPTexture b = make(0x00);
    c.change(*b);
    // Checked both ways round, so that a difference is found whichever texture has the larger
    // value, the longer list or the extra level.
    EXPECT_FALSE(a->compare(*b));
    EXPECT_FALSE(b->compare(*a));
  }
}

TEST(Texture, CompressionModeOfBlockFormats) {
  struct Case {
    uint32_t format;
    int mode;
  };
  // The four DXT formats set modes 1 to 4. The others, including the number 11, must leave the
  // mode as it was, which the starting value 7 makes visible.
  const Case cases[] = {{TF_DXT1, 1}, {TF_DXT1_ALPHA, 2}, {TF_DXT3, 3}, {TF_DXT5, 4},
                        {TF_RGBA, 7}, {TF_BGR, 7},        {11, 7}};
  for (const Case& c : cases) {
    CSPTexture t = make_texture();
    // Has to come before set_frame_data, which for the DXT formats overwrites the mode.
    t->set_compression_mode(7);
    t->set_frame_data(c.format, 1, nullptr, 0, false);
    EXPECT_EQ(t->get_compression_mode(), c.mode) << "format " << c.format;
  }
}

TEST(Texture, LodScaleFollowsTheClassAndTheSetting) {
  CSPTexture t = make_texture();
  EXPECT_EQ(t->get_lod_scale(), 0u);  // no registry at all
  // Creating the registry is enough for the texture to find it; nothing is passed to the texture.
  GlobalVars vars;
  EXPECT_EQ(t->get_lod_scale(), 0u);  // registry without the variable

  struct Case {
    int lod;
    uint32_t lod_class;
    unsigned expected;
  };
  // Rows read setting, class, expected scale. In class 0 the setting is held between 0 and 5, so 9
  // gives 5 and -3 gives 0. Class 1 gives half of that rounded down: 5 gives 2, and 9 is first cut
  // to 5 and gives 2 as well. Class 7 behaves like class 0 for the setting 3.
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 1}, {5, 0, 5}, {9, 0, 5}, {-3, 0, 0},
      {2, 1, 1}, {5, 1, 2}, {9, 1, 2}, {5, 2, 3}, {3, 7, 3},
  };
  for (const Case& c : cases) {
    vars.set_int_var("vg_texture_lod", c.lod);
    t->set_lod_class(c.lod_class);
    EXPECT_EQ(t->get_lod_scale(), c.expected) << "lod " << c.lod << " class " << c.lod_class;
  }
  vars.set_int_var("vg_texture_lod", 9);
  // The class is still 7 here, left by the last row. Settings 9 and 5 must give the same scale
  // because of the upper limit.
  const unsigned at_nine = t->get_lod_scale();
  vars.set_int_var("vg_texture_lod", 5);
  EXPECT_EQ(t->get_lod_scale(), at_nine);
}

// ---- frames from DDS images ----

TEST(TextureDds, Dxt1ChainStopsBelow17Bytes) {
  // DXT1 stores 4x4 pixels in 8 bytes, so the 256x256 base takes 64 * 64 * 8 = 32768 bytes. Of the
  // eight smaller levels, 128x128 down to 8x8 are kept, the last with 32 bytes. 4x4, 2x2 and 1x1
  // take one 8-byte block each and are left out.
  const std::vector<uint8_t> image = DdsTestImage::dxt1(256, 256, 9).bytes();
  MallocBlock b = malloc_block(image);
  CSPTexture t = make_texture();
  // Without data this sets just the format.
  t->set_frame_data(TF_DXT1, 1, nullptr, 0, false);
  ASSERT_TRUE(t->set_frame(b.block, b.size, 0, 0, true));
  EXPECT_EQ(t->get_mip_size(-1), 32768u);
  EXPECT_EQ(level_sizes(*t, 0), (std::vector<uint32_t>{8192, 2048, 512, 128, 32}));
  // The pixels follow the 4-byte DDS mark and the 124-byte header, hence 128.
  EXPECT_EQ(t->get_mip_data(-1), b.block + 128);
  uint8_t* expected = b.block + 128 + 32768;
  for (uint32_t l = 0; l < t->get_mip_count(0); ++l) {
    EXPECT_EQ(t->get_mip_data(l), expected) << "level " << l;
    // Levels are pointers into the frame's block. If one were marked as owned, free would be
    // called on an address in the middle of that block.
    EXPECT_FALSE(t->get_frames()[0].mip_levels[l].owns_data);
    expected += t->get_mip_size(l);
  }
  EXPECT_EQ(t->get_frame_block(0), b.block);
  EXPECT_EQ(t->get_frame_block_size(0), b.size);
  EXPECT_TRUE(t->get_frames()[0].owns_data);
  EXPECT_EQ(t->get_format(), TF_DXT1);
}

TEST(TextureDds, ImageAtAnOffsetInsideALargerBlock) {
  const std::vector<uint8_t> image = DdsTestImage::dxt1(64, 32, 3).bytes();
  MallocBlock b = malloc_block(image, 40);
  CSPTexture t = make_texture();
  t->set_frame_count(2);
  // The size counts from the offset, so the 40 bytes in front are not part of it.
  ASSERT_TRUE(t->set_frame(b.block, b.size, 40, 1, true));
  EXPECT_EQ(t->get_mip_data(-1, 1), b.block + 40 + 128);
  EXPECT_EQ(t->get_mip_size(-1, 1), 1024u);
  EXPECT_EQ(level_sizes(*t, 1), (std::vector<uint32_t>{256, 64}));
  // The frame block is where the image starts, 40 bytes into the allocation, so it is not the
  // address to free.
  EXPECT_EQ(t->get_frame_block(1), b.block + 40);
  EXPECT_EQ(std::memcmp(t->get_frame_block(1), "DDS ", 4), 0);
}

TEST(TextureDds, UnownedFramesShareOneOwnedBlock) {
  // Two images one after the other in one block, as a TEXTURE resource
  // holds them: frame 0 owns the block, frame 1 only points into it.
  const std::vector<uint8_t> first = DdsTestImage::dxt1(16, 16, 1).bytes();
  const std::vector<uint8_t> second = DdsTestImage::dxt1(16, 16, 1).bytes();
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  MallocBlock b = malloc_block(both);
  CSPTexture t = make_texture();
  t->set_frame_count(2);
  ASSERT_TRUE(t->set_frame(b.block, static_cast<uint32_t>(first.size()), 0, 0, true));
  ASSERT_TRUE(t->set_frame(b.block, static_cast<uint32_t>(second.size()),
                           static_cast<uint32_t>(first.size()), 1, false));
  // Each image has 128 header bytes and 128 pixel bytes, so the second starts at 256 and its
  // pixels at 384.
  EXPECT_EQ(t->get_mip_data(-1, 1), b.block + first.size() + 128);
  // Made again from its own block, frame 0 keeps owning it (freed once).
  ASSERT_TRUE(t->set_frame(b.block, static_cast<uint32_t>(first.size()), 0, 0, false));
  // The call just made passed `false`, yet the frame still owns the block, because it was already
  // the owner of that very block. Losing the flag here would leak it.
  EXPECT_TRUE(t->get_frames()[0].owns_data);
  EXPECT_FALSE(t->get_frames()[1].owns_data);
}

TEST(TextureDds, CubeMapGivesSixFacesInOneBlockFreedOnce) {
  // 16x16 with 5 levels: 128, 32, then three levels of one 8-byte block left
  // out; each face still starts after the whole chain of the one before.
  const std::vector<uint8_t> image = DdsTestImage::dxt1(16, 16, 5, true).bytes();
  MallocBlock b = malloc_block(image);
  CSPTexture t = three_owned_frames();
  // Eight frames, three of them with pixels, so the cube map has to release old data and also
  // shrink the list to six.
  t->set_frame_count(8);
  ASSERT_TRUE(t->set_frame(b.block, b.size, 0, 0, true));
  ASSERT_EQ(t->get_frame_count(), 6u);
  // The stride is 184, with the three levels left out still counted. Face 5 therefore starts at
  // 128 + 5 * 184 = 1048.
  const uint32_t stride = 128 + 32 + 8 + 8 + 8;
  for (uint32_t face = 0; face < 6; ++face) {
    SCOPED_TRACE("face " + std::to_string(face));
    const TextureFrame& f = t->get_frames()[face];
    EXPECT_EQ(f.data, b.block + 128 + face * stride);
    EXPECT_EQ(f.data_size, 128u);
    EXPECT_EQ(level_sizes(*t, face), std::vector<uint32_t>{32});
    EXPECT_EQ(t->get_mip_data(0, face), f.data + 128);
    // Face 0 alone holds and owns the block. The other faces have a null block, and their pointers
    // are good only as long as face 0 keeps its own.
    EXPECT_EQ(f.owns_data, face == 0);
    EXPECT_EQ(f.block, face == 0 ? b.block : nullptr);
    EXPECT_EQ(f.face_flag, face == 0 ? 1u : 0u);
  }

  // A copy holds its own block with six faces again.
  CSPTexture copy = make_texture();
  copy->copy_from(*t);
  ASSERT_EQ(copy->get_frame_count(), 6u);
  EXPECT_NE(copy->get_frame_block(0), t->get_frame_block(0));
  // The copied faces must point into the new block at the same distances as before. Pointers kept
  // from the source would dangle once the source is released.
  EXPECT_EQ(copy->get_mip_data(-1, 5), copy->get_frame_block(0) + 128 + 5 * stride);
  EXPECT_TRUE(copy->compare(*t));
  // Releasing frees the one block once; ASan reports a second free.
  copy.reset();
  t.reset();
}

TEST(TextureDds, CubeFacesStartWhereTheFileHoldsThem) {
  struct Case {
    const char* name;
    DdsTestImage image;
    uint32_t face_bytes;                // one face's whole chain in the file
    std::vector<uint32_t> kept_levels;  // base level first
  };
  // face_bytes counts every level in the file, kept_levels just those above 16 bytes. BGRA 16x16
  // has 1024 + 256 + 64 + 16 + 4 = 1364 bytes per face, and the last two levels are left out. DXT1
  // 64x64 has 2048 + 512 + 128 + 32 + 3 * 8 = 2744.
  const Case cases[] = {
      {"DXT1 16x16 full chain", DdsTestImage::dxt(1, 16, 16, 5, true), 184, {128, 32}},
      {"DXT3 16x16 full chain", DdsTestImage::dxt(3, 16, 16, 5, true), 368, {256, 64}},
      {"DXT5 16x16 full chain", DdsTestImage::dxt(5, 16, 16, 5, true), 368, {256, 64}},
      {"BGRA 16x16 full chain", DdsTestImage::bgra32(16, 16, 5, true), 1364, {1024, 256, 64}},
      {"DXT1 64x64 full chain", DdsTestImage::dxt(1, 64, 64, 7, true), 2744, {2048, 512, 128, 32}},
      {"DXT5 64x64 full chain", DdsTestImage::dxt(5, 64, 64, 7, true), 5488, {4096, 1024, 256, 64}},
      {"DXT3 64x64 three levels", DdsTestImage::dxt(3, 64, 64, 3, true), 5376, {4096, 1024, 256}},
      {"DXT1 64x64 base only", DdsTestImage::dxt(1, 64, 64, 1, true), 2048, {2048}},
      {"BGRA 64x64 two levels", DdsTestImage::bgra32(64, 64, 2, true), 20480, {16384, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = c.image.bytes();
    // Holds the image builder and the table to the same face size before the texture is tested
    // against either.
    ASSERT_EQ(image.size(), 128u + 6u * c.face_bytes);
    // Each face holds its own pattern, so a face read at another's offset
    // or a level read at another level's shows.
    for (size_t i = 128; i < image.size(); ++i) {
      const size_t face = (i - 128) / c.face_bytes;
      // Byte n of a face is face * 41 + n * 7, cut to 8 bits. Byte 2 of face 1, for example, is 41
      // + 14 = 55, and the same byte of face 0 is 14.
      image[i] = static_cast<uint8_t>(face * 41 + (i - 128) % c.face_bytes * 7);
    }
    MallocBlock b = malloc_block(image);
    CSPTexture t = make_texture();
    ASSERT_TRUE(t->set_frame(b.block, b.size, 0, 0, true));
    ASSERT_EQ(t->get_frame_count(), 6u);
    uint64_t total = 0;
    for (uint32_t face = 0; face < 6; ++face) {
      SCOPED_TRACE("face " + std::to_string(face));
      // The base is not in get_mip_count but is the first entry of kept_levels, hence the 1.
      ASSERT_EQ(t->get_mip_count(face) + 1, c.kept_levels.size());
      size_t at = 128 + static_cast<size_t>(face) * c.face_bytes;
      for (size_t l = 0; l < c.kept_levels.size(); ++l) {
        // Entry 0 of the table is the base, which the texture calls level -1; entry 1 is level 0.
        const int level = static_cast<int>(l) - 1;
        EXPECT_EQ(t->get_mip_data(level, face), b.block + at) << "level " << l;
        ASSERT_EQ(t->get_mip_size(level, face), c.kept_levels[l]) << "level " << l;
        EXPECT_EQ(std::memcmp(t->get_mip_data(level, face), image.data() + at, c.kept_levels[l]), 0)
            << "level " << l;
        // Kept levels lie back to back. Those left out come at the end of a face, so they matter
        // just for where the next face starts, which is worked out from face_bytes above.
        at += c.kept_levels[l];
        total += t->get_mip_size(level, face);
      }
    }
    uint64_t kept = 0;
    for (uint32_t bytes : c.kept_levels) kept += bytes;
    // For the first row this is 6 * (128 + 32) = 960 bytes.
    EXPECT_EQ(total, 6 * kept);
  }
}

TEST(TextureDds, TheFilesOwnBlockFormatDecides) {
  // A DXT5 file on a texture described as RGBA, and a file without a pixel
  // format on a texture described as DXT5: both laid out in 16-byte blocks.
  DdsTestImage bare = DdsTestImage::dxt(5, 8, 8, 4, true);
  // With both fields cleared the file names no format, so the texture's own format has to settle
  // the block size.
  bare.pixel_flags = 0;
  bare.four_cc = 0;
  struct Case {
    const char* name;
    DdsTestImage image;
    uint32_t texture_format;
  };
  const Case cases[] = {
      {"file says DXT5", DdsTestImage::dxt(5, 8, 8, 4, true), TF_RGBA},
      {"texture says DXT5", bare, TF_DXT5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MallocBlock b = malloc_block(c.image.bytes());
    CSPTexture t = make_texture();
    t->set_frame_data(c.texture_format, 1, nullptr, 0, false);
    ASSERT_TRUE(t->set_frame(b.block, b.size, 0, 0, true));
    // 8x8 64 bytes kept; 4x4, 2x2 and 1x1 one block each, left out.
    EXPECT_EQ(t->get_mip_data(-1, 5), b.block + 128 + 5 * (64 + 3 * 16));
    EXPECT_EQ(t->get_mip_count(5), 0u);
  }
}

TEST(TextureDds, ViewsForgetABlockThatIsFreed) {
  struct Case {
    const char* name;
    // Gives frame 0 another block, which frees the one that the other frames point into.
    std::function<void(Texture&)> replace_holder;
  };
  const Case cases[] = {
      {"frame 0 made from another image",
       [](Texture& t) {
         MallocBlock b = malloc_block(DdsTestImage::dxt1(8, 8, 1).bytes());
         ASSERT_TRUE(t.set_frame(b.block, b.size, 0, 0, true));
       }},
      {"frame 0 given a new block", [](Texture& t) { t.allocate_frame_block(64, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cube map: faces 1 to 5 are views into frame 0's block.
    MallocBlock cube = malloc_block(DdsTestImage::dxt1(16, 16, 2, true).bytes());
    CSPTexture t = make_texture();
    ASSERT_TRUE(t->set_frame(cube.block, cube.size, 0, 0, true));
    c.replace_holder(*t);
    // The replacement is no cube map, yet the list keeps its six frames. Faces 1 to 5 are emptied,
    // as their pixels went with the old block.
    ASSERT_EQ(t->get_frame_count(), 6u);
    for (uint32_t face = 1; face < 6; ++face) {
      EXPECT_EQ(t->get_mip_data(-1, face), nullptr) << "face " << face;
      EXPECT_EQ(t->get_mip_count(face), 0u) << "face " << face;
    }
  }

  // Two images of one resource buffer: frame 1 is a view into frame 0's.
  std::vector<uint8_t> both = DdsTestImage::dxt1(8, 8, 1).bytes();
  // One image is 128 header bytes plus 32 pixel bytes, so the second starts at 160.
  const size_t first = both.size();
  const std::vector<uint8_t> second = DdsTestImage::dxt1(8, 8, 1).bytes();
  both.insert(both.end(), second.begin(), second.end());
  MallocBlock b = malloc_block(both);
  CSPTexture t = make_texture();
  t->set_frame_count(2);
  ASSERT_TRUE(t->set_frame(b.block, static_cast<uint32_t>(first), 0, 0, true));
  ASSERT_TRUE(t->set_frame(b.block, static_cast<uint32_t>(second.size()),
                           static_cast<uint32_t>(first), 1, false));
  MallocBlock other = malloc_block(DdsTestImage::dxt1(8, 8, 1).bytes());
  ASSERT_TRUE(t->set_frame(other.block, other.size, 0, 0, true));
  // The same rule holds for a view that was set by its own set_frame call and not as a cube face:
  // it must let go when frame 0 frees the block.
  EXPECT_EQ(t->get_frame_block(1), nullptr);
  EXPECT_EQ(t->get_mip_data(-1, 1), nullptr);
}

TEST(TextureDds, RgbTurnsBgrOtherFormatsStay) {
  struct Case {
    uint32_t before, after;
  };
  // Every case uses a DXT1 image, yet an RGBA texture still reports RGBA afterwards. The file's
  // format decides the layout and is not written back to the texture.
  const Case cases[] = {{TF_RGB, TF_BGR}, {TF_RGBA, TF_RGBA}, {TF_DXT5, TF_DXT5}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = DdsTestImage::dxt1(8, 8, 1).bytes();
    CSPTexture t = make_texture();
    t->set_frame_data(c.before, 1, nullptr, 0, false);
    // The texture does not own these bytes. The vector is declared before the texture and so is
    // destroyed after it.
    ASSERT_TRUE(t->set_frame(const_cast<uint8_t*>(image.data()),
                             static_cast<uint32_t>(image.size()), 0, 0, false));
    EXPECT_EQ(t->get_format(), c.after) << "format " << c.before;
  }
}

TEST(TextureDds, BadBlocksAreRefusedAndChangeNothing) {
  RecordingLogger logger;
  auto bytes_of = [](const DdsTestImage& image) { return image.bytes(); };
  DdsTestImage zero_width = DdsTestImage::dxt1(16, 16, 1);
  zero_width.width = 0;
  DdsTestImage zero_height = DdsTestImage::dxt1(16, 16, 1);
  zero_height.height = 0;
  DdsTestImage levels_past_end = DdsTestImage::dxt1(256, 256, 9);
  // The chain ends with three 8-byte levels and the 32-byte 8x8 level, 56 bytes in all. Taking 100
  // away therefore reaches into the 16x16 level too, which would have been kept.
  levels_past_end.data_bytes -= 100;
  DdsTestImage base_past_end = DdsTestImage::dxt1(256, 256, 1);
  base_past_end.data_bytes = 1000;
  DdsTestImage faces_past_end = DdsTestImage::dxt1(16, 16, 2, true);
  // Six faces of 128 + 32 bytes make 960. With one byte less, the last level of the last face is
  // the one that does not fit.
  faces_past_end.data_bytes -= 1;
  DdsTestImage huge_pitch = DdsTestImage::dxt1(4096, 4096, 1);
  huge_pitch.flags = 0;
  // Added to the 128 header bytes in 32 bits, this would wrap round to 127 and seem to fit, so
  // such sums need more than 32 bits.
  huge_pitch.pitch_or_linear_size = 0xFFFFFFFF;
  huge_pitch.data_bytes = 64;
  DdsTestImage endless_chain = DdsTestImage::dxt1(1, 1, 1, true);
  // Each of these 1x1 levels would still take one 8-byte block, so the claimed chain is far longer
  // than the data.
  endless_chain.mip_count = 0xFFFFFFFF;
  DdsTestImage thirty_three_levels = DdsTestImage::dxt1(1, 1, 1, true);
  // Halving a 32-bit side gives at most 32 levels down to 1, so 33 is the first count that no
  // image can have. Six faces of 33 * 8 bytes are 1584, which fits in the 4096 given, so the count
  // itself has to cause the refusal.
  thirty_three_levels.mip_count = 33;
  thirty_three_levels.data_bytes = 4096;

  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t size_cut;  // bytes of the image left out of the size given
  };
  const std::vector<uint8_t> good = bytes_of(DdsTestImage::dxt1(16, 16, 1));
  // The first two rows are one rule from two sides: 127 bytes are one short of a header, and the
  // 256-byte image is passed with a size of just 100.
  const Case cases[] = {
      {"no header", std::vector<uint8_t>(good.begin(), good.begin() + 127), 0},
      {"a header cut by the size given", good, static_cast<uint32_t>(good.size() - 100)},
      {"width 0", bytes_of(zero_width), 0},
      {"height 0", bytes_of(zero_height), 0},
      {"levels past the end", bytes_of(levels_past_end), 0},
      {"base past the end", bytes_of(base_past_end), 0},
      {"a cube face past the end", bytes_of(faces_past_end), 0},
      {"a pitch no block holds", bytes_of(huge_pitch), 0},
      {"four billion levels", bytes_of(endless_chain), 0},
      {"more levels than 32-bit sides have", bytes_of(thirty_three_levels), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSPTexture t = three_owned_frames();
    // RGB is chosen because an accepted image would turn it into BGR, so a format changed too
    // early would show. The call also empties frames 1 and 2.
    t->set_frame_data(TF_RGB, 1, owned_bytes(16, 0x99), 16, true, 0);
    uint8_t* before = t->get_mip_data(-1, 0);
    CSPTexture description = make_texture();
    // A copy from before the attempt, to compare with afterwards.
    description->copy_from(*t);

    MallocBlock b = malloc_block(c.image);
    // Ownership is offered with `true`, but a refused block is not taken. The caller must free it
    // after false and must not after true.
    EXPECT_FALSE(t->set_frame(b.block, b.size - c.size_cut, 0, 0, true));
    // Looking also empties the logger, so the next case cannot pass on this case's message.
    EXPECT_TRUE(logged(logger, "DDS image for frame 0 refused"));
    EXPECT_EQ(t->get_format(), TF_RGB);
    EXPECT_EQ(t->get_mip_data(-1, 0), before);
    EXPECT_EQ(t->get_frame_block(0), nullptr);
    EXPECT_TRUE(t->compare(*description));
    // Not taken: the caller still owns the block.
    std::free(b.block);
  }
}

TEST(TextureDds, MissingFrameOrBlockTakesNothing) {
  RecordingLogger logger;
  std::vector<uint8_t> image = DdsTestImage::dxt1(16, 16, 1).bytes();
  CSPTexture t = make_texture();
  // set_frame needs a frame that exists and does not add one. The bytes belong to a vector, so
  // taking ownership before the refusal would end in a wrong free.
  EXPECT_FALSE(t->set_frame(image.data(), static_cast<uint32_t>(image.size()), 0, 1, true));
  EXPECT_EQ(t->get_frame_count(), 1u);
  // The size of 1000 is large enough for a header, so the null block itself has to be noticed
  // before anything is read.
  EXPECT_FALSE(t->set_frame(nullptr, 1000, 0, 0, true));
  EXPECT_TRUE(logged(logger, "refused: no block"));
}

TEST(TextureDds, AppendedDdsFramesGetTheirOwnBlock) {
  const std::vector<uint8_t> image = DdsTestImage::dxt1(32, 32, 4).bytes();
  auto made = [&] {
    CSPTexture t = make_texture();
    // append_frames compares sizes and formats, so both textures are given the same ones.
    t->set_size(32, 32);
    t->set_frame_data(TF_DXT1, 1, nullptr, 0, false);
    MallocBlock b = malloc_block(image);
    EXPECT_TRUE(t->set_frame(b.block, b.size, 0, 0, true));
    return t;
  };
  CSPTexture a = made();
  CSPTexture b = made();
  a->append_frames(*b);
  ASSERT_EQ(a->get_frame_count(), 2u);
  EXPECT_NE(a->get_frame_block(1), b->get_frame_block(0));
  EXPECT_TRUE(a->get_frames()[1].owns_data);
  EXPECT_EQ(level_sizes(*a, 1), level_sizes(*b, 0));
  // The 32x32 base takes 8 * 8 * 8 = 512 bytes.
  EXPECT_EQ(std::memcmp(a->get_mip_data(-1, 1), b->get_mip_data(-1, 0), 512), 0);
  b.reset();
  // The first pixel byte is still there after `b` is gone, so the appended frame does not point
  // into the block of `b`.
  EXPECT_EQ(a->get_mip_data(-1, 1)[0], image[128]);

  // After upload the pixels go: the blocks are freed once.
  EXPECT_TRUE(a->free_data());
  // The levels were pointers into the blocks that free_data has just released, so this must drop
  // them without reading or freeing them.
  EXPECT_TRUE(a->free_mip_data());
  EXPECT_EQ(a->get_frame_block(1), nullptr);
  EXPECT_EQ(a->get_mip_count(1), 0u);
}
