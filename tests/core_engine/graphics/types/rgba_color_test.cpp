/*
 * Checks the channel behaviour of RGBA_Color by building small colours, applying one operation and
 * comparing channels. Integer channels wrap to 8 bits, while float channels and scale are clamped,
 * and several tests pin that difference. Text that cannot be parsed leaves the colour as it was,
 * so the parsing cases start from a recognisable colour. The packed forms are compared as literal
 * words, which fixes the place of each channel's bits.
 */
#include "core_engine/graphics/types/rgba_color.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string text_of(const RGBA_Color& c) {
  std::ostringstream out;
  out << c;
  return out.str();
}

}  // namespace

TEST(RGBAColor, DefaultIsOpaqueBlackInChannelOrder) {
  RGBA_Color c;
  EXPECT_EQ(c, RGBA_Color(0, 0, 0, 255));
  // Four different values, so swapped channels would show in the raw bytes copied below.
  RGBA_Color d(1, 2, 3, 4);
  uint8_t bytes[4];
  std::memcpy(bytes, &d, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(RGBA_Color(1, 2, 3).alpha, 255);
  // Integer channels keep their low 8 bits: 263 becomes 7 and -1 becomes 255.
  EXPECT_EQ(RGBA_Color(256 + 7, -1, 3), RGBA_Color(7, 255, 3));
}

TEST(RGBAColor, ParsesTheTextForms) {
  struct Case {
    const char* text;
    RGBA_Color expected;
  };
  // The colour starts as (1, 2, 3, 4), so "unchanged" shows; 77 is the alpha
  // given for texts without one.
  const RGBA_Color before(1, 2, 3, 4);
  // The number of digits decides the form. Three digits fill only the high half of each channel,
  // so F gives 0xF0 = 240, not 255. Seven digits use the first six and ten use the first eight;
  // two or four change nothing. Non-hex digits in a text of accepted length read as 0.
  const Case cases[] = {
      {"#FF8000", {255, 128, 0, 77}},
      {"FF8000", {255, 128, 0, 77}},
      {"#ff800080", {255, 128, 0, 128}},
      {"#F80", {240, 128, 0, 77}},
      {"#1234", before},
      {"", before},
      {"#", before},
      {"#1234567", {0x12, 0x34, 0x56, 77}},
      {"#GG0000", {0, 0, 0, 77}},
      {"#123456789A", {0x12, 0x34, 0x56, 0x78}},
      {"#aBcDeF", {0xAB, 0xCD, 0xEF, 77}},
      {"#zz", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    RGBA_Color color = before;
    color.set(c.text, 77);
    EXPECT_EQ(color, c.expected) << text_of(color);
    RGBA_Color from_string = before;
    from_string.set(std::string(c.text), 77);
    EXPECT_EQ(from_string, c.expected);
  }
  RGBA_Color untouched = before;
  // The cast selects the C-string overload.
  untouched.set(static_cast<const char*>(nullptr), 77);
  EXPECT_EQ(untouched, before);
  EXPECT_EQ(RGBA_Color("#FF8000"), RGBA_Color(255, 128, 0, 255));
  // A refused text leaves the constructor's default, opaque black.
  EXPECT_EQ(RGBA_Color("#12"), RGBA_Color());
}

TEST(RGBAColor, Arithmetic) {
  const RGBA_Color base(100, 200, 10, 255);
  // Scaling includes alpha and clamps: 200 × 1.5 = 300 and 255 × 1.5 = 382.5 both end at 255.
  EXPECT_EQ(base.scale(1.5f), RGBA_Color(150, 255, 15, 255));
  // 100 × 0.333 is 33.3: scaling rounds up.
  EXPECT_EQ(base.scale(0.333f), RGBA_Color(34, 67, 4, 85));
  EXPECT_EQ(base.scale(0.0f), RGBA_Color(0, 0, 0, 0));
  EXPECT_EQ(base.scale(-2.0f), RGBA_Color(0, 0, 0, 0));

  // Modulating multiplies channels as fractions of 255, so 255 leaves the other operand unchanged
  // and 0 clears it.
  EXPECT_EQ(RGBA_Color::modulate({255, 255, 0, 255}, {128, 0, 255, 255}),
            RGBA_Color(128, 0, 0, 255));
  EXPECT_EQ(RGBA_Color::add_saturate({200, 10, 255, 0}, {100, 20, 1, 0}),
            RGBA_Color(255, 30, 255, 0));

  RGBA_Color m(100, 200, 10, 255);
  const RGBA_Color returned = (m *= 1.5f);
  // Truncated and kept to 8 bits: 300 becomes 44, 382.5 becomes 126.
  EXPECT_EQ(m, RGBA_Color(150, 44, 15, 126));
  EXPECT_EQ(returned, m);
  EXPECT_EQ(base / 2.0f, RGBA_Color(50, 100, 5, 127));
  // Dividing by zero gives all zeros, alpha included, not a saturated colour.
  EXPECT_EQ(base / 0.0f, RGBA_Color(0, 0, 0, 0));

  const RGBA_Color other(0, 100, 200, 55);
  // The factor is the weight of the colour lerp is called on: 1 gives base and 0 gives other.
  EXPECT_EQ(base.lerp(other, 0.0f), other);
  EXPECT_EQ(base.lerp(other, 1.0f), base);
  EXPECT_EQ(base.lerp(other, 0.5f), RGBA_Color(50, 150, 105, 155));
}

TEST(RGBAColor, FloatChannelsClampToTheUnitRange) {
  struct Case {
    float value;
    uint8_t channel;
  };
  // The product with 255 is truncated, so 0.5 gives 127. Converting NaN or infinity directly to an
  // integer is undefined in C++, so these inputs need fixed results.
  const Case cases[] = {{1.5f, 255},
                        {1.0f, 255},
                        {0.5f, 127},
                        {0.0f, 0},
                        {-0.2f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 255}};
  for (const Case& c : cases) {
    RGBA_Color color(9, 9, 9, 9);
    color.set_float(c.value, c.value, c.value, c.value);
    EXPECT_EQ(color, RGBA_Color(c.channel, c.channel, c.channel, c.channel)) << c.value;
  }
  RGBA_Color opaque;
  opaque.set_float(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(opaque, RGBA_Color(0, 255, 0, 255));
  EXPECT_EQ(RGBA_Color(Vector4D(1.0f, 0.5f, -1.0f, 2.0f)), RGBA_Color(255, 127, 0, 255));
}

TEST(RGBAColor, IntegerForms) {
  const RGBA_Color c(1, 2, 3, 4);
  EXPECT_EQ(static_cast<uint32_t>(c.toInt()), 0x01020304u);
  EXPECT_EQ(c.get_color_as_int_gl(), c.toInt());
  // Alpha moves to the top byte here, followed by red, green and blue.
  EXPECT_EQ(c.get_color_as_int_d3d(), 0x04010203u);
  uint32_t as_word;
  // The fixed form equals the colour's memory read as one word, which on a little-endian machine
  // puts red lowest.
  std::memcpy(&as_word, &c, 4);
  EXPECT_EQ(c.get_color_as_int_gl_fixed(), as_word);
  EXPECT_EQ(c.get_color_as_int_gl_fixed(), 0x04030201u);
  EXPECT_EQ(RGBA_Color(255, 0, 0, 128).toInt(), static_cast<int32_t>(0xFF000080u));

  EXPECT_EQ(RGBA_Color(0x11223344u), RGBA_Color(0x11, 0x22, 0x33, 0x44));
  RGBA_Color keep_alpha(0, 0, 0, 9);
  // The low byte 0xDD is ignored, so alpha stays 9.
  keep_alpha.set_color(0xAABBCCDDu);
  EXPECT_EQ(keep_alpha, RGBA_Color(0xAA, 0xBB, 0xCC, 9));
  keep_alpha.set_color(1, 2, 3);
  EXPECT_EQ(keep_alpha, RGBA_Color(1, 2, 3, 9));

  EXPECT_EQ(RGBA_Color(255, 255, 255, 1).get_color_as_RGB5_A1(), 0xFFFF);
  EXPECT_EQ(RGBA_Color(255, 255, 255, 0).get_color_as_RGB5_A1(), 0xFFFE);
  // 8 is the smallest value that survives the cut to five bits: 8 >> 3 = 1, which lands on red's
  // lowest bit, 11.
  EXPECT_EQ(RGBA_Color(0x08, 0, 0, 0).get_color_as_RGB5_A1(), 0x0800);
  EXPECT_EQ(RGBA_Color(0, 0x08, 0, 0).get_color_as_RGB5_A1(), 0x0040);
  EXPECT_EQ(RGBA_Color(0, 0, 0x08, 0).get_color_as_RGB5_A1(), 0x0002);
  EXPECT_EQ(RGBA_Color(255, 255, 255, 0).get_color_as_R5G6B5(), 0xFFFF);
  // Green has six bits in this form, so 4 is already enough to set its lowest bit.
  EXPECT_EQ(RGBA_Color(0, 0x04, 0, 0).get_color_as_R5G6B5(), 0x0020);
  EXPECT_EQ(RGBA_Color(0, 0, 0x08, 0).get_color_as_R5G6B5(), 0x0001);
}

TEST(RGBAColor, AlphaTextAndLuminance) {
  EXPECT_FALSE(RGBA_Color(1, 2, 3, 255).has_alpha());
  EXPECT_TRUE(RGBA_Color(1, 2, 3, 0).has_alpha());
  RGBA_Color c(1, 2, 3);
  c.set_alpha(254);
  EXPECT_TRUE(c.has_alpha());

  EXPECT_EQ(text_of(RGBA_Color(255, 128, 0, 255)), "R255 G128 B0 A255");
  // 0x0C checks that a channel below 16 keeps its leading zero.
  const RGBA_Color hex(0xAB, 0x0C, 0xF0, 0x5D);
  EXPECT_EQ(hex.get_rgb_hexcolor(), "#AB0CF0");
  EXPECT_EQ(hex.get_rgba_hexcolor(), "#AB0CF05D");
  EXPECT_EQ(hex.get_hexcode(), "#AB0CF0");
  EXPECT_EQ(hex.get_hexcode(true), "#AB0CF05D");
  RGBA_Color back;
  back.set(hex.get_rgba_hexcolor());
  EXPECT_EQ(back, hex);

  EXPECT_FLOAT_EQ(RGBA_Color(255, 255, 255).get_luminance(), 1.0f);
  EXPECT_FLOAT_EQ(RGBA_Color(0, 0, 0).get_luminance(), 0.0f);
  // The three weights add up to 1, which is why white gives exactly 1.0 above.
  EXPECT_NEAR(RGBA_Color(255, 0, 0).get_luminance(), 0.299f, 1e-6);
  EXPECT_NEAR(RGBA_Color(0, 255, 0).get_luminance(), 0.587f, 1e-6);
  EXPECT_NEAR(RGBA_Color(0, 0, 255).get_luminance(), 0.114f, 1e-6);
}
