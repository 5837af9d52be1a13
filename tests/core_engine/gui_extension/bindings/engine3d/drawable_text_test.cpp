/*
 * Checks how Drawable_GUIMesh turns text into glyph geometry and how it reports font metrics.
 * Drawing calls look the font up in the registry through a FontRef, apply the area's alpha and
 * scale, and add surfaces with six vertices per glyph to the area's mesh, which the tests read
 * back. The default grid font has 8 x 8 cells, so expected positions are multiples of 8 times the
 * scale. One test removes the registry to pin down the results without it.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/text_font_fixture.h"

namespace {

const RGBA_Color kWhite(255, 255, 255, 255);

// A grid font that keeps the last style it was given, as scalable fonts
// read it.
class StyleKeepingFont : public Font {
 public:
  // Runs the base class first, so the font behaves as usual and last_style is just an extra
  // record.
  void set_style(const FontStyle& style) override {
    Font::set_style(style);
    last_style = style;
  }
  FontStyle last_style;
};

using DrawableTextTest = TextFontTest;

TEST_F(DrawableTextTest, TextTakesTheAreasAlphaTwiceAndItsScale) {
  Drawable_GUIMesh area;
  area.set_alpha(128);
  area.set_scale(2.0f);
  area.draw_text(3, 4, "ab", kWhite, plain, false, false);
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 1u);
  // 255 → 128 by the colour, then × 128 / 255 by the renderer's alpha.
  EXPECT_EQ(polyarray(mesh, 0).color.alpha, 64);
  EXPECT_EQ(polyarray(mesh, 0).color_mode, 2u);
  const std::vector<Vector3D> v = positions(mesh, 0);
  // Two glyphs of two triangles each. At scale 2 an 8 wide cell becomes 16, so the second glyph
  // starts at 3 + 16 = 19.
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].x, 3);
  EXPECT_EQ(v[0].y, 4);
  EXPECT_EQ(v[0].z, 0);
  EXPECT_EQ(v[1].x, 3 + 16);
  EXPECT_EQ(v[6].x, 3 + 16);
  EXPECT_EQ(v[2].y, 4 + 16);

  // Rich text reads its tags; plain text draws them.
  Drawable_GUIMesh rich;
  rich.draw_text(0, 0, "{{Cff0000}}a", kWhite, plain, false, true);
  ASSERT_EQ(rich.get_mesh()->get_surface_count(), 1u);
  EXPECT_EQ(polyarray(*rich.get_mesh(), 0).color, RGBA_Color(255, 0, 0, 255));
  EXPECT_EQ(positions(*rich.get_mesh(), 0).size(), 6u);
  Drawable_GUIMesh literal;
  literal.draw_text(0, 0, "{{Cff0000}}a", kWhite, plain, false, false);
  // The string has 12 characters including the tag, and without rich text each one becomes a
  // glyph.
  EXPECT_EQ(positions(*literal.get_mesh(), 0).size(), 12u * 6);
}

TEST_F(DrawableTextTest, ShadowedTextPassesAStyleWithShadowSet) {
  auto font = CountedPtr<StyleKeepingFont>::adopt(new StyleKeepingFont());
  font->set_description(FontDescription("styled", ""));
  std::vector<uint8_t> pixels(128 * 128, 0xFF);
  CharSet charset;
  charset.add_range(32, 128);
  font->build_grid(pixels.data(), 128, 128, 8, 8, charset);
  FontRef ref;
  // The registry gets its own counted pointer to the same object, so the test can still read
  // last_style through font.
  ref.id = registry->register_font(CSPFont(font.get()));
  Drawable_GUIMesh area;
  // Going back to false shows that the shadow does not stick to the shared font from one call to
  // the next. Both the plain and the rich path are tried.
  for (bool shadowed : {true, false, true}) {
    area.draw_text(0, 0, "a", kWhite, ref, shadowed, false);
    EXPECT_EQ(font->last_style.shadow, shadowed ? 1 : 0);
    area.draw_text(0, 0, "{{#ff0000}}a", kWhite, ref, shadowed, true);
    EXPECT_EQ(font->last_style.shadow, shadowed ? 1 : 0);
  }
  // The caller's reference is not changed.
  EXPECT_EQ(ref.style.shadow, 0);
}

TEST_F(DrawableTextTest, CutTextFitsTheWidthWithNoMark) {
  Drawable_GUIMesh area;
  // The width limit is compared with unscaled glyphs, 3 x 8 = 24, so an exact fit is kept. At
  // scale 2 the third glyph starts at 2 x 16 = 32.
  area.set_alpha(128);
  // Three glyphs of 8 fit into 24, each drawn twice as wide.
  area.draw_text_cut(2.0f, 0, 0, "abcdef", kWhite, 24, plain, false, false);
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 1u);
  const std::vector<Vector3D> v = positions(mesh, 0);
  ASSERT_EQ(v.size(), 18u);
  EXPECT_EQ(v[12].x, 32);
  EXPECT_EQ(texcoords(mesh, 0)[12].x, grid->get_u_left('c'));
  // The colour carries the area's alpha once; the renderer's alpha is 255.
  EXPECT_EQ(polyarray(mesh, 0).color.alpha, 128);

  Drawable_GUIMesh rich;
  // Tags take up no width: "abc" still fits into 24. The colour change splits it into two
  // surfaces, "ab" in red and "c" in green, which starts at 16.
  rich.draw_text_cut(1.0f, 0, 0, "{{Cff0000}}ab{{C00ff00}}cdef", kWhite, 24, plain, false, true);
  const GUIMesh& runs = *rich.get_mesh();
  ASSERT_EQ(runs.get_surface_count(), 2u);
  EXPECT_EQ(polyarray(runs, 0).color, RGBA_Color(255, 0, 0, 255));
  EXPECT_EQ(positions(runs, 0).size(), 12u);
  EXPECT_EQ(polyarray(runs, 1).color, RGBA_Color(0, 255, 0, 255));
  EXPECT_EQ(positions(runs, 1).size(), 6u);
  EXPECT_EQ(positions(runs, 1)[0].x, 16);

  Drawable_GUIMesh none;
  // A width of 7 is less than one glyph. The surface is still added, but without vertices.
  none.draw_text_cut(1.0f, 0, 0, "abc", kWhite, 7, plain, false, false);
  EXPECT_TRUE(positions(*none.get_mesh(), 0).empty());
}

TEST_F(DrawableTextTest, Metrics) {
  Drawable_GUIMesh area;
  // Markup is not read: every character of the tag counts.
  EXPECT_EQ(area.get_text_width("{{Cff0000}}a", plain), 12 * 8);
  EXPECT_EQ(area.get_text_width("", plain), 0);
  EXPECT_EQ(area.get_font_height(plain, 1.0f), 8);
  EXPECT_EQ(area.get_font_height(plain, 2.5f), 20);
  EXPECT_EQ(area.get_char_width('a', plain), 8);
  EXPECT_EQ(area.get_font_name(plain), "default_font");
  FontRef big;
  big.id = registry->register_font(make_grid_font("big"));
  CSPFont(registry->get_font(big.id))->set_description(FontDescription("big", "bold"));
  // The style is appended to the name after a space; a font without one, as above, reports the
  // bare name.
  EXPECT_EQ(area.get_font_name(big), "big bold");
  // The shared font is left at scale 1.
  EXPECT_EQ(grid->get_height(), 8);
}

TEST_F(DrawableTextTest, WithoutARegistryNothingIsDrawnAndMetricsAreNeutral) {
  // Removed before any drawing, so the calls below find no font to look up.
  FontManager::destroy();
  Drawable_GUIMesh area;
  area.draw_text(0, 0, "abc", kWhite, plain, true, true);
  area.draw_text(0, 0, "abc", kWhite, plain, false, false);
  area.draw_text_cut(1.0f, 0, 0, "abc", kWhite, 100, plain, false, false);
  EXPECT_TRUE(area.is_empty());
  EXPECT_EQ(area.get_text_width("abc", plain), 0);
  // Height and character width fall back to 1, whatever the scale, while text width falls back to
  // 0.
  EXPECT_EQ(area.get_font_height(plain, 2.0f), 1);
  EXPECT_EQ(area.get_char_width('a', plain), 1);
  EXPECT_EQ(area.get_font_name(plain), "");
}

}  // namespace
