/*
 * Checks how a bitmap font lays glyph cells over an image and which widths, indices and textures
 * it then reports. Most tests use build_grid, which gives charset members their cells row by row
 * and registers a texture with the renderer; others set glyphs or texture ids by hand and call
 * finalize or fill_grid. Results are read back through the font's getters, and the recording
 * renderer shows what was registered. The last test runs with no renderer at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "tests/support/recording_renderer_fixture.h"

namespace {

class BitmapFontTest : public RecordingRendererFixture<> {
 protected:
  RecordingRenderizer& back_end() { return static_cast<RecordingRenderizer&>(*renderer); }

  // The built-in font's layout: a 256 × 256 image, 9 × 9 cells, [0, 255).
  CSPFont build_default_grid() {
    CSPFont font = CSPFont::adopt(new Font());
    CharSet charset;
    // The end of a range is left out, so 255 is not a member.
    charset.add_range(0, 255);
    font->build_grid(pixels.data(), 256, 256, 9, 9, charset);
    return font;
  }

  std::vector<uint8_t> pixels = std::vector<uint8_t>(256 * 256, 0x7F);
};

TEST_F(BitmapFontTest, GridCellsOfTheDefaultLayout) {
  CSPFont font = build_default_grid();

  const Glyph& a = font->get_glyph('A');
  EXPECT_EQ(a.kind, Glyph::DRAWN);
  EXPECT_EQ(a.texture_index, 0u);
  // 'A' is 65 and a row holds 256 / 9 = 28 whole cells. As 65 = 2 * 28 + 9, the cell is in row 2,
  // column 9, which starts at x = 9 * 9 = 81 and y = 2 * 9 = 18.
  EXPECT_FLOAT_EQ(a.u_left, 81.0f / 256);
  EXPECT_FLOAT_EQ(a.v_top, 18.0f / 256);
  EXPECT_FLOAT_EQ(a.u_right, 90.0f / 256);
  EXPECT_FLOAT_EQ(a.v_bottom, 27.0f / 256);
  EXPECT_FLOAT_EQ(font->get_u_left('A'), 81.0f / 256);
  EXPECT_FLOAT_EQ(font->get_v_bottom('A'), 27.0f / 256);

  // Nine rows of 28 cells: 251 is the last character with a cell.
  const Glyph& last = font->get_glyph(251);
  EXPECT_EQ(last.kind, Glyph::DRAWN);
  // 251 = 8 * 28 + 27, so this is row 8, column 27.
  EXPECT_FLOAT_EQ(last.u_left, 27.0f * 9 / 256);
  EXPECT_FLOAT_EQ(last.v_top, 8.0f * 9 / 256);
  const Glyph& zero = font->get_glyph(0);
  // 252 to 254 are in the charset and 255 is not, but none of them has a cell. They take over the
  // coordinates and width of glyph 0, while their kind still tells them apart from drawn ones.
  for (int c : {252, 253, 254, 255}) {
    SCOPED_TRACE(c);
    const Glyph& g = font->get_glyph(static_cast<uint8_t>(c));
    EXPECT_EQ(g.kind, Glyph::UNDEFINED);
    EXPECT_EQ(g.u_left, zero.u_left);
    EXPECT_EQ(g.v_top, zero.v_top);
    EXPECT_EQ(g.u_right, zero.u_right);
    EXPECT_EQ(g.width, zero.width);
  }
}

TEST_F(BitmapFontTest, GridRegistersOneIntensityTexture) {
  CSPFont font = build_default_grid();
  EXPECT_EQ(back_end().call_names({"add_texture"}), std::vector<std::string>{"add_texture"});
  ASSERT_EQ(font->get_texture_count(), 1u);
  CSPTexture texture = renderer->get_texture(font->get_texture_id(0));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_format(), static_cast<uint32_t>(TF_INTENSITY));
  // The plain number is pinned besides the name, so renumbering the formats shows up here.
  EXPECT_EQ(texture->get_format(), 6u);
  EXPECT_EQ(texture->get_width(), 256u);
  EXPECT_EQ(texture->get_height(), 256u);
  EXPECT_EQ(texture->get_depth(), 1u);
  EXPECT_EQ(texture->get_wrap_s(), 1u);
  EXPECT_EQ(texture->get_wrap_t(), 1u);
  ASSERT_EQ(texture->get_frame_count(), 1u);
  // Index -1 gives the full-size image here, at one byte per pixel.
  ASSERT_EQ(texture->get_mip_size(-1), 256u * 256u);
  EXPECT_EQ(texture->get_mip_data(-1)[1000], 0x7F);
  // The texture holds its own copy of the pixels.
  EXPECT_NE(texture->get_mip_data(-1), pixels.data());
}

TEST_F(BitmapFontTest, MetricsOfAFixedWidthGrid) {
  CSPFont font = build_default_grid();
  EXPECT_TRUE(font->is_fixed_width());
  EXPECT_EQ(font->get_height(), 9);
  // This takes in 252 to 255, which have no cell and get their 9 from glyph 0.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(font->get_char_width(static_cast<uint8_t>(c)), 9) << c;
    EXPECT_EQ(font->get_advance(static_cast<uint8_t>(c)), 9) << c;
  }
  EXPECT_EQ(font->get_kerning('a', 'b'), std::make_pair(0, 0));
  EXPECT_EQ(font->get_kerning(0, 255), std::make_pair(0, 0));
  // Glyphs of a grid carry no height of their own, and -1 says so; the line height comes from
  // get_height().
  EXPECT_EQ(font->get_glyph_height('A'), -1);

  font->set_scale(1.5f);
  // 9 * 1.5 = 13.5 is cut to 13, not rounded up.
  EXPECT_EQ(font->get_height(), 13);
  EXPECT_EQ(font->get_char_width('x'), 13);
  EXPECT_EQ(font->get_glyph_height('A'), -1);
  font->set_spacing(3);
  // Spacing is scaled and cut in the same way: 3 * 1.5 = 4.5 gives 4.
  EXPECT_EQ(font->get_spacing(), 4);
  FontStyle style;
  style.spacing = 2;
  font->set_style(style);
  // The style's spacing replaces the earlier 3 and is not added to it: 2 * 1.5 = 3.
  EXPECT_EQ(font->get_spacing(), 3);
}

TEST_F(BitmapFontTest, CloneHasItsOwnDescriptionAndSharesGlyphs) {
  CSPFont font = build_default_grid();
  font->set_description(FontDescription("default_font", ""));
  CSPFont copy = font->clone_font();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ref_count, 1);
  EXPECT_EQ(copy->get_description(), font->get_description());
  copy->set_description(FontDescription("fixed_font", ""));
  EXPECT_EQ(font->get_description().family, "default_font");

  EXPECT_EQ(copy->get_texture_count(), 1u);
  EXPECT_EQ(copy->get_texture_id(0), font->get_texture_id(0));
  EXPECT_EQ(copy->get_u_left('A'), font->get_u_left('A'));
  // Shared: a glyph set through one is seen through the other.
  Glyph blank = font->get_glyph(' ');
  blank.kind = Glyph::BLANK;
  copy->set_glyph(' ', blank);
  EXPECT_EQ(font->get_kind(' '), static_cast<uint32_t>(Glyph::BLANK));
  copy->set_scale(2.0f);
  // The scale is shared just like the glyphs: set on the copy, it doubles the original's height
  // from 9 to 18.
  EXPECT_EQ(font->get_height(), 18);
}

TEST_F(BitmapFontTest, CharsetsThatRunOut) {
  struct Case {
    std::string name;
    CharSet charset;
    std::vector<int> drawn;
  };
  std::vector<Case> cases(4);
  cases[0].name = "empty";
  cases[1].name = "two members";
  cases[1].charset.add('a');
  cases[1].charset.add('b');
  cases[1].drawn = {'a', 'b'};
  cases[2].name = "255 ends the grid";
  cases[2].charset.add(250);
  cases[2].charset.add(255);
  // 255 is a member here and still gets no cell, because the grid stops on reaching it.
  cases[2].drawn = {250};
  cases[3].name = "members go on in the next row";
  cases[3].charset.add_range(251, 255);  // two rows of two cells on a 16-wide image
  cases[3].drawn = {251, 252, 253, 254};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSPFont font = CSPFont::adopt(new Font());
    // Two 8-pixel cells fit in a row of 16. The buffer is the big 256 × 256 one, of which a 16 ×
    // 16 image needs only 256 bytes.
    font->build_grid(pixels.data(), 16, 16, 8, 8, c.charset);
    std::vector<int> drawn;
    for (int ch = 0; ch < 256; ++ch) {
      if (font->get_kind(static_cast<uint8_t>(ch)) == Glyph::DRAWN) drawn.push_back(ch);
    }
    EXPECT_EQ(drawn, c.drawn);
  }
  // 251 and 252 fill the first row, 253 and 254 the second.
  CSPFont font = CSPFont::adopt(new Font());
  font->build_grid(pixels.data(), 16, 16, 8, 8, cases[3].charset);
  // 253 opens the second row, at 8 / 16 = 0.5 from the top; 254 is second in that row, at 8 / 16
  // from the left.
  EXPECT_FLOAT_EQ(font->get_v_top(253), 0.5f);
  EXPECT_FLOAT_EQ(font->get_u_left(254), 0.5f);
}

TEST_F(BitmapFontTest, FinalizeFixesIndicesAndWidths) {
  CSPFont font = CSPFont::adopt(new Font());
  font->add_texture(41);
  Glyph g;
  g.kind = Glyph::DRAWN;
  g.width = 5;
  g.texture_index = 3;  // past the list
  font->set_glyph('a', g);
  g.texture_index = 0;
  g.width = 7;
  font->set_glyph(0, g);
  Glyph blank;
  blank.kind = Glyph::BLANK;
  blank.texture_index = 0;
  blank.width = 4;
  font->set_glyph(' ', blank);
  EXPECT_TRUE(font->finalize());
  // Index 3 is past the single listed texture, so finalize sets it to 0; the glyph's own width of
  // 5 is kept.
  EXPECT_EQ(font->get_texture_index('a'), 0u);
  EXPECT_EQ(font->get_char_width('a'), 5);
  // 'z' was never set: it takes its width of 7 from glyph 0 but remains undefined.
  EXPECT_EQ(font->get_char_width('z'), 7);
  EXPECT_EQ(font->get_kind('z'), static_cast<uint32_t>(Glyph::UNDEFINED));
  EXPECT_EQ(font->get_kind(' '), static_cast<uint32_t>(Glyph::BLANK));
  // The widths 5, 7 and 4 differ, so the font does not count as fixed width.
  EXPECT_FALSE(font->is_fixed_width());

  font->set_fixed_width(6);
  font->finalize();
  // Once a fixed width is set and finalize has run again, drawn and blank glyphs alike hold 6 in
  // place of their own 5 and 4.
  EXPECT_EQ(font->get_glyph('a').width, 6u);
  EXPECT_EQ(font->get_glyph(' ').width, 6u);
}

TEST_F(BitmapFontTest, FillGridUsesATextureAlreadyListed) {
  CSPFont font = CSPFont::adopt(new Font());
  font->add_texture(11);
  font->add_texture(12);
  CharSet charset;
  // The + 1 is needed to take in '9' itself.
  charset.add_range('0', '9' + 1);
  back_end().clear_calls();
  // The first argument is an index into the font's list, not an id: 1 picks the texture with id
  // 12.
  font->fill_grid(1, 64, 64, 16, 16, charset);
  EXPECT_TRUE(back_end().call_names({"add_texture"}).empty());
  EXPECT_EQ(font->get_texture_count(), 2u);
  EXPECT_EQ(font->get_texture_index('5'), 1u);
  // '5' is the sixth member and a row holds 64 / 16 = 4 cells, so it sits in row 1, column 1, and
  // both edges are at 16 / 64 = 0.25.
  EXPECT_FLOAT_EQ(font->get_u_left('5'), 0.25f);
  EXPECT_FLOAT_EQ(font->get_v_top('5'), 0.25f);
  EXPECT_EQ(font->get_height(), 16);
  EXPECT_EQ(font->get_char_width('5'), 16);
}

TEST_F(BitmapFontTest, LoadedFlagAndUploadHook) {
  CSPFont font = build_default_grid();
  // Building the grid does not mark the font as loaded; that takes set_loaded, and a clone made
  // afterwards reports it too.
  EXPECT_FALSE(font->is_loaded());
  font->set_loaded(true);
  CSPFont copy = font->clone_font();
  EXPECT_TRUE(copy->is_loaded());
  font->prepare_upload();
  EXPECT_EQ(font->get_texture_count(), 1u);
}

TEST(BitmapFontWithoutRenderer, GridStillLaysOutCells) {
  RecordingLogger logger;
  // The fixture is not used here, and the check makes sure no renderer is left over from an
  // earlier test.
  ASSERT_EQ(Renderizer::get_instance(), nullptr);
  std::vector<uint8_t> pixels(64 * 64);
  CharSet charset;
  charset.add_range('a', 'e');
  CSPFont font = CSPFont::adopt(new Font());
  font->build_grid(pixels.data(), 64, 64, 16, 16, charset);
  // Glyphs still carry texture index 0 although the list is empty, so code that draws has to check
  // the count first.
  EXPECT_EQ(font->get_texture_count(), 0u);
  EXPECT_EQ(font->get_kind('d'), static_cast<uint32_t>(Glyph::DRAWN));
  EXPECT_EQ(font->get_texture_index('d'), 0u);
  const auto calls = logger.take();
  // The texture that could not be registered is reported just once, and the layout goes on
  // regardless.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].module, "Font");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
}

}  // namespace
