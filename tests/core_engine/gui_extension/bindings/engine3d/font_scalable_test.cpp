/*
 * Checks FontScalable without a window, using the recording renderer: its metrics, the texels of
 * its atlases, the life of their textures and its answers for unusable font data. Setting a style
 * makes the matching atlas current, and the metric getters then answer for that style, so the
 * tests call set_style before they query. Texture releases are queued and become visible as
 * recorded delete_texture calls after release_queued_textures. Tests that measure or draw through
 * FontRef also create the font manager, register the fixture's font there and destroy the manager
 * at their end.
 */
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/sanitizer_build.h"
#if defined(ORV_TEST_ASAN)
// The sanitizer runtime's count of bytes in live blocks.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/gui_recording_fixture.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened gives an empty vector, because the iterator of a closed stream
  // equals the end iterator at once.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DynamicBuffer buffer_of(const std::vector<uint8_t>& bytes) {
  DynamicBuffer buffer;
  buffer.append_bytes(bytes.data(), bytes.size());
  return buffer;
}

CountedPtr<FontScalable> make_font(const std::vector<uint8_t>& bytes) {
  return CountedPtr<FontScalable>::adopt(new FontScalable(buffer_of(bytes)));
}

// The atlas texel at (x, y) of the current style's atlas.
Texture::Pixel texel(const FontScalable& font, uint32_t x, uint32_t y) {
  return font.get_atlas().texture->get_pixel(x, y);
}

// Keeps the font file's bytes beside the font built from them, so that a test can also build
// damaged fonts from the same data.
class FontScalableTest : public GuiRecordingTest {
 protected:
  void SetUp() override {
    GuiRecordingTest::SetUp();
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    bytes = read_file(ORV_DEJAVU_SANS_PATH);
    ASSERT_FALSE(bytes.empty());
    font = make_font(bytes);
    // Most tests below read glyph data, which a font without a face does not have, so they stop
    // here if loading fails.
    ASSERT_TRUE(font->has_face());
  }

  FontStyle sized(int32_t size) const {
    FontStyle style;
    style.size = size;
    return style;
  }

  std::vector<uint8_t> bytes;
  CountedPtr<FontScalable> font;
};

TEST_F(FontScalableTest, DescriptionPixelSizesAndScale) {
  EXPECT_EQ(font->get_description().family, "DejaVu Sans");
  EXPECT_EQ(font->get_description().style, "Book");
  font->set_style(sized(14));
  // The expected pixel size is one above the style's size: 14 gives 15. Size 0 gives 11, the same
  // as size 10 would by that rule.
  EXPECT_EQ(font->get_face()->size->metrics.y_ppem, 15);
  font->set_style(sized(0));
  EXPECT_EQ(font->get_face()->size->metrics.y_ppem, 11);
  font->set_scale(1.5f);
  font->set_style(sized(10));
  // The scale is applied when the style is set, and the stored style holds the result: 10 * 1.5 =
  // 15.
  EXPECT_EQ(font->get_style().size, 15);
  font->set_scale(1.0f);
  font->set_size(20.9f);
  // A fractional size is cut, not rounded: 20.9 becomes 20.
  EXPECT_EQ(font->get_style().size, 20);
}

TEST_F(FontScalableTest, AtlasLayoutSpaceAndCoverage) {
  font->set_style(sized(14));
  const FontScalable::Atlas& atlas = font->get_atlas();
  ASSERT_TRUE(atlas.texture);
  EXPECT_NE(atlas.texture_id, 0u);
  EXPECT_EQ(font->get_texture_id(0), atlas.texture_id);
  const uint32_t height = atlas.texture->get_height();
  EXPECT_EQ(atlas.texture->get_width(), 1024u);
  // A power of two has a single bit set, so clearing the lowest one leaves zero: 256 & 255 is 0,
  // while 300 & 299 is not.
  EXPECT_EQ(height & (height - 1), 0u);
  EXPECT_GT(font->get_height(), 0);
  for (int c = 33; c <= 254; ++c) {
    if (c >= 127 && c <= 160) continue;  // no glyph or a blank in DejaVu
    ASSERT_EQ(font->get_kind(static_cast<uint8_t>(c)), static_cast<uint32_t>(Glyph::DRAWN)) << c;
    EXPECT_LE(font->get_v_bottom(static_cast<uint8_t>(c)), 1.0f) << c;
    EXPECT_LE(font->get_u_right(static_cast<uint8_t>(c)), 1.0f) << c;
  }
  EXPECT_EQ(font->get_kind(' '), static_cast<uint32_t>(Glyph::BLANK));
  EXPECT_GT(font->get_advance(' '), 0);
  // The space takes no cell: '!' is the first one packed.
  EXPECT_FLOAT_EQ(font->get_u_left('!'), 2.0f / 1024.0f);
  // Packing starts two texels in from the left and top edges, so the first cell's coordinates are
  // 2 divided by the atlas width and height.
  EXPECT_FLOAT_EQ(font->get_v_top('!'), 2.0f / static_cast<float>(height));

  // Texture coordinates times the atlas size give the texel of the cell's top left corner: for '!'
  // above, 2 / 1024 * 1024 is column 2.
  const auto x0 = static_cast<uint32_t>(font->get_u_left('H') * 1024.0f);
  const auto y0 = static_cast<uint32_t>(font->get_v_top('H') * static_cast<float>(height));
  int white = 0;
  for (uint32_t y = y0; y < y0 + static_cast<uint32_t>(font->get_glyph_height('H')); ++y) {
    for (uint32_t x = x0; x < x0 + static_cast<uint32_t>(font->get_char_width('H')); ++x) {
      const Texture::Pixel p = texel(*font, x, y);
      // Fully transparent texels are background, and their colour is not checked. The covered ones
      // must be pure white, with the coverage held in alpha alone.
      if (p[3] == 0) continue;
      ++white;
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 255);
      EXPECT_EQ(p[2], 255);
      EXPECT_GT(p[3], 45) << "coverage below 46 maps to 0 or from 46 up";
    }
  }
  // Guards against an empty cell, for which the loop above would check nothing and pass.
  EXPECT_GT(white, 20);
}

TEST_F(FontScalableTest, KerningAndPenOfDrawnText) {
  ASSERT_TRUE(FontManager::create());
  FontManager* registry = FontManager::get_singleton_instance();
  // The registry gets the fixture's own font object, not a second one, so measuring through
  // FontRef and asking the font directly must agree.
  registry->set_default_font(CSPFont(font.get()));
  FontRef ref;
  ref.style = sized(24);
  font->set_style(ref.style);
  const auto kerning = font->get_kerning('A', 'V');
  // 'A' and 'V' slope into each other, so the pair is pulled together and its horizontal kerning
  // is negative.
  EXPECT_LT(kerning.first, 0);
  const int32_t expected =
      font->get_advance('A') + font->get_spacing() + kerning.first + font->get_advance('V');
  // Spacing and kerning count between the two letters; the last letter adds its advance with no
  // spacing after it.
  EXPECT_EQ(measure_text_width(1.0f, "AV", ref, false), expected);

  GUIMesh mesh;
  TextRenderer::get_instance()->draw_text(0, 0, 0, 1.0f, mesh, "AV", RGBA_Color(), 255, ref, false,
                                          false);
  const auto p = positions(mesh, 0);
  // Two glyphs of two triangles make 12 vertices, six a glyph, so p[6] is the first vertex of the
  // V.
  ASSERT_EQ(p.size(), 12u);
  const float v_left = p[6].x;
  EXPECT_FLOAT_EQ(v_left,
                  static_cast<float>(font->get_advance('A') + font->get_spacing() + kerning.first));
  EXPECT_FLOAT_EQ(v_left + static_cast<float>(font->get_advance('V')),
                  static_cast<float>(expected));
  // The fixture's teardown does not destroy the manager, so a test that creates one ends it
  // itself.
  FontManager::destroy();
}

TEST_F(FontScalableTest, StylesChangeTheImages) {
  FontStyle plain = sized(20);
  // The plain values are copied out now, because the getters follow the current style and will
  // answer for bold, shadow and outline below.
  font->set_style(plain);
  const int32_t plain_l = font->get_char_width('l');
  const int32_t plain_h = font->get_glyph_height('H');
  const int32_t plain_w = font->get_char_width('H');
  const int32_t plain_offset = font->get_offset_y('H');
  const int32_t plain_advance = font->get_advance('H');

  FontStyle bold = plain;
  bold.bold = 1;
  font->set_style(bold);
  EXPECT_GT(font->get_char_width('l'), plain_l);

  FontStyle shadow = plain;
  shadow.shadow = 1;
  font->set_style(shadow);
  // The shadow reaches one pixel beyond the glyph to the right and below, so the cell grows by one
  // in both directions.
  EXPECT_EQ(font->get_glyph_height('H'), plain_h + 1);
  EXPECT_EQ(font->get_char_width('H'), plain_w + 1);
  // Every bottom offset rises by one, the lowest too: measured from it,
  // they stay.
  EXPECT_EQ(font->get_offset_y('H'), plain_offset);
  {
    const uint32_t height = font->get_atlas().texture->get_height();
    const auto x0 = static_cast<uint32_t>(font->get_u_left('H') * 1024.0f);
    const auto y0 = static_cast<uint32_t>(font->get_v_top('H') * static_cast<float>(height));
    // The bottom-right corner is shadow only: black.
    const Texture::Pixel p = texel(*font, x0 + static_cast<uint32_t>(font->get_char_width('H')) - 1,
                                   y0 + static_cast<uint32_t>(font->get_glyph_height('H')) - 1);
    EXPECT_GT(p[3], 0);
    EXPECT_EQ(p[0], 0);
  }

  FontStyle outline = plain;
  outline.outline = 1;
  outline.outline_width = 1.0f;
  font->set_style(outline);
  // An outline of width 1 adds 3 to the advance, so neighbouring outlined letters are set further
  // apart.
  EXPECT_EQ(font->get_advance('H'), plain_advance + 3);
  {
    const uint32_t height = font->get_atlas().texture->get_height();
    const auto x0 = static_cast<uint32_t>(font->get_u_left('H') * 1024.0f);
    const auto y0 = static_cast<uint32_t>(font->get_v_top('H') * static_cast<float>(height));
    const auto w = static_cast<uint32_t>(font->get_char_width('H'));
    const auto h = static_cast<uint32_t>(font->get_glyph_height('H'));
    int black = 0;
    int white = 0;
    for (uint32_t y = y0; y < y0 + h; ++y) {
      for (uint32_t x = x0; x < x0 + w; ++x) {
        const Texture::Pixel p = texel(*font, x, y);
        // The high alpha limit leaves out soft edge texels, so the counts cover solid outline (red
        // 0) and solid glyph (red 255).
        if (p[3] > 200 && p[0] == 0) ++black;
        if (p[3] > 200 && p[0] == 255) ++white;
      }
    }
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 10);
  }

  FontStyle mono = plain;
  mono.antialias = 0;
  font->set_style(mono);
  {
    const uint32_t height = font->get_atlas().texture->get_height();
    const auto x0 = static_cast<uint32_t>(font->get_u_left('O') * 1024.0f);
    const auto y0 = static_cast<uint32_t>(font->get_v_top('O') * static_cast<float>(height));
    // Collects the distinct alpha values of the cell. 'O' has both ink and empty parts, so without
    // antialiasing exactly 0 and 255 must appear, with no partial coverage such as 128.
    std::set<int> alphas;
    for (uint32_t y = y0; y < y0 + static_cast<uint32_t>(font->get_glyph_height('O')); ++y) {
      for (uint32_t x = x0; x < x0 + static_cast<uint32_t>(font->get_char_width('O')); ++x) {
        alphas.insert(texel(*font, x, y)[3]);
      }
    }
    EXPECT_EQ(alphas, (std::set<int>{0, 255}));
  }

  // Colour is part of the style: a second atlas; an equal style reuses one.
  const size_t before = font->get_atlas_count();
  FontStyle red = plain;
  red.color = RGBA_Color(255, 0, 0, 255);
  font->set_style(red);
  const uint32_t red_id = font->get_texture_id(0);
  font->set_style(plain);
  EXPECT_NE(font->get_texture_id(0), red_id);
  // The plain atlas was built at the start of the test, so returning to it adds none; the count
  // grows by the red one alone.
  EXPECT_EQ(font->get_atlas_count(), before + 1);
  font->set_style(red);
  EXPECT_EQ(font->get_texture_id(0), red_id);
  EXPECT_EQ(font->get_atlas_count(), before + 1);
}

// At these sizes the glyphs do not all fit the atlas, whose height must stay within 512. Those
// left out become blanks, and one warning reports the size.
TEST_F(FontScalableTest, LargeSizesStayWithinTheAtlas) {
  for (int32_t size : {72, 96}) {
    SCOPED_TRACE(size);
    // Drops earlier messages, so that the single warning expected below belongs to this size.
    logger.take();
    font->set_style(sized(size));
    const FontScalable::Atlas& atlas = font->get_atlas();
    ASSERT_TRUE(atlas.texture);
    EXPECT_LE(atlas.texture->get_height(), 512u);
    int blanks = 0;
    for (int c = 33; c <= 254; ++c) {
      const auto ch = static_cast<uint8_t>(c);
      if (font->get_kind(ch) != Glyph::BLANK) {
        EXPECT_LE(font->get_v_bottom(ch), 1.0f) << c;
        continue;
      }
      ++blanks;
      // A glyph without an image takes its advance as its width, so the text after it keeps its
      // place.
      EXPECT_EQ(font->get_char_width(ch), font->get_advance(ch)) << c;
    }
    EXPECT_GT(blanks, 0);
    const auto warnings = logged("Font Editor", Logger::WARNING);
    // The warning comes once for the atlas, however many glyphs were left out.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("DejaVu Sans at " + std::to_string(size) + " pixels"),
              std::string::npos);
    // Asking for the same style again reuses the finished atlas, so nothing is packed and no
    // second warning appears.
    font->set_style(sized(size));
    EXPECT_TRUE(logger.take().empty());
  }
}

// Follows three atlases through font copies that end at different times: size 12 from the source,
// bold 12 from a short-lived clone and size 16 from the surviving clone.
TEST_F(FontScalableTest, CloneOutlivesItsSourceAndLastCopyReleasesEveryAtlas) {
  font->set_style(sized(12));
  const uint32_t first = font->get_texture_id(0);
  CSPFont copy = font->clone_font();
  {
    CSPFont short_lived = font->clone_font();
    FontStyle bold = sized(12);
    bold.bold = 1;
    short_lived->set_style(bold);  // built by a copy destroyed below
  }
  // Drops the fixture's own reference; from here the test works through the clone alone, and the
  // size 12 atlas must still answer with the same texture.
  font = CountedPtr<FontScalable>();
  auto* scalable = static_cast<FontScalable*>(copy.get());
  EXPECT_EQ(copy->get_texture_id(0), first);
  copy->set_style(sized(16));
  const uint32_t second = copy->get_texture_id(0);
  EXPECT_GT(copy->get_char_width('W'), 0);
  // The clone counts sizes 12 and 16. The bold atlas made by the destroyed clone is not among
  // them, though its texture still has to be released below.
  EXPECT_EQ(scalable->get_atlas_count(), 2u);

  // Clears the record first, so that the deletions counted below come from what follows.
  rec().clear_calls();
  copy = CSPFont();
  // Releases wait in a queue; without this call the delete_texture calls would not have reached
  // the recording yet.
  renderer->release_queued_textures();
  std::set<int64_t> released;
  for (const auto& args : calls_named("delete_texture")) released.insert(args.at(0));
  // The three ids are those of plain 12, bold 12 and 16. They are gathered in a set, so an id
  // deleted twice would count once.
  EXPECT_EQ(released.size(), 3u);
  EXPECT_TRUE(released.count(first));
  EXPECT_TRUE(released.count(second));
}

// Forty text sizes one after another keep at most the bound of atlases;
// those dropped give their textures back, and a size asked again is drawn
// from a new atlas.
TEST_F(FontScalableTest, AtlasesOfManySizesStayBoundedAndDroppedOnesAreReleased) {
  rec().clear_calls();
  for (int32_t size = 8; size < 48; ++size) {
    font->set_style(sized(size));
    EXPECT_LE(font->get_atlas_count(), FontScalable::kMaxAtlases);
    EXPECT_GT(font->get_char_width('W'), 0);
  }
  renderer->release_queued_textures();
  // Sizes 8 to 47 ask for 40 atlases and at most kMaxAtlases stay, so the rest must have been
  // dropped. The difference is unsigned, so this needs a bound of 40 or less.
  EXPECT_GE(calls_named("delete_texture").size(), 40u - FontScalable::kMaxAtlases);
  font->set_style(sized(8));
  EXPECT_NE(font->get_texture_id(0), 0u);
  EXPECT_GT(font->get_char_width('W'), 0);
  EXPECT_LE(font->get_atlas_count(), FontScalable::kMaxAtlases);
}

// The resident set in bytes. Under AddressSanitizer freed blocks stay
// resident in its quarantine: the bytes of live blocks stand for it there.
size_t resident_bytes() {
#if defined(ORV_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#endif
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  // The first two fields of statm are the total and the resident size in pages; 1000 resident
  // pages of 4096 bytes make 4096000 bytes. If the file cannot be read, both stay 0.
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A thousand text scales, as a description's labels ask for them, measured
// through the registry: the atlases stay within their bound and the memory
// within a generous limit.
TEST_F(FontScalableTest, AThousandTextScalesStayWithinAMemoryBound) {
  // 192 shifted left by 20 bits is 192 MiB, or 201326592 bytes.
  constexpr size_t kGenerousLimit = size_t{192} << 20;
  ASSERT_TRUE(FontManager::create());
  FontManager::get_singleton_instance()->set_default_font(CSPFont(font.get()));
  FontRef ref;
  ref.style = sized(10);
  const size_t before = resident_bytes();
  for (int i = 1; i <= 1000; ++i) {
    // Runs from 0.01 to 10.0, so the style's size of 10 is asked for at 0.1 up to 100 before it
    // becomes a whole number.
    const float scale = static_cast<float>(i) * 0.01f;
    EXPECT_GE(measure_text_width(scale, "Scaled", ref, false), 0);
    ASSERT_LE(font->get_atlas_count(), FontScalable::kMaxAtlases) << scale;
  }
  // Dropped atlases may still have textures waiting in the queue; releasing them first keeps them
  // out of the second measurement.
  renderer->release_queued_textures();
  const size_t after = resident_bytes();
  // The sizes are unsigned, so a fall in memory would wrap to a huge number if subtracted
  // directly; it counts as no growth instead.
  EXPECT_LT(after > before ? after - before : 0, kGenerousLimit);
  FontManager::destroy();
}

// Letter spacings at the ends of int32 (a skin's) measure and draw.
TEST_F(FontScalableTest, ExtremeSpacingsMeasureAndDraw) {
  ASSERT_TRUE(FontManager::create());
  FontManager::get_singleton_instance()->set_default_font(CSPFont(font.get()));
  // INT32_MIN has no positive counterpart in int32, so negating it overflows; its neighbour
  // INT32_MIN + 1 can be negated. Both are tried beside an ordinary -1 and the upper end.
  for (int32_t spacing : {INT32_MIN, INT32_MIN + 1, -1, INT32_MAX}) {
    SCOPED_TRACE(spacing);
    FontRef ref;
    ref.style = sized(12);
    ref.style.spacing = spacing;
    font->set_style(ref.style);
    // The font must hold the spacing within the widget extent in either direction, which also
    // keeps std::abs clear of INT32_MIN.
    EXPECT_LE(std::abs(font->get_spacing()), MAX_WIDGET_EXTENT);
    // A long text multiplies the spacing: with INT32_MAX taken as it is, two gaps would already
    // exceed int32.
    const std::string text(3000, 'W');
    const int32_t width = measure_text_width(1.0f, text, ref, false);
    EXPECT_GE(width, INT32_MIN);
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_text(0, 0, 0, 1.0f, mesh, "AVW", RGBA_Color(), 255, ref,
                                            false, false);
  }
  FontManager::destroy();
}

// Unusable data must still give a font object that can be styled and queried, answering with
// undefined glyphs, zero sizes, no texture and no kerning.
TEST_F(FontScalableTest, BadBytesGiveNoFace) {
  std::vector<std::vector<uint8_t>> inputs;
  // Cuts the real file after 2000 bytes, so the beginning is genuine but most of the data is gone.
  // The file must be at least that long.
  inputs.emplace_back(bytes.begin(), bytes.begin() + 2000);
  std::vector<uint8_t> noise(5000);
  uint32_t seed = 12345;
  for (auto& b : noise) {
    // A linear congruential generator with a fixed seed makes the same noise on each run, so a
    // failure can be repeated. The byte is taken from bits 16 to 23, as the low bits of such a
    // generator vary poorly.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  inputs.push_back(noise);
  inputs.emplace_back();
  for (const auto& input : inputs) {
    auto bad = make_font(input);
    EXPECT_FALSE(bad->has_face());
    bad->set_style(sized(14));
    EXPECT_EQ(bad->get_kind('A'), static_cast<uint32_t>(Glyph::UNDEFINED));
    EXPECT_EQ(bad->get_char_width('A'), 0);
    EXPECT_EQ(bad->get_texture_id(0), 0u);
    EXPECT_EQ(bad->get_kerning('A', 'V'), std::make_pair(0, 0));
  }
}

}  // namespace
