/*
 * Runs vertex and index buffers against a live OpenGL context and compares what GL draws, reports
 * and stores with what was put in. The fixture builds a state cache over the detected
 * capabilities, make() creates buffers that talk to that cache, and the cache then takes the
 * buffers and draw range that can_render_primitives() judges. buffer_contents() reads a buffer
 * object with plain GL calls, so the stored bytes are checked independently of read_back(). Two
 * tests create or release a buffer on a second thread, where the window's context is not current.
 * Buffers get a pointer to their cache and must be released before it.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"

namespace {

// Format 1: position, colour bytes as B G R A, two texture coordinate pairs.
struct Vertex1 {
  float x, y, z;
  // Blue comes first, so {0x00, 0x00, 0xFF, 0xFF} is opaque red.
  uint8_t bgra[4];
  float t0[2], t1[2];
};
// 12 bytes of position, 4 of colour and 16 of texture coordinates. The buffers are given an
// element size of 32, so padding would shift every vertex after the first.
static_assert(sizeof(Vertex1) == 32);

// Format 2: position, normal, one texture coordinate pair.
struct Vertex2 {
  float x, y, z;
  float n[3];
  float t0[2];
};
// 12 + 12 + 8 bytes: the same stride as format 1, which lets make() use 32 for both.
static_assert(sizeof(Vertex2) == 32);

// Test bytes that change from one to the next, so that shifted data shows up. The sum wraps at
// 256: seed 250 gives 250, 1, 8. The sequence repeats every 256 bytes, which is 8 vertices, so
// blocks that must be told apart get different seeds.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class VertexBufferGLTest : public DetectedContextTest {
 protected:
  void SetUp() override {
    DetectedContextTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone; without this check the
    // lines below would go on with a context that was not set up.
    if (HasFatalFailure()) return;
    // Failing here also keeps the test body from running, so the tests can count on buffer
    // objects.
    ASSERT_TRUE(caps.vertex_buffer_object);
    cache.emplace(&caps);
    cache->reset();
  }
  void TearDown() override {
    // glGetError needs a current context, so it is asked while the window is still open. It
    // catches an error left behind by any GL call of the test that was not checked on the spot.
    if (window && window->is_open()) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // This is the reset of std::optional and destroys the cache; cache->reset() in SetUp calls the
    // cache's own method instead. It comes before the base TearDown, which cleans up what the
    // cache was built on.
    cache.reset();
    DetectedContextTest::TearDown();
  }

  // Creates a buffer of `count` vertices of 32 bytes; null `data` leaves the contents unset. A
  // failed init is reported with EXPECT_TRUE because the ASSERT macros can't be used in a function
  // that returns a value.
  CountedPtr<VertexBufferGL> make(uint32_t kind, uint32_t count, uint32_t usage, const void* data) {
    auto vb = CountedPtr<VertexBufferGL>::adopt(new VertexBufferGL(&caps, &*cache));
    StreamInfo info;
    info.element_size = 32;
    info.vertex_count = count;
    info.dynamic = usage;
    info.kind = kind;
    EXPECT_TRUE(vb->init(info, data, 0));
    return vb;
  }

  // Fetches the first `size` bytes of the buffer object. `size` must not exceed the size of the
  // object, or GL raises an error that TearDown reports. The bindings are made behind the cache's
  // back, so the array buffer binding is put to 0 afterwards.
  static std::vector<uint8_t> buffer_contents(GLuint name, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    gl::glBindBufferARB(GL_ARRAY_BUFFER, name);
    gl::glGetBufferSubDataARB(GL_ARRAY_BUFFER, 0, size, bytes.data());
    gl::glBindBufferARB(GL_ARRAY_BUFFER, 0);
    return bytes;
  }

  // Optional because it can't be built before the base SetUp has run and has to go before the base
  // TearDown.
  std::optional<StateCacheGL> cache;
};

}  // namespace

// Checks the byte order by its effect: the same bytes read as R G B A would give a blue pixel
// instead of a red one. The second half then switches to a format without colours and looks at the
// state left in GL.
TEST_F(VertexBufferGLTest, FormatOneColoursArriveAsBgraAndFormatTwoTurnsThemOff) {
  // One triangle over the whole viewport, red given as B G R A.
  const Vertex1 triangle[3] = {
      {-1, -1, 0, {0x00, 0x00, 0xFF, 0xFF}, {}, {}},
      {3, -1, 0, {0x00, 0x00, 0xFF, 0xFF}, {}, {}},
      {-1, 3, 0, {0x00, 0x00, 0xFF, 0xFF}, {}, {}},
  };
  // The corners at 3 put the long edge on the line x + y = 2, which touches the viewport corner
  // (1, 1), so a single triangle covers every pixel.
  CountedPtr<VertexBufferGL> vb = make(1, 3, 0, triangle);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  cache->set_vertex_buffer(vb.get(), 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  // The draw below is a raw GL call that would not be stopped by the cache, so the range has to be
  // accepted first.
  ASSERT_TRUE(cache->can_render_primitives(true));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  GlTestWindow::Pixel centre = window->read_pixel(32, 32);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);

  // Zeros are enough here, since nothing is drawn from this buffer.
  const Vertex2 lit[3] = {};
  CountedPtr<VertexBufferGL> normals = make(2, 3, 0, lit);
  cache->set_vertex_buffer(normals.get(), 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
  // GL leaves the current colour undefined after a draw with the colour array on, so the switch to
  // a format without colours has to set white again.
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(cache->is_constant_color_allowed());
  cache->bind_vertex_array(0);
}

// The order of the cases matters, because the array state carries over from one to the next on the
// same cache.
TEST_F(VertexBufferGLTest, DeclarationsOfEachFormatReachTheArrays) {
  // Without vertex array objects the declarations go to the default array
  // state.
  CapabilitiesGL no_vao = caps;
  // Changed in a copy, so the fixture's own capabilities stay as detected. The cache and the
  // buffers below get its address, so it is declared before them and outlives them.
  no_vao.vertex_array_object = false;
  StateCacheGL plain(&no_vao);
  plain.reset();
  struct Case {
    uint32_t kind;
    bool vertex, normal, color;
  };
  const Case cases[] = {
      {1, true, false, true},
      {2, true, true, false},
      {6, true, true, false},  // declares nothing: the arrays stay as format 2 left them
  };
  std::vector<CountedPtr<VertexBufferGL>> keep;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto vb = CountedPtr<VertexBufferGL>::adopt(new VertexBufferGL(&no_vao, &plain));
    StreamInfo info;
    info.element_size = 32;
    info.vertex_count = 4;
    info.kind = c.kind;
    ASSERT_TRUE(vb->init(info, nullptr, 0));
    plain.set_vertex_buffer(vb.get(), 0, 0);
    plain.set_draw_range(0, 0, 4, 0, 0);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), c.vertex);
    EXPECT_EQ(glIsEnabled(GL_NORMAL_ARRAY), c.normal);
    EXPECT_EQ(glIsEnabled(GL_COLOR_ARRAY), c.color);
    if (c.kind == 1) {
      // For a colour array in B G R A order, GL reports the constant GL_BGRA as the size instead
      // of 4.
      EXPECT_EQ(GlTestWindow::get_integer(GL_COLOR_ARRAY_SIZE), GL_BGRA);
    }
    if (c.kind == 2) {
      EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 1, 1, 1}));
    }
    // Format 6 leaves the arrays pointing into the format 2 buffer, so that buffer must not be
    // released between the cases.
    keep.push_back(vb);
  }
  // Released before the cache they talk to.
  plain.set_vertex_buffer(nullptr, 0, 0);
  // `keep` is declared after `plain`, so an early return from an ASSERT also destroys the buffers
  // before the cache.
  keep.clear();
}

// Follows a ring of 100 vertices past its end. append() reports in `at` the vertex where a block
// landed, and the expected bytes are built up by hand next to it.
TEST_F(VertexBufferGLTest, AppendWrapsAndTheBufferObjectHoldsTheBytes) {
  CountedPtr<VertexBufferGL> vb = make(1, 100, 1, nullptr);
  ASSERT_NE(vb->get_name(), 0u);
  std::vector<uint8_t> first = pattern(10 * 32, 1);
  std::vector<uint8_t> second = pattern(10 * 32, 99);
  uint32_t at = 0;
  // Move the ring to vertex 95.
  std::vector<uint8_t> filler = pattern(95 * 32, 50);
  ASSERT_TRUE(vb->append(filler.data(), 95, at));
  EXPECT_EQ(at, 0u);
  // 95 + 10 is past 100, so the block is not split: it starts over at vertex 0 as a whole, and the
  // next one follows at 10.
  ASSERT_TRUE(vb->append(first.data(), 10, at));
  EXPECT_EQ(at, 0u);
  ASSERT_TRUE(vb->append(second.data(), 10, at));
  EXPECT_EQ(at, 10u);

  // Vertices 95 to 99 were never written.
  constexpr uint32_t kWritten = 95 * 32;
  // Cuts a block to the 95 written vertices, 3040 bytes, since the bytes after them have no
  // defined value. A temporary vector passed through data() lives until the end of the calling
  // statement, long enough for the copy.
  auto prefix = [&](const uint8_t* bytes) { return std::vector<uint8_t>(bytes, bytes + kWritten); };
  std::vector<uint8_t> want = filler;
  // Vertices 0 to 9 now hold `first` and 10 to 19 hold `second`, which begins at byte 10 * 32 =
  // 320. The filler remains from vertex 20 on.
  std::memcpy(want.data(), first.data(), first.size());
  std::memcpy(want.data() + 320, second.data(), second.size());
  EXPECT_EQ(prefix(buffer_contents(vb->get_name(), 100 * 32).data()), want);

  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> back = vb->read_back(size);
  ASSERT_EQ(size, 100u * 32);
  EXPECT_EQ(prefix(back.get()), want);
  CountedPtr<VertexBuffer> copy = vb->clone();
  ASSERT_TRUE(copy);
  std::unique_ptr<uint8_t[]> copied = copy->read_back(size);
  EXPECT_EQ(prefix(copied.get()), want);
  EXPECT_EQ(copy->get_desc(), vb->get_desc());

  // A direct update reaches both the buffer object and the client copy.
  std::vector<uint8_t> change = pattern(32, 77);
  // The count comes before the first vertex: one vertex at 3, so bytes 96 to 127 change.
  ASSERT_TRUE(vb->update(change.data(), 1, 3));
  std::memcpy(want.data() + 3 * 32, change.data(), 32);
  back = vb->read_back(size);
  EXPECT_EQ(prefix(back.get()), want);
  EXPECT_EQ(prefix(buffer_contents(vb->get_name(), 100 * 32).data()), want);
}

// With no client copy to read from, read_back() has to fetch the bytes from GL. The update
// replaces vertex 2, bytes 64 to 95, and leaves its neighbours alone.
TEST_F(VertexBufferGLTest, StaticBufferUpdatesAndReadsBackThroughOpenGL) {
  std::vector<uint8_t> data = pattern(4 * 32, 3);
  CountedPtr<VertexBufferGL> vb = make(2, 4, 0, data.data());
  EXPECT_FALSE(vb->has_client_copy());
  std::vector<uint8_t> change = pattern(32, 200);
  ASSERT_TRUE(vb->update(change.data(), 1, 2));
  std::memcpy(data.data() + 64, change.data(), 32);
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> back = vb->read_back(size);
  EXPECT_EQ(std::vector<uint8_t>(back.get(), back.get() + size), data);
  EXPECT_EQ(buffer_contents(vb->get_name(), size), data);
}

TEST_F(VertexBufferGLTest, OneVertexArrayObjectPerVertexOffset) {
  if (!caps.vertex_array_object) GTEST_SKIP() << "no vertex array objects";
  CountedPtr<VertexBufferGL> vb = make(1, 16, 0, nullptr);
  vb->bind(0, 0);
  // The same offset again must reuse the object made by the first call.
  vb->bind(0, 0);
  EXPECT_EQ(vb->get_vertex_array_count(), 1u);
  // A vertex array object records where its arrays start, so another first vertex needs another
  // object.
  vb->bind(4, 0);
  EXPECT_EQ(vb->get_vertex_array_count(), 2u);
  cache->bind_vertex_array(0);
}

// Sets ranges around the limits and expects either a silent yes or a refusal with one warning. A
// range may end exactly at the buffer's size: 95 + 5 fits 100 vertices, 95 + 10 does not.
TEST_F(VertexBufferGLTest, DrawRangesThatDoNotFitAreRefused) {
  CountedPtr<VertexBufferGL> vb = make(1, 100, 0, nullptr);
  auto ib = CountedPtr<IndexBufferGL>::adopt(new IndexBufferGL(&caps, &*cache));
  IndexBufferDesc desc;
  desc.index_count = 30;
  ASSERT_TRUE(ib->init(desc, nullptr));
  cache->set_vertex_buffer(vb.get(), 0, 0);
  cache->set_index_buffer(ib.get());
  const char* kVertexMessage =
      "buffers.m_nBaseVertexIndex + buffers.m_nNumVertices > vb->get_desc().get_vertex_count()";
  const char* kIndexMessage =
      "buffers.m_nStartIndex + buffers.m_nNumIndices > ib->get_descriptor().get_index_count()";
  struct Case {
    uint32_t base, vertices, start_index, indices;
    const char* refusal;  // null: accepted
  };
  // Indices work the same way: 20 + 10 fits the 30 indices, 20 + 11 does not. 0xFFFFFFF0 + 0x20
  // would come out as 16 in 32 bits and look as if it fitted, yet it must be refused.
  const Case cases[] = {
      {95, 10, 0, 0, kVertexMessage},
      {95, 5, 0, 0, nullptr},
      {0xFFFFFFF0u, 0x20, 0, 0, kVertexMessage},  // the sum wraps in 32 bits
      {0, 100, 20, 10, nullptr},
      {0, 100, 20, 11, kIndexMessage},
      {0, 100, 0xFFFFFFF0u, 0x20, kIndexMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    SCOPED_TRACE(c.start_index);
    cache->set_draw_range(c.base, 0, c.vertices, c.start_index, c.indices);
    // Discards earlier messages, so that the count below belongs to this one check.
    logger.take();
    EXPECT_EQ(cache->can_render_primitives(true), c.refusal == nullptr);
    std::vector<RecordingLogger::Call> calls = logger.take();
    if (c.refusal == nullptr) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].message, c.refusal);
      EXPECT_EQ(calls[0].module, "StateCacheGL::can_render_primitives");
      EXPECT_EQ(calls[0].level, Logger::WARNING);
    }
  }
  // A stream's own first vertex (a chunk's offset into a shared buffer)
  // counts with the draw's base; the second stream is checked from its own.
  CountedPtr<VertexBufferGL> second = make(1, 20, 0, nullptr);
  const char* kSecondMessage = "second stream range outside its vertex buffer";
  struct OffsetCase {
    uint32_t first_offset, second_offset, base, vertices;
    const char* refusal;
  };
  // For the first stream, offset, base and count are added and held against 100: 90 + 0 + 10 fits,
  // 90 + 5 + 10 does not. For the second they are held against its own 20: 10 + 0 + 10 fits, 5 + 6
  // + 10 = 21 does not. In the rows that the second stream refuses, the first one fits.
  const OffsetCase offset_cases[] = {
      {90, 0, 0, 10, nullptr},        {91, 0, 0, 10, kVertexMessage},
      {90, 0, 5, 10, kVertexMessage}, {0xFFFFFFF0u, 0, 0, 0x20, kVertexMessage},
      {0, 10, 0, 10, nullptr},        {0, 11, 0, 10, kSecondMessage},
      {0, 5, 6, 10, kSecondMessage},  {0, 0xFFFFFFF0u, 0, 0x20, kSecondMessage},
  };
  for (const OffsetCase& c : offset_cases) {
    SCOPED_TRACE(std::to_string(c.first_offset) + " " + std::to_string(c.second_offset) + " " +
                 std::to_string(c.base));
    cache->set_vertex_buffer(vb.get(), 0, c.first_offset);
    cache->set_vertex_buffer(second.get(), 1, c.second_offset);
    // Without an index buffer, the vertex ranges alone decide.
    cache->set_index_buffer(nullptr);
    cache->set_draw_range(c.base, 0, c.vertices, 0, 0);
    logger.take();
    EXPECT_EQ(cache->can_render_primitives(true), c.refusal == nullptr);
    std::vector<RecordingLogger::Call> calls = logger.take();
    ASSERT_EQ(calls.size(), c.refusal ? 1u : 0u);
    if (c.refusal) {
      EXPECT_EQ(calls[0].message, c.refusal);
    }
  }
  // Both streams are emptied, which leaves the cache nothing to draw from and also lets go of the
  // buffers before the local pointers release them.
  cache->set_vertex_buffer(nullptr, 1, 0);
  cache->set_vertex_buffer(nullptr, 0, 0);
  cache->set_draw_range(0, 0, 0, 0, 0);
  logger.take();
  EXPECT_FALSE(cache->can_render_primitives(true));
  // at() throws if nothing was logged, which counts as a failure, where [0] would be undefined.
  EXPECT_EQ(logger.take().at(0).message, "Vertex buffer NULL");
}

// Off the context's thread, init() makes no buffer object: the name stays 0 and the data waits in
// a client copy, yet the buffer is valid. upload() on the context's thread then creates the object
// and drops the copy.
TEST_F(VertexBufferGLTest, BufferMadeOnAnotherThreadDrawsFromClientMemoryUntilUploaded) {
  std::vector<uint8_t> data = pattern(8 * 32, 11);
  CountedPtr<VertexBufferGL> vb;
  std::thread maker([&] {
    auto made = CountedPtr<VertexBufferGL>::adopt(new VertexBufferGL(&caps, &*cache));
    StreamInfo info;
    info.element_size = 32;
    info.vertex_count = 8;
    info.kind = 1;
    EXPECT_TRUE(made->init(info, data.data(), 0));
    // Handed over without a lock, because the main thread reads `vb` after join().
    vb = std::move(made);
  });
  maker.join();
  ASSERT_TRUE(vb);
  EXPECT_TRUE(vb->is_valid());
  EXPECT_EQ(vb->get_name(), 0u);
  EXPECT_TRUE(vb->has_client_copy());

  vb->upload();
  ASSERT_NE(vb->get_name(), 0u);
  EXPECT_TRUE(gl::glIsBufferARB(vb->get_name()));
  EXPECT_FALSE(vb->has_client_copy());
  EXPECT_EQ(buffer_contents(vb->get_name(), 8 * 32), data);
}

TEST_F(VertexBufferGLTest, IndexBufferUploadsTheLockedRange) {
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  auto ib = CountedPtr<IndexBufferGL>::adopt(new IndexBufferGL(&caps, &*cache));
  IndexBufferDesc desc;
  desc.index_count = 6;
  ASSERT_TRUE(ib->init(desc, indices));
  ASSERT_NE(ib->get_name(), 0u);
  EXPECT_EQ(ib->get_client_pointer(), nullptr);
  // Offset and size are in bytes: 4 bytes from byte 4 on are the 16-bit indices 2 and 3, so
  // locked[0] is index 2.
  auto* locked = static_cast<uint16_t*>(ib->lock(4, 4, 0));
  locked[0] = 7;
  locked[1] = 8;
  ib->unlock();
  std::array<uint16_t, 6> got{};
  // Read straight from GL first, so that read_back() below has something independent to match.
  gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, ib->get_name());
  gl::glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER, 0, 12, got.data());
  gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
  EXPECT_EQ(got, (std::array<uint16_t, 6>{0, 1, 7, 8, 1, 3}));
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> back = ib->read_back(size);
  ASSERT_EQ(size, 12u);
  EXPECT_EQ(std::memcmp(back.get(), got.data(), 12), 0);
}

// A buffer with a GL name can't be deleted where the context is not current. Releasing it there
// must leave one warning in the log and some text on stderr.
TEST_F(VertexBufferGLTest, NamedBufferReleasedOnAnotherThreadIsReported) {
  CountedPtr<VertexBufferGL> vb = make(1, 4, 0, nullptr);
  ASSERT_NE(vb->get_name(), 0u);
  logger.take();
  testing::internal::CaptureStderr();
  // The closure takes over the last reference, so the buffer is destroyed inside the thread;
  // `mutable` is what allows reset() on the captured pointer.
  std::thread releaser([held = std::move(vb)]() mutable { held.reset(); });
  releaser.join();
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Trying to destroy a buffer from another thread");
  EXPECT_EQ(calls[0].module, "VertexBufferGL");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_FALSE(err.empty());
}
