/*
 * Table-driven tests for the AttributeText readers: a colour pair with a direction, an integer and
 * a real number. Each test seeds the outputs with a known value, calls the reader and compares, so
 * a row shows what is parsed and also what stays untouched when a field is empty or a number is
 * refused.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/attribute_text.h"

namespace {

TEST(AttributeTextTest, ColourFieldsTable) {
  // Colours are compared as 0xRRGGBBAA. Six digits imply an alpha of ff, and a three-digit colour
  // fills the high half of each byte, so #fff reads as f0f0f0ff.
  struct Case {
    const char* value;
    uint32_t first, second;
    const char* direction;
  };
  // Both colours start as 0x01020304 and 0x05060708 (RGBA).
  const Case cases[] = {
      {"#ff0000", 0xff0000ff, 0x05060708, ""},
      {"#ff0000,#0000ff,h", 0xff0000ff, 0x0000ffff, "h"},
      {",#00ff00", 0x01020304, 0x00ff00ff, ""},
      {"#ff000080", 0xff000080, 0x05060708, ""},
      {",,v", 0x01020304, 0x05060708, "v"},
      {"", 0x01020304, 0x05060708, ""},
      // A 14-character first field: its twelfth character is dropped and its
      // last two are the second field, which shifts the next field along.
      {"#00ff00ff00Xab,#00f,v", 0x00ff00ff, 0x05060708, "#00"},
      // The direction keeps three characters; the rest is ignored.
      {"#fff,#000,left", 0xf0f0f0ff, 0x000000ff, "lef"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    RGBA_Color first;
    RGBA_Color second;
    first.set(0x01020304u);
    second.set(0x05060708u);
    EXPECT_EQ(AttributeText::read_colors(k.value, first, second), k.direction);
    EXPECT_EQ(static_cast<uint32_t>(first.toInt()), k.first);
    EXPECT_EQ(static_cast<uint32_t>(second.toInt()), k.second);
  }
}

TEST(AttributeTextTest, IntegerTable) {
  struct Case {
    const char* text;
    bool read;
    int32_t value;
  };
  // Text without a leading number gives 0 and still counts as read. 2147483648 is one past the
  // int32_t maximum, so it returns false and leaves the 99.
  const Case cases[] = {
      {"12abc", true, 12},
      {"abc", true, 0},
      {"  -7", true, -7},
      {"+5", true, 5},
      {"+-5", true, 0},
      {"", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 99},
      {"99999999999", false, 99},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    int32_t out = 99;
    EXPECT_EQ(AttributeText::read_int(k.text, out), k.read);
    EXPECT_EQ(out, k.value);
  }
}

TEST(AttributeTextTest, RealTable) {
  struct Case {
    const char* text;
    bool read;
    float value;
  };
  // 1e39 fits a double but not a float.
  const Case cases[] = {
      {"33.5", true, 33.5f}, {" 2e1x", true, 20.0f}, {"x", true, 0.0f},       {"nan", false, -1.0f},
      {"inf", false, -1.0f}, {"1e39", false, -1.0f}, {"1e400", false, -1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    float out = -1.0f;
    EXPECT_EQ(AttributeText::read_real(k.text, out), k.read);
    EXPECT_FLOAT_EQ(out, k.value);
  }
}

}  // namespace
