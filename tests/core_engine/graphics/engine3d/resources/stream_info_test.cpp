/*
 * Checks how a stream's kind determines its element size and which usage codes count as dynamic.
 * Kinds 1 to 3 take 32 bytes, 4 and 5 take 64, and the other kinds tried take 0.
 */
#include "core_engine/graphics/engine3d/resources/stream_info.h"

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"

namespace {

TEST(StreamInfo, ElementSizesByKind) {
  RecordingLogger logger;
  struct Case {
    uint32_t kind;
    uint32_t size;
  };
  const Case cases[] = {{0, 0}, {1, 32}, {2, 32}, {3, 32}, {4, 64}, {5, 64}, {6, 0}, {7, 0}};
  for (const Case& c : cases) {
    const StreamInfo info(c.kind, 10, 0);
    EXPECT_EQ(info.element_size, c.size) << c.kind;
    EXPECT_EQ(info.vertex_count, 10u);
    EXPECT_EQ(info.kind, c.kind);
    // Ten vertices of kind 4, for example, make 640 bytes.
    EXPECT_EQ(info.get_byte_size(), c.size * 10);
  }
  // The constructor never logs.
  EXPECT_TRUE(logger.take().empty());
  EXPECT_EQ(StreamInfo::get_vertex_format_size(5), 64u);
  EXPECT_TRUE(logger.take().empty());
  // Unlike the constructor, the static lookup logs a warning for a kind without a size, and still
  // returns 0.
  EXPECT_EQ(StreamInfo::get_vertex_format_size(0), 0u);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Vertex format size not implemented");
  EXPECT_EQ(calls[0].module, "StreamInfo::get_vertex_format_size");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
}

TEST(StreamInfo, UsageCodesOneAndTwoAreDynamic) {
  // Indexed by usage code.
  const bool expected[] = {false, true, true, false, false};
  for (uint32_t usage = 0; usage < 5; ++usage) {
    EXPECT_EQ(StreamInfo(1, 4, usage).is_dynamic(), expected[usage]) << usage;
  }
}

}  // namespace
