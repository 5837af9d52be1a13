/*
 * Sorts a mixed list of video modes with video_mode_less and compares it, entry by entry, with the
 * expected order. Any non-zero fullscreen value ranks ahead of zero, which is why 640x480 lands
 * near the end.
 */
#include "core_engine/graphics/engine3d/renderizer/video_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(VideoMode, SortsFullscreenFirstThenBySize) {
  std::vector<VideoMode> modes = {{800, 600, 32, 0}, {1024, 768, 32, 1}, {800, 600, 16, 1},
                                  {800, 480, 32, 1}, {640, 480, 32, 0},  {1024, 600, 32, 1},
                                  {800, 600, 32, 2}};
  std::sort(modes.begin(), modes.end(), video_mode_less);
  const VideoMode expected[] = {{800, 480, 32, 1},  {800, 600, 16, 1},  {800, 600, 32, 2},
                                {1024, 600, 32, 1}, {1024, 768, 32, 1}, {640, 480, 32, 0},
                                {800, 600, 32, 0}};
  ASSERT_EQ(modes.size(), std::size(expected));
  for (size_t i = 0; i < modes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(modes[i].width, expected[i].width);
    EXPECT_EQ(modes[i].height, expected[i].height);
    EXPECT_EQ(modes[i].bits_per_pixel, expected[i].bits_per_pixel);
    // Compares truth values only, because flags 1 and 2 both mean fullscreen to the ordering.
    EXPECT_EQ(modes[i].fullscreen != 0, expected[i].fullscreen != 0);
  }
}

}  // namespace
