/*
 * Draws plain and marked-up text into a GUIMesh and checks the surfaces, vertices, texture
 * coordinates and colours that come out, without reading pixels. The fonts come from the fixture's
 * registry, where a FontRef picks one by id; their 8 × 8 cells make the expected positions simple
 * sums. A draw call adds surfaces to the mesh it is given, one per texture of the font and, for
 * rich text, per run. Several tests change glyphs of the shared grid font, which is built anew for
 * each test. The last ones cover ownership of FreeType, missing textures and a missing registry.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/text_font_fixture.h"

namespace {

const RGBA_Color kWhite(255, 255, 255, 255);

using TextRendererTest = TextFontTest;

using Point3 = std::array<float, 3>;

// Turns the vectors into arrays, which googletest can compare and print as whole lists.
std::vector<Point3> points(const std::vector<Vector3D>& v) {
  std::vector<Point3> out;
  for (const Vector3D& p : v) out.push_back({p.x, p.y, p.z});
  return out;
}

// The quad a glyph of the 8 × 8 grid font takes at (x, y), not flipped.
std::vector<Point3> quad(float x, float y, float z = 0.0f) {
  // Two triangles that share the diagonal from top left to bottom right. Vertex 0 is the top left,
  // 1 the top right, 2 the bottom right and 5 the bottom left; the tests below index into this
  // order, with six vertices per glyph.
  return {{x, y, z}, {x + 8, y, z}, {x + 8, y + 8, z}, {x, y, z}, {x + 8, y + 8, z}, {x, y + 8, z}};
}

TEST_F(TextRendererTest, OneSurfacePerTextureAndSixVerticesPerVisibleCharacter) {
  // make_grid_font() builds its second page when this id is not 0, and the surfaces are later
  // checked against it.
  const uint32_t page = add_texture(128, 128, 6);
  FontRef two;
  two.id = registry->register_font(make_grid_font("two_pages", page));
  two.style.spacing = 0;
  CSPFont two_font = registry->get_font(two.id);

  struct Case {
    const char* name;
    std::string text;
    FontRef ref;
    // Vertex counts per surface.
    std::vector<size_t> vertices;
  };
  // Six vertices per visible character, counted on the page that holds it: five characters on one
  // page make 30, while "Hello" split over two makes 6 and 24. A page without visible characters
  // still gets its surface, with no vertices.
  const std::vector<Case> cases = {
      {"one page", "Hello", plain, {30}},
      // 'H' (72) lies on the first page, "ello" on the second.
      {"two pages", "Hello", two, {6, 24}},
      {"blanks only", "   ", plain, {0}},
      {"blanks only, two pages", "  ", two, {0, 0}},
      {"empty", "", plain, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_text(10, 20, 0.5f, 1.0f, mesh, c.text, kWhite, 255, c.ref,
                                            false, false);
    // The default reference resolves to the grid font, so the same lookup serves both fonts.
    CSPFont font = registry->get_font(c.ref.id);
    ASSERT_EQ(mesh.get_surface_count(), c.vertices.size());
    for (uint32_t i = 0; i < c.vertices.size(); ++i) {
      Surface& s = *mesh.get_surface(i);
      EXPECT_TRUE(s.flag_one);
      ASSERT_EQ(s.texture_slots.size(), 1u);
      EXPECT_EQ(s.texture_slots[0].renderer_texture, font->get_texture_id(i));
      EXPECT_EQ(s.texture_slots[0].kind, 1);
      EXPECT_EQ(polyarray(mesh, i).primitive_type, PolyArray::PRIM_TRIANGLES);
      EXPECT_EQ(positions(mesh, i).size(), c.vertices[i]);
      EXPECT_EQ(texcoords(mesh, i).size(), c.vertices[i]);
    }
  }

  // Vertices in order, with each glyph's cell.
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_text(10, 20, 0.5f, 1.0f, mesh, "Hi", kWhite, 255, plain, false,
                                          false);
  // The second cell starts at 18, since the pen moves by the 8-pixel width and plain has no
  // spacing.
  std::vector<Point3> expected = quad(10, 20, 0.5f);
  for (const Point3& v : quad(18, 20, 0.5f)) expected.push_back(v);
  EXPECT_EQ(points(positions(mesh, 0)), expected);
  const std::vector<Vector2D> uv = texcoords(mesh, 0);
  ASSERT_EQ(uv.size(), 12u);
  for (int g = 0; g < 2; ++g) {
    const uint8_t c = "Hi"[g];
    const float l = grid->get_u_left(c), r = grid->get_u_right(c);
    const float t = grid->get_v_top(c), b = grid->get_v_bottom(c);
    // The corners follow the order of quad(), so a texture corner is compared with the vertex that
    // carries it.
    const float cell[6][2] = {{l, t}, {r, t}, {r, b}, {l, t}, {r, b}, {l, b}};
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(uv[g * 6 + k].x, cell[k][0]) << g << " " << k;
      EXPECT_EQ(uv[g * 6 + k].y, cell[k][1]) << g << " " << k;
    }
  }
}

TEST_F(TextRendererTest, ThePenMovesByWidthsSpacingAndBlanks) {
  struct Case {
    const char* name;
    std::string text;
    int32_t spacing;
    float scale;
    // The left edge of the last glyph.
    float last_x;
  };
  // The last glyph's left edge is the start plus what the pen has moved. With spacing 2 it is 10 +
  // 4 * (8 + 2) = 50. Three blanks move it by 24 although the spacing is 3. Scale 2 doubles the
  // width and the spacing alike, 10 + 16 + 2 = 28.
  const Case cases[] = {
      {"no spacing", "Hello", 0, 1.0f, 10 + 4 * 8},
      {"spacing after every glyph", "Hello", 2, 1.0f, 10 + 4 * 10},
      {"blanks advance by their width alone", "   a", 3, 1.0f, 10 + 3 * 8},
      {"scaled", "ab", 1, 2.0f, 10 + 16 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontRef ref;
    ref.style.spacing = c.spacing;
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_text(10, 20, 0, c.scale, mesh, c.text, kWhite, 255, ref,
                                            false, false);
    const std::vector<Vector3D> v = positions(mesh, 0);
    ASSERT_GE(v.size(), 6u);
    // The last six vertices are the last glyph's, so size - 6 is its top left corner and size - 5
    // its top right.
    EXPECT_EQ(v[v.size() - 6].x, c.last_x);
    EXPECT_EQ(v[v.size() - 5].x, c.last_x + 8 * c.scale);
    // The font is shared: its scale goes back to 1.
    EXPECT_EQ(grid->get_char_width('a'), 8);
  }
  // The pen's end is the measured width.
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_text(10, 20, 0, 1.0f, mesh, "Hello", kWhite, 255, plain, false,
                                          false);
  // The last vertex is the bottom left of the last glyph, at 42. Adding its width and taking off
  // the start gives 42 + 8 - 10 = 40, five cells of 8.
  EXPECT_EQ(positions(mesh, 0).back().x + 8 - 10, measure_text_width(1.0f, "Hello", plain, false));
}

TEST_F(TextRendererTest, ColourModeAlphaFlipAndCentring) {
  struct Case {
    const char* name;
    uint8_t colour_alpha, alpha;
    uint8_t expected_alpha;
    uint32_t mode;
  };
  // The two alphas are multiplied as fractions of 255: 128 * 128 / 255 is 64.25, stored as 64. The
  // colour mode is 1 when the result is 255 and 2 below that, whichever of the two lowered it.
  const Case cases[] = {
      {"opaque", 255, 255, 255, 1},
      {"alpha of the call", 255, 128, 128, 2},
      {"alpha of the colour", 128, 255, 128, 2},
      {"both", 128, 128, 64, 2},
      {"transparent", 0, 255, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUIMesh mesh;
    const RGBA_Color colour(10, 20, 30, c.colour_alpha);
    TextRenderer::get_instance()->draw_text(0, 0, 0, 1.0f, mesh, "a", colour, c.alpha, plain, false,
                                            false);
    const PolyArray& p = polyarray(mesh, 0);
    EXPECT_EQ(p.color_mode, c.mode);
    EXPECT_EQ(p.color, RGBA_Color(10, 20, 30, c.expected_alpha));
    EXPECT_TRUE(mesh.get_surface(0)->has_colour);
    // The surface holds the colour packed with alpha in the top byte, then red, green and blue;
    // alpha 128 gives 0x800A141E.
    EXPECT_EQ(mesh.get_surface(0)->colour,
              (uint32_t{c.expected_alpha} << 24) | (10u << 16) | (20u << 8) | 30u);
  }

  const uint8_t c = 'a';
  {
    SCOPED_TRACE("flipped: top and bottom swap their texture rows");
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_text(10, 20, 0, 1.0f, mesh, "a", kWhite, 255, plain, true,
                                            false);
    // Flipping leaves the corners where they were and exchanges the texture rows alone.
    EXPECT_EQ(points(positions(mesh, 0)), quad(10, 20));
    const std::vector<Vector2D> uv = texcoords(mesh, 0);
    EXPECT_EQ(uv[0].y, grid->get_v_bottom(c));
    EXPECT_EQ(uv[2].y, grid->get_v_top(c));
  }
  {
    SCOPED_TRACE("centred at scale 2: half the width and half the line, scaled");
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_text(100, 50, 0, 2.0f, mesh, "ab", kWhite, 255, plain, false,
                                            true);
    const std::vector<Vector3D> v = positions(mesh, 0);
    // "ab" is 16 wide, so x is 100 - 16 = 84. The line is 8 high, so the top is 50 - 8 = 42 and
    // the bottom, 16 further at scale 2, is 58.
    EXPECT_EQ(v[0].x, 100 - 16 * 0.5f * 2);
    EXPECT_EQ(v[0].y, 50 - 8 * 0.5f * 2);
    EXPECT_EQ(v[2].y, 50 - 8 * 0.5f * 2 + 16);
  }
}

TEST_F(TextRendererTest, CentredRunsOfRichTextShareTheirLine) {
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_rich_text(100, 50, 0, 2.0f, mesh, "ab{{Cff0000}}cd", kWhite,
                                               255, plain, false, true, 0);
  ASSERT_EQ(mesh.get_surface_count(), 2u);
  // Each run is centred by itself: the second starts at the first's end
  // less half its own width.
  EXPECT_EQ(positions(mesh, 0)[0].y, 50 - 8);
  EXPECT_EQ(positions(mesh, 1)[0].y, 50 - 8);
  EXPECT_EQ(positions(mesh, 0)[0].x, 100 - 16);
  // At scale 2 a run is 32 wide. The first starts at 84, but the pen counts from the uncentred
  // 100, so the second is centred on 132 and starts at 116, exactly where the first one's drawn
  // cells end.
  EXPECT_EQ(positions(mesh, 1)[0].x, 100 + 32 - 16);
}

TEST_F(TextRendererTest, GlyphHeightAndOffset) {
  // Glyphs are held by value, so the changed copy has to be put back with set_glyph() to take
  // effect.
  Glyph g = grid->get_glyph('q');
  g.height = 5;
  g.offset_y = 2;
  grid->set_glyph('q', g);
  Glyph line = grid->get_glyph('p');
  // A height of -1 stands for a glyph as tall as the line.
  line.height = -1;
  line.offset_y = 3;
  grid->set_glyph('p', line);
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_text(0, 10, 0, 1.0f, mesh, "qp", kWhite, 255, plain, false,
                                          false);
  const std::vector<Vector3D> v = positions(mesh, 0);
  // top = y + (8 - 5) - 2, bottom = y + 8 - 2.
  EXPECT_EQ(v[0].y, 11);
  EXPECT_EQ(v[2].y, 16);
  // A glyph as tall as the line sits oy above the line's bottom.
  EXPECT_EQ(v[6].y, 7);
  EXPECT_EQ(v[8].y, 15);
  GUIMesh flipped;
  TextRenderer::get_instance()->draw_text(0, 10, 0, 1.0f, flipped, "q", kWhite, 255, plain, true,
                                          false);
  // When flipped, the offset counts downwards from y: the top is 10 + 2 = 12 and the bottom 12 + 5
  // = 17.
  EXPECT_EQ(positions(flipped, 0)[0].y, 12);
  EXPECT_EQ(positions(flipped, 0)[2].y, 17);
}

TEST_F(TextRendererTest, ColourTagsAndMask) {
  // An alpha other than 255 shows that a colour tag replaces red, green and blue and keeps the
  // starting alpha.
  const RGBA_Color start(1, 2, 3, 200);
  struct Case {
    const char* name;
    std::string text;
    int32_t mask;
    std::vector<RGBA_Color> colours;
  };
  // One expected colour per run. An empty colour tag goes back to the starting colour. Bit 1 of
  // the mask drops colour tags and 2 drops font tags; an ignored tag still ends its run, so the
  // second case has two surfaces of the same colour.
  const std::vector<Case> cases = {
      {"red then the start", "{{Cff0000}}a{{#}}b", 0, {{255, 0, 0, 200}, start}},
      {"colour tags ignored", "{{Cff0000}}a{{#}}b", 1, {start, start}},
      {"a short colour tag changes nothing", "{{C12}}x", 0, {start}},
      {"a hexadecimal colour keeps the starting alpha", "{{#00ff00}}x", 0, {{0, 255, 0, 200}}},
      {"font tags ignored, colours kept", "{{Cff0000}}a", 2, {{255, 0, 0, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_rich_text(0, 0, 0, 1.0f, mesh, c.text, start, 255, plain,
                                                 false, false, c.mask);
    ASSERT_EQ(mesh.get_surface_count(), c.colours.size());
    for (uint32_t i = 0; i < c.colours.size(); ++i) {
      EXPECT_EQ(polyarray(mesh, i).color, c.colours[i]) << i;
      EXPECT_EQ(positions(mesh, i).size(), 6u);
    }
  }
  // Each run starts where the one before ends.
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_rich_text(4, 0, 0, 1.0f, mesh, "ab{{Cff0000}}c", start, 255,
                                               plain, false, false, 0);
  // "ab" is two cells wide, so the second run starts at 4 + 16 = 20.
  EXPECT_EQ(positions(mesh, 1)[0].x, 4 + 16);
}

TEST_F(TextRendererTest, FontTags) {
  int requested = 0;
  registry->font_requested.connect([&](const FontDescription&) { ++requested; });
  const uint32_t page = add_texture(128, 128, 6);
  {
    SCOPED_TRACE("no font under the name yet: a copy of the first font");
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_rich_text(0, 0, 0, 1.0f, mesh, "{{Fbig}}x", kWhite, 255,
                                                 plain, false, false, 0);
    // The unknown name is asked for once, and drawing goes on with the copy instead of failing.
    EXPECT_EQ(requested, 1);
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    EXPECT_EQ(mesh.get_surface(0)->texture_slots[0].renderer_texture, grid->get_texture_id(0));
    EXPECT_EQ(registry->get_font(registry->get_font_by_name("big"))->get_description().key(),
              "big");
    // The copy is now registered under the name, so looking it up again sends no second request.
    EXPECT_EQ(requested, 1);
  }
  CSPFont big = make_grid_font("big", page);
  // Takes the place of the copy under the same name, so the tag now finds a font with two pages.
  registry->register_font(big);
  {
    SCOPED_TRACE("the font registered as big");
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_rich_text(0, 0, 0, 1.0f, mesh, "{{Fbig}}x", kWhite, 255,
                                                 plain, false, false, 0);
    // One surface per page, even though 'x' (120) uses the second page alone.
    ASSERT_EQ(mesh.get_surface_count(), 2u);
    EXPECT_EQ(mesh.get_surface(1)->texture_slots[0].renderer_texture, page);
    // The default style: letter spacing 1.
    TextRenderer::get_instance()->draw_rich_text(0, 0, 0, 1.0f, mesh, "{{Fbig}}xx", kWhite, 255,
                                                 plain, false, false, 0);
    // The mesh already has surfaces 0 and 1 from the first call, so this call adds 2 and 3, and 3
    // is the second page. Vertex 6 starts the second 'x', at 8 + 1 = 9.
    EXPECT_EQ(positions(mesh, 3)[6].x, 9);
  }
  {
    SCOPED_TRACE("mask 2 keeps the starting font");
    GUIMesh mesh;
    TextRenderer::get_instance()->draw_rich_text(0, 0, 0, 1.0f, mesh, "{{Fbig}}x", kWhite, 255,
                                                 plain, false, false, 2);
    // The default font has one texture, so a single surface shows that the tag was passed over.
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    EXPECT_EQ(mesh.get_surface(0)->texture_slots[0].renderer_texture, grid->get_texture_id(0));
  }
}

TEST_F(TextRendererTest, OneInstanceOwnsFreeType) {
  TextRenderer* instance = TextRenderer::get_instance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(TextRenderer::get_instance(), instance);
  FT_Library library = instance->get_library();
  ASSERT_NE(library, nullptr);
  EXPECT_NE(instance->get_stroker(), nullptr);
  {
    // A second renderer can be built, but it logs an error and holds neither a library nor a
    // stroker. Its destruction at the end of this block must leave the first one's handles alone.
    TextRenderer second;
    EXPECT_EQ(logged("TextRenderer", Logger::ERROR_SEVERE),
              std::vector<std::string>{"Can't initialize more than one TextRenderer!\n"});
    EXPECT_EQ(second.get_library(), nullptr);
    EXPECT_EQ(second.get_stroker(), nullptr);
  }
  // The first's library outlives the second and still works.
  EXPECT_EQ(TextRenderer::get_instance(), instance);
  EXPECT_EQ(instance->get_library(), library);
  FT_Int major = 0, minor = 0, patch = 0;
  // A call into FreeType itself, since comparing the pointer would not show whether the library
  // had been released.
  FT_Library_Version(library, &major, &minor, &patch);
  EXPECT_EQ(major, 2);
}

TEST_F(TextRendererTest, StrippedTextIsTheMarkupStripped) {
  // The list includes empty text, tags that are not closed, stray closing braces and text made of
  // tags alone, where the two functions could most easily differ.
  for (const char* text : {"", "plain", "{{Cff0000}}a{{#}}b", "{{Fbig}}x{{B}}y{{/B}}", "{{open",
                           "a}}b{{", "{{#}}{{#}}"}) {
    EXPECT_EQ(TextRenderer::get_stripped_text(text), strip_rich_text(text)) << text;
  }
}

TEST_F(TextRendererTest, AGlyphOnATextureTheFontLacksIsSkipped) {
  // A font registered before its pages are uploaded has no surface at all.
  CSPFont bare = CSPFont::adopt(new Font());
  bare->set_description(FontDescription("bare", ""));
  bare->set_height(8);
  Glyph g;
  g.kind = Glyph::DRAWN;
  g.width = 6;
  // Every character code gets a drawable glyph, so the mesh can stay empty solely for want of a
  // texture.
  for (int c = 0; c < 256; ++c) bare->set_glyph(static_cast<uint8_t>(c), g);
  FontRef ref;
  ref.id = registry->register_font(bare);
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_text(0, 0, 0, 1.0f, mesh, "aaa", kWhite, 255, ref, false,
                                          false);
  EXPECT_TRUE(mesh.is_empty());

  // A glyph whose page index passes the list: skipped, the pen still moves.
  Glyph far = grid->get_glyph('b');
  // The grid font has one texture, so index 0 is the last valid one.
  far.texture_index = 3;
  grid->set_glyph('b', far);
  GUIMesh one;
  TextRenderer::get_instance()->draw_text(0, 0, 0, 1.0f, one, "abc", kWhite, 255, plain, false,
                                          false);
  ASSERT_EQ(one.get_surface_count(), 1u);
  const std::vector<Vector3D> v = positions(one, 0);
  // Twelve vertices are 'a' and 'c'. The latter starts at 16, which includes the 8 pixels of the
  // skipped 'b'.
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[6].x, 16);
}

TEST_F(TextRendererTest, NothingWithoutARegistry) {
  // The renderer looks the registry up when it draws, so with it gone both calls must return
  // without adding a surface. TearDown calls destroy() a second time after this.
  FontManager::destroy();
  GUIMesh mesh;
  TextRenderer::get_instance()->draw_text(0, 0, 0, 1.0f, mesh, "abc", kWhite, 255, plain, false,
                                          false);
  TextRenderer::get_instance()->draw_rich_text(0, 0, 0, 1.0f, mesh, "{{Fbig}}abc", kWhite, 255,
                                               plain, false, false, 0);
  EXPECT_TRUE(mesh.is_empty());
}

}  // namespace
