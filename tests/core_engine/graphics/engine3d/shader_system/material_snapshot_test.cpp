/*
 * Captures in-memory materials into one block of bytes, loads such blocks back and applies them to
 * other materials, checking layout, values and warnings. kMixedBlock is the shared reference: the
 * capture test must produce it exactly, and the refusal test damages copies of it. Data goes from
 * a material through capture to raw bytes, through load into a second snapshot, and through
 * update_from into a material, matched by parameter name. A change of layout means changing the
 * table and the offsets patched into it together.
 */
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/recording_logger.h"

namespace {

// Returns the base handle whatever T is, so parameters of different kinds fit into one initializer
// list.
template <typename T, typename... A>
CountedPtr<MaterialParameter> param(A&&... a) {
  return CountedPtr<MaterialParameter>::adopt(new T(std::forward<A>(a)...));
}

// int, float, block, byte, texture, vector, float.
CountedPtr<MemoryMaterial> mixed_material(float f1, float f2, Vector4D v, int32_t i, uint8_t b,
                                          int32_t t) {
  // Capture groups entries by kind, so positions here aren't entry indices: "f1" and "f2" stand at
  // 1 and 6 but become entries 0 and 1, while the block at 2 becomes entry 6.
  return MemoryMaterial::make(
      "m", {param<MemoryIntParameter>("i", i), param<MemoryFloatParameter>("f1", f1),
            param<MemoryBlockParameter>("mat"), param<MemoryByteParameter>("b", b),
            param<MemoryTextureParameter>("t", t), param<MemoryVectorParameter>("v", v),
            param<MemoryFloatParameter>("f2", f2)});
}

std::vector<uint8_t> bytes_of(const MaterialSnapshot& s) {
  return std::vector<uint8_t>(s.get_data(), s.get_data() + s.get_size());
}

// V is where the values begin: 22 bytes of header and shader name, 7 kinds, 28 bytes of name
// offsets, 14 of names and 4 reserved for "mat" make 75. The values add 36, so the block has 111
// bytes. The header counts bytes before ints, but the entries and values put the int first.
const std::vector<uint8_t> kMixedBlock = {
    // V = 75, N = 7, float 2, vector 1, byte 1, int 1, texture 1, L = 1, "m".
    75, 0, 0, 0, 7, 0, 2, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 'm', 0,
    // Kinds: float, float, vector, int, byte, texture, the block's zero.
    0, 0, 1, 4, 3, 5, 0,
    // Name offsets.
    57, 0, 0, 0, 60, 0, 0, 0, 63, 0, 0, 0, 65, 0, 0, 0, 67, 0, 0, 0, 69, 0, 0, 0, 0, 0, 0, 0,
    // Names, then the block's unwritten four bytes.
    'f', '1', 0, 'f', '2', 0, 'v', 0, 'i', 0, 'b', 0, 't', 0, 0, 0, 0, 0,
    // 1.5f, 2.5f, (1, 2, 3, 4), 7, 200, 42.
    0, 0, 0xC0, 0x3F, 0, 0, 0x20, 0x40, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0,
    0x80, 0x40, 7, 0, 0, 0, 200, 0, 0, 0, 42, 0, 0, 0};

TEST(MaterialSnapshot, CaptureWritesTheBlockByteForByte) {
  auto material = mixed_material(1.5f, 2.5f, {1, 2, 3, 4}, 7, 200, 42);
  MaterialSnapshot s;
  ASSERT_TRUE(s.capture(*material));
  EXPECT_EQ(bytes_of(s), kMixedBlock);
  EXPECT_EQ(s.get_entry_count(), 7u);
  EXPECT_STREQ(s.get_shader_name(), "m");
  EXPECT_STREQ(s.get_entry_name(2), "v");
  EXPECT_EQ(s.get_entry_kind(3), PARAM_INT);
  EXPECT_EQ(s.get_entry_value(6), nullptr);

  // Capturing into the same snapshot again has to replace the earlier 111 bytes. With no entries
  // the value offset equals the whole size, 20 + 2 = 22.
  auto empty = MemoryMaterial::make("m", {});
  ASSERT_TRUE(s.capture(*empty));
  EXPECT_EQ(bytes_of(s), (std::vector<uint8_t>{22, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                               0,  0, 0, 0, 0, 1, 0, 0, 0, 'm', 0}));
  s.clear();
  EXPECT_EQ(s.get_size(), 0u);
  EXPECT_EQ(s.get_entry_count(), 0u);
}

TEST(MaterialSnapshot, NullHandleCountsLikeABlock) {
  auto material = MemoryMaterial::make(
      "m", {param<MemoryFloatParameter>("f", 1.0f), CountedPtr<MaterialParameter>()});
  MaterialSnapshot s;
  ASSERT_TRUE(s.capture(*material));
  // 21 + 1 + 5 * 2 + ("f" + 1) + (empty + 1) = 35, then one float.
  EXPECT_EQ(s.get_header().value_offset, 35u);
  EXPECT_EQ(s.get_header().entry_count, 2u);
  EXPECT_EQ(s.get_size(), 39u);
  EXPECT_EQ(s.get_entry_value(1), nullptr);
}

TEST(MaterialSnapshot, RoundTripRestoresValuesButBytes) {
  auto source = mixed_material(1.5f, 2.5f, {1, 2, 3, 4}, 7, 200, 42);
  MaterialSnapshot captured;
  ASSERT_TRUE(captured.capture(*source));
  auto loaded = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  ASSERT_TRUE(loaded->load(captured.get_size(), captured.get_data()));

  // The byte starts at 9, neither zero nor the captured 200, so finding 9 afterwards shows that
  // update_from skips byte entries.
  auto target = mixed_material(0, 0, {0, 0, 0, 0}, 0, 9, 0);
  target->update_from(loaded);
  const auto& p = target->parameters;
  EXPECT_EQ(static_cast<MemoryIntParameter*>(p[0].get())->value, 7);
  EXPECT_EQ(static_cast<MemoryFloatParameter*>(p[1].get())->value, 1.5f);
  EXPECT_EQ(static_cast<MemoryByteParameter*>(p[3].get())->value, 9);
  EXPECT_EQ(static_cast<MemoryTextureParameter*>(p[4].get())->resource_id, 42);
  const Vector4D v = static_cast<MemoryVectorParameter*>(p[5].get())->value;
  EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.w}), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(static_cast<MemoryFloatParameter*>(p[6].get())->value, 2.5f);

  // An empty-material block loads and changes nothing.
  MaterialSnapshot empty_capture;
  ASSERT_TRUE(empty_capture.capture(*MemoryMaterial::make("m", {})));
  auto empty = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  ASSERT_TRUE(empty->load(empty_capture.get_size(), empty_capture.get_data()));
  target->update_from(empty);
  EXPECT_EQ(static_cast<MemoryIntParameter*>(p[0].get())->value, 7);
}

TEST(MaterialSnapshot, OtherKindsWarnOncePerEntry) {
  RecordingLogger logger;
  auto source = mixed_material(1.5f, 2.5f, {1, 2, 3, 4}, 7, 200, 42);
  auto snapshot = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  ASSERT_TRUE(snapshot->capture(*source));

  // Same names, other kinds; "f2" is unknown here.
  auto other = MemoryMaterial::make(
      "other", {param<MemoryIntParameter>("f1", 3), param<MemoryFloatParameter>("v", 4.0f),
                param<MemoryFloatParameter>("i", 5.0f), param<MemoryFloatParameter>("b", 6.0f),
                param<MemoryFloatParameter>("t", 7.0f)});
  // "b" meets a float here too, but byte entries are skipped without a warning, and so is the
  // unknown "f2". That leaves four messages.
  other->update_from(snapshot);
  std::vector<std::string> messages;
  for (const auto& call : logger.take()) {
    EXPECT_EQ(call.module, "IMaterial::update_from");
    EXPECT_EQ(call.level, Logger::WARNING);
    messages.push_back(call.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Null pointer when casting to float (f1)",
                                                "Null pointer when setting vector value (v)",
                                                "Null pointer when casting to integer (i)",
                                                "Null pointer when setting resource ID (t)"}));
  EXPECT_EQ(static_cast<MemoryIntParameter*>(other->parameters[0].get())->value, 3);
  EXPECT_EQ(static_cast<MemoryFloatParameter*>(other->parameters[3].get())->value, 6.0f);
}

// Copies with memcpy because offsets such as 29 aren't aligned for a 32-bit write. The caller must
// keep at + 4 within the vector; 107 is the last valid offset in the 111-byte block.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  std::memcpy(b.data() + at, &v, 4);
}

TEST(MaterialSnapshot, LoadRefusesMalformedBlocks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto with = [](auto change) {
    std::vector<uint8_t> b = kMixedBlock;
    change(b);
    return b;
  };
  // The name length 0xFFFFFFF0 plus 21 would wrap to 5 in 32 bits, so such a sum can't serve as
  // the bounds check. A value offset of 100 puts the end of the 36 value bytes at 136, past 111.
  // Bytes 22 and 27 are the kinds of "f1" and "t".
  const Case cases[] = {
      {"value offset 0", with([](auto& b) { put32(b, 0, 0); })},
      {"under 21 bytes", std::vector<uint8_t>(kMixedBlock.begin(), kMixedBlock.begin() + 20)},
      {"shader name past the end", with([](auto& b) { put32(b, 16, 0xFFFFFFF0u); })},
      {"entry tables past the end", with([](auto& b) {
         // Makes the entry count 0xEA60, or 60000, whose tables would need 300000 bytes at five
         // per entry.
         b[4] = 0x60;
         b[5] = 0xEA;
       })},
      {"name offset past the end", with([](auto& b) { put32(b, 29, 500); })},
      {"name without its zero byte", with([](auto& b) {
         // Points the first name at the last four bytes and fills them with non-zero values, so no
         // terminator is left before the end of the block.
         put32(b, 29, 107);
         put32(b, 107, 0x01010101u);
       })},
      {"counts above the entry count", with([](auto& b) { b[4] = 3; })},
      {"values past the end", with([](auto& b) { put32(b, 0, 100); })},
      {"shader name without its zero byte", with([](auto& b) { b[21] = 'x'; })},
      {"vector kind among the floats", with([](auto& b) { b[22] = 1; })},
      {"vector kind among the textures", with([](auto& b) { b[27] = 1; })},
  };
  // The undamaged block has to load, otherwise the refusals below would say nothing about the
  // individual changes.
  MaterialSnapshot good;
  EXPECT_TRUE(good.load(kMixedBlock.size(), kMixedBlock.data()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialSnapshot s;
    EXPECT_FALSE(s.load(c.bytes.size(), c.bytes.data()));
  }
}

}  // namespace
