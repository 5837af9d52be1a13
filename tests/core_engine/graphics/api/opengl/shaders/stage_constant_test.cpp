/*
 * Runs StageConstant::read over a table of texts and checks that it yields either four numbers or
 * a property name with an index.
 */
#include "core_engine/graphics/api/opengl/shaders/stage_constant.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(StageConstant, TextsReadAsNumbersOrAPropertyElement) {
  struct Case {
    const char* text;
    bool numeric;
    std::array<float, 4> values;
    std::string property;
    int32_t index;
  };
  // Missing components stay zero, so "0.25, 1" gives {0.25, 1, 0, 0}. An index that is not a
  // number, as in "tint[x]", reads as 0.
  const Case cases[] = {
      {"0.5, 0.5, 0.5, 1.0", true, {0.5f, 0.5f, 0.5f, 1.0f}, "", 0},
      {"0.25, 1", true, {0.25f, 1.0f, 0.0f, 0.0f}, "", 0},
      {"tint", false, {0, 0, 0, 0}, "tint", 0},
      {"tint[3]", false, {0, 0, 0, 0}, "tint", 3},
      {"tint[x]", false, {0, 0, 0, 0}, "tint", 0},
      {"", false, {0, 0, 0, 0}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StageConstant read = StageConstant::read(c.text);
    EXPECT_EQ(read.numeric, c.numeric);
    EXPECT_EQ(read.values, c.values);
    EXPECT_EQ(read.property, c.property);
    EXPECT_EQ(read.index, c.index);
  }
  // Overlong texts are cut before reading.
  StageConstant long_name = StageConstant::read(std::string(1000, 'a'));
  EXPECT_EQ(long_name.property.size(), StageConstant::kMaxText);
}

}  // namespace
