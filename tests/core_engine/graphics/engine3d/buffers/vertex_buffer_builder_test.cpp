/*
 * Builds vertex and index buffers from small handmade streams, reads them back and compares the
 * bytes. Helper functions turn literal values into stream accessors and pick typed values out of
 * the result, so an expectation is written as vertex times stride plus field offset. The fixture
 * puts global variables and a recording renderer in place before each test and drops them in
 * reverse order. Its build() method is the shared path for the format, colour, skin and tangent
 * tests, while the update test starts from a finished buffer and checks which fields are
 * rewritten, cleared or kept.
 */
#include "core_engine/graphics/engine3d/buffers/vertex_buffer_builder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/buffers/element_array.h"
#include "core_engine/graphics/engine3d/mesh/vertex_stream_flags.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

class QuietGlobalVars : public GlobalVars {
 public:
  // Reports success without writing, so a test run leaves no settings behind.
  bool save(const std::string&) override { return true; }
};

// S can't be deduced from `values`, because value_type is a nested name, so callers have to spell
// out the stream type. The values become the elements in order, and the list may be shorter than
// the vertex count, which several tests rely on.
template <typename S>
PolyArrayAccessor<S> stream_of(uint32_t flag, const std::vector<typename S::value_type>& values) {
  auto s = CountedPtr<S>::adopt(new S());
  for (const auto& v : values) s->push_back(v);
  return PolyArrayAccessor<S>(nullptr, flag, s);
}

PolyArrayAccessor<Vector3Stream> vectors(uint32_t flag, size_t n, Vector3D v) {
  return stream_of<Vector3Stream>(flag, std::vector<Vector3D>(n, v));
}

// Point i is (i, 2i, 3i), so each component tells which vertex and axis it came from: vertex 1 has
// y = 2.
std::vector<Vector3D> points(size_t n) {
  std::vector<Vector3D> out;
  for (size_t i = 0; i < n; ++i) out.emplace_back(float(i), float(2 * i), float(3 * i));
  return out;
}

// Copies the bytes out because a field in a byte vector can't be read portably through a cast
// pointer. There is no bounds check: offset + sizeof(T) must stay within `bytes`, which is why
// tests assert the size first.
template <typename T>
T read(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::array<float, 4> read4(const std::vector<uint8_t>& bytes, size_t offset) {
  return read<std::array<float, 4>>(bytes, offset);
}

std::vector<uint8_t> bytes_of(VertexBuffer& buffer) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data = buffer.read_back(size);
  return std::vector<uint8_t>(data.get(), data.get() + size);
}

class VertexBufferBuilderTest : public ::testing::Test {
 protected:
  // The globals come before the renderer and outlive it in TearDown. The downcast relies on the
  // factory installed just before create_renderer. A failed assertion here makes gtest skip the
  // test body, so tests may use `renderer` unchecked.
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
  }
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }

  // Builds and reads back; the format and stride must be `format`'s.
  std::vector<uint8_t> build(const VertexStreamSet& s, uint32_t format, uint32_t expected_format) {
    CountedPtr<VertexBuffer> vb = builder.create_vertex_buffer(s, false, format, nullptr, 0);
    EXPECT_TRUE(vb);
    // EXPECT_TRUE doesn't stop the function, and ASSERT_TRUE can't be used where a value is
    // returned, so the null case leaves by hand before the dereference.
    if (!vb) return {};
    const StreamInfo desc = vb->get_desc();
    EXPECT_EQ(desc.kind, expected_format);
    // Formats 1 and 2 take 32 bytes per vertex, 4 and 5 take 64.
    EXPECT_EQ(desc.element_size, expected_format >= 4 ? 64u : 32u);
    EXPECT_EQ(desc.vertex_count, s.positions->size());
    return bytes_of(*vb);
  }

  RecordingLogger logger;
  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  VertexBufferBuilder builder;
};

}  // namespace

TEST_F(VertexBufferBuilderTest, AutomaticFormatFollowsTheStreamsPresent) {
  struct Case {
    const char* name;
    bool normals, colors, uv0, uv1, skin, aux;
    uint32_t format;
  };
  // Read together, the rows give an order of precedence: skin gives 5 whatever else is present.
  // Without skin, the A stream gives 4 even when normals are missing, and so do normals joined by
  // colours or a second texture set. Normals with only set 0 give 2. Colours and set 0 without
  // normals stay at 1.
  const Case cases[] = {
      {"positions", false, false, false, false, false, false, 1},
      {"colours", false, true, true, false, false, false, 1},
      {"A without normals", false, false, false, false, false, true, 4},
      {"normals and set 0", true, false, true, false, false, false, 2},
      {"normals and colours", true, true, true, false, false, false, 4},
      {"normals and set 1", true, false, true, true, false, false, 4},
      {"normals and A", true, false, false, false, false, true, 4},
      {"skin alone", false, false, false, false, true, false, 5},
      {"skin with everything", true, true, true, true, true, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexStreamSet s;
    s.positions = stream_of<Vector3Stream>(STREAM_POSITION, points(2));
    if (c.normals) s.normals = vectors(STREAM_NORMAL, 2, {0, 0, 1});
    if (c.aux) s.aux_a = vectors(STREAM_AUX0, 2, {1, 0, 0});
    // One colour for two vertices: a stream counts as present for the choice of format even when
    // it is shorter than the positions.
    if (c.colors) s.colors = stream_of<ColorStream>(STREAM_COLOR0, {RGBA_Color(1, 2, 3, 4)});
    if (c.uv0) s.texcoords0 = stream_of<TexCoordStream>(STREAM_TEXCOORD0, {{1, 2}, {3, 4}});
    if (c.uv1) s.texcoords1 = stream_of<TexCoordStream>(STREAM_TEXCOORD0 << 1, {{5, 6}});
    if (c.skin) s.skin = stream_of<SkinWeightStream>(STREAM_SKIN, {SkinWeights{}});
    EXPECT_EQ(VertexBufferBuilder::get_vertex_format(s), c.format);
    // Format 0 leaves the choice to the builder, which must agree with get_vertex_format.
    build(s, 0, c.format);
  }
}

// The 32-byte vertex has its position at 0, colour at 12, texture coordinates at 16 and eight zero
// bytes at 24. Three positions meet two colours and one coordinate pair, so vertices 1 and 2 show
// what fills the gaps.
TEST_F(VertexBufferBuilderTest, FormatOneExchangesColourBytesAndFillsShortStreams) {
  VertexStreamSet s;
  s.positions = stream_of<Vector3Stream>(STREAM_POSITION, points(3));
  s.colors = stream_of<ColorStream>(STREAM_COLOR0,
                                    {RGBA_Color(0x11, 0x22, 0x33, 0x44), RGBA_Color(255, 0, 0)});
  s.texcoords0 = stream_of<TexCoordStream>(STREAM_TEXCOORD0, {{0.25f, 0.75f}});
  const std::vector<uint8_t> b = build(s, 0, 1);
  ASSERT_EQ(b.size(), 3u * 32);
  EXPECT_EQ(read<float>(b, 32 + 4), 2.0f);
  // Red and blue change places while green and alpha stay: 11 22 33 44 is stored as 33 22 11 44.
  const uint8_t first[4] = {0x33, 0x22, 0x11, 0x44};
  EXPECT_EQ(std::memcmp(b.data() + 12, first, 4), 0);
  const uint8_t red[4] = {0x00, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(b.data() + 32 + 12, red, 4), 0);
  // Vertex 2 has no colour and gets opaque white, whereas missing texture coordinates become zero.
  EXPECT_EQ(read<uint32_t>(b, 64 + 12), 0xFFFFFFFFu);
  EXPECT_EQ(read<float>(b, 16), 0.25f);
  EXPECT_EQ(read<float>(b, 20), 0.75f);
  EXPECT_EQ(read<float>(b, 32 + 16), 0.0f);
  EXPECT_EQ(read<float>(b, 32 + 20), 0.0f);
  for (size_t v = 0; v < 3; ++v) EXPECT_EQ(read<uint64_t>(b, v * 32 + 24), 0u);
}

TEST_F(VertexBufferBuilderTest, SkinFieldsFollowTheRecordsCount) {
  struct Case {
    const char* name;
    SkinWeights record;
    std::array<uint8_t, 4> bones;
    std::array<float, 4> weights;
  };
  // A record's count decides how many bones and weights are written; the rest are zero, and the
  // weights aren't rescaled, so count 2 keeps 0.5 and 0.25. A record holds only three weights, and
  // the fourth expected one equals what they leave of 1: 1 - (0.5 + 0.25 + 0.125) = 0.125. Count 9
  // gives the same result as 4. Bone indices are stored as one byte, so 300 (0x12C) becomes 0x2C.
  const Case cases[] = {
      {"count 2", {{7, 8, 9, 10}, {0.5f, 0.25f, 0.125f}, 2}, {7, 8, 0, 0}, {0.5f, 0.25f, 0, 0}},
      {"count 4",
       {{1, 2, 3, 4}, {0.5f, 0.25f, 0.125f}, 4},
       {1, 2, 3, 4},
       {0.5f, 0.25f, 0.125f, 0.125f}},
      {"bone 300", {{300, 0, 0, 0}, {1, 0, 0}, 1}, {0x2C, 0, 0, 0}, {1, 0, 0, 0}},
      {"count 9",
       {{5, 6, 7, 8}, {0.5f, 0.25f, 0.125f}, 9},
       {5, 6, 7, 8},
       {0.5f, 0.25f, 0.125f, 0.125f}},
      {"count 0", {{5, 6, 7, 8}, {0.5f, 0.25f, 0.125f}, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexStreamSet s;
    s.positions = stream_of<Vector3Stream>(STREAM_POSITION, points(2));
    // Two vertices share one skin record and one body part, so vertex 1 must come out zero from
    // offset 40 to its end.
    s.skin = stream_of<SkinWeightStream>(STREAM_SKIN, {c.record});
    const std::vector<float> parts = {3.0f};
    s.body_parts = &parts;
    const std::vector<uint8_t> b = build(s, 0, 5);
    ASSERT_EQ(b.size(), 2u * 64);
    EXPECT_EQ(read<float>(b, 40), 3.0f);
    EXPECT_EQ((read<std::array<uint8_t, 4>>(b, 44)), c.bones);
    EXPECT_EQ(read4(b, 48), c.weights);
    // Past the records: nothing.
    for (size_t at = 64 + 40; at < 128; ++at) EXPECT_EQ(b[at], 0) << at;
  }
}

TEST_F(VertexBufferBuilderTest, TangentFramesOfAnIndexedQuad) {
  struct Case {
    const char* name;
    std::vector<Vector3D> positions;
    std::vector<Vector2D> uv;
    std::vector<uint16_t> indices;
    std::vector<std::array<float, 4>> tangents;
  };
  // Texture coordinates equal x and y here, so the second coordinate grows along +Y, the direction
  // expected in `up`. `none` is the result for a vertex that no usable triangle touches: a zero
  // direction, still with w = 1.
  const std::vector<Vector3D> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<Vector2D> quad_uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::array<float, 4> up = {0, 1, 0, 1.0f};
  const std::array<float, 4> none = {0, 0, 0, 1.0f};
  // The second row's texture edges are (1,1) and (2,2), whose determinant 1*2 - 1*2 is 0. In the
  // third, index 7 drops only triangle 0,2,7, so vertex 3, used nowhere else, stays at `none`
  // while the others keep the first triangle's result. In the last, vertex 3 has a position but no
  // texture coordinate, which drops the sole triangle.
  const Case cases[] = {
      {"quad", quad, quad_uv, {0, 1, 2, 0, 2, 3}, {up, up, up, up}},
      {"zero determinant",
       quad,
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
       {0, 1, 2},
       {none, none, none, none}},
      {"index past the vertices", quad, quad_uv, {0, 1, 2, 0, 2, 7}, {up, up, up, none}},
      {"index past the texture set",
       quad,
       {{0, 0}, {1, 0}, {1, 1}},
       {0, 2, 3},
       {none, none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexStreamSet s;
    s.positions = stream_of<Vector3Stream>(STREAM_POSITION, c.positions);
    s.normals = vectors(STREAM_NORMAL, c.positions.size(), {0, 0, 1});
    s.texcoords0 = stream_of<TexCoordStream>(STREAM_TEXCOORD0, c.uv);
    s.indices = stream_of<IndexStream>(STREAM_INDEX, c.indices);
    // Format 4 is asked for by number because normals with set 0 alone would be given format 2, as
    // the automatic choice shows.
    const std::vector<uint8_t> b = build(s, 4, 4);
    ASSERT_EQ(b.size(), c.positions.size() * 64);
    for (size_t v = 0; v < c.positions.size(); ++v) {
      const std::array<float, 4> t = read4(b, v * 64 + 44);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(t[k], c.tangents[v][k], 1e-5) << v << "," << k;
      EXPECT_EQ(read<uint32_t>(b, v * 64 + 60), 0u);
      EXPECT_EQ(read<float>(b, v * 64 + 20), 1.0f);  // normal z
    }
  }
}

TEST_F(VertexBufferBuilderTest, InterleavedBytesAreHandedBackAndIndicesBuilt) {
  VertexStreamSet s;
  s.positions = stream_of<Vector3Stream>(STREAM_POSITION, points(2));
  std::unique_ptr<uint8_t[]> kept;
  CountedPtr<VertexBuffer> vb = builder.create_vertex_buffer(s, true, 0, &kept, 0);
  ASSERT_TRUE(vb);
  EXPECT_TRUE(vb->get_desc().is_dynamic());
  ASSERT_TRUE(kept);
  // Positions alone give format 1, so two vertices fill exactly 64 bytes.
  EXPECT_EQ(std::memcmp(kept.get(), bytes_of(*vb).data(), 64), 0);

  const auto indices = stream_of<IndexStream>(STREAM_INDEX, {0, 1, 1});
  CountedPtr<IndexBuffer> ib = builder.create_index_buffer(indices.get());
  ASSERT_TRUE(ib);
  // Three indices of two bytes each, hence the six bytes read back below.
  EXPECT_EQ(ib->get_descriptor(), (IndexBufferDesc{0, 3, 2}));
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> back = ib->read_back(size);
  ASSERT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(back.get(), indices->data(), 6), 0);
  const auto empty = stream_of<IndexStream>(STREAM_INDEX, {});
  EXPECT_FALSE(builder.create_index_buffer(empty.get()));
  // A format without a layout builds nothing.
  EXPECT_FALSE(builder.create_vertex_buffer(s, false, 7, nullptr, 0));
}

TEST_F(VertexBufferBuilderTest, UpdateRewritesInPlaceAndRefusesOtherCountsAndFormatZero) {
  VertexStreamSet s;
  s.positions = stream_of<Vector3Stream>(STREAM_POSITION, points(2));
  s.normals = vectors(STREAM_NORMAL, 2, {0, 1, 0});
  const SkinWeights two = {{1, 2, 0, 0}, {0.75f, 0, 0}, 2};
  s.skin = stream_of<SkinWeightStream>(STREAM_SKIN, {two, two});
  const std::vector<float> parts = {5.0f, 5.0f};
  s.body_parts = &parts;
  CountedPtr<VertexBuffer> vb = builder.create_vertex_buffer(s, true, 0, nullptr, 0);
  ASSERT_TRUE(vb);
  // Drops whatever was logged during creation, so the later check for an empty log covers the
  // update alone.
  logger.take();

  // Carries no normals or body parts, and one skin record for two vertices. The absent streams
  // must leave their fields as they were, but a skin stream that is present rewrites both
  // vertices, clearing the one it has no record for.
  VertexStreamSet moved;
  moved.positions = vectors(STREAM_POSITION, 2, {9, 8, 7});
  moved.skin = stream_of<SkinWeightStream>(STREAM_SKIN, {{{3, 0, 0, 0}, {1, 0, 0}, 1}});
  ASSERT_TRUE(builder.update_vertex_buffer(*vb, moved));
  std::vector<uint8_t> b = bytes_of(*vb);
  for (size_t v = 0; v < 2; ++v) {
    EXPECT_EQ(read<float>(b, v * 64), 9.0f);
    EXPECT_EQ(read<float>(b, v * 64 + 8), 7.0f);
    EXPECT_EQ(read<float>(b, v * 64 + 40), 5.0f);  // body part kept
    EXPECT_EQ(read<float>(b, v * 64 + 16), 1.0f);  // normal kept, none given
  }
  EXPECT_EQ(b[44], 3);
  EXPECT_EQ(b[45], 0);  // the old second bone cleared
  EXPECT_EQ(read<float>(b, 52), 0.0f);
  EXPECT_EQ(read<uint32_t>(b, 64 + 44), 0u);  // no record: cleared
  EXPECT_TRUE(logger.take().empty());

  struct Refusal {
    const char* name;
    uint32_t buffer_count, buffer_kind;
    const char* message;
  };
  // `moved` has two positions, so the first row fails on its count of 3; the second matches the
  // count and fails on the kind alone.
  const Refusal refusals[] = {
      {"count", 3, 5, "vertex buffer count != polyarray vertex count"},
      {"format 0", 2, 0, "vertex buffer format != polyarray vertex format"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    CountedPtr<VertexBuffer> other = renderer->create_vertex_buffer();
    StreamInfo info(5, r.buffer_count, 0);
    info.kind = r.buffer_kind;
    ASSERT_TRUE(other->init(info, nullptr, 0));
    EXPECT_FALSE(builder.update_vertex_buffer(*other, moved));
    const std::vector<uint8_t> untouched = bytes_of(*other);
    // The buffer was initialised without data and must still read as zeros, so a refusal has to
    // come before any write.
    EXPECT_EQ(untouched, std::vector<uint8_t>(untouched.size(), 0));
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, r.message);
    EXPECT_EQ(calls[0].module, "VertexBufferBuilder::update_vertex_buffer");
    EXPECT_EQ(calls[0].level, Logger::WARNING);
  }
}

TEST(ElementArrayTest, HoldsCountTimesSizeBytes) {
  auto array = CountedPtr<ElementArray>::adopt(new ElementArray(20, 7));
  EXPECT_EQ(array->get_element_size(), 20u);
  EXPECT_EQ(array->get_count(), 7u);
  EXPECT_EQ(array->get_byte_size(), 140u);
  std::memset(array->data(), 0xAB, 140);
  EXPECT_EQ(array->data()[139], 0xAB);
}
