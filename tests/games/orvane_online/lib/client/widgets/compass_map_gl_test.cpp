// The compass's map: tiles composed into its texture, read back from GL,
// and the disc on screen, read from the top left.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/games/orvane_online/lib/client/widgets/compass_fixture.h"

namespace {

using compass_test::CompassGLTest;
using compass_test::Pixel;

// Draws a compass over plain coloured map tiles and compares the composed texture, the screen and
// the view's position with values worked out here. The drawing tests follow one path: add tiles
// and a map size, set the player and sometimes the zoom, redraw, then read back. add_four_tiles
// lays out the tiles that map_colour looks up, so the two must change together. Later tests cover
// when the texture is composed again, what a late or undecodable tile does, the view's limits and
// the release of textures.
constexpr int32_t kTile = 512;
const RGBA_Color kTileColours[4] = {RGBA_Color(230, 30, 30, 255), RGBA_Color(30, 230, 30, 255),
                                    RGBA_Color(30, 30, 230, 255), RGBA_Color(230, 230, 30, 255)};

class CompassMapGL : public CompassGLTest {
 protected:
  // Four tiles of one colour each over a 1024 x 1024 map, images 11 to 14.
  void add_four_tiles() {
    // Tiles fill a row before the next one starts: i = 1 lands at (512, 0) as image 12, and i = 3
    // at (512, 512) as image 14.
    for (int32_t i = 0; i < 4; ++i) {
      resources->images[11 + i] = compass_test::plain_tile(kTile, kTileColours[i]);
      compass->add_map_texture((i % 2) * kTile, (i / 2) * kTile, 50, kTile, 11 + i);
    }
    // The size follows the tiles because set_map_size works out its ratios from a tile that is
    // already there.
    compass->set_map_size(2 * kTile, 2 * kTile);
  }
  // The level must be 1 to 3. The steps do nothing past those ends, so any other value would loop
  // forever.
  void zoom_to(int32_t level) {
    while (compass->get_zoom_level() > level) compass->dec_zoom_level();
    while (compass->get_zoom_level() < level) compass->inc_zoom_level();
  }
  // The colour of map pixel (x, y): the tile's, black outside the map.
  static std::array<int, 4> map_colour(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= 2 * kTile || y >= 2 * kTile) return {0, 0, 0, 0};
    // Map pixel (600, 650) gives 1 + 2 * 1 = 3, the yellow tile.
    const RGBA_Color& c = kTileColours[(x / kTile) + 2 * (y / kTile)];
    return {c.red, c.green, c.blue, 255};
  }
  // Map pixels near a tile's edge blur in JPEG and in the scaled decode.
  static bool near_edge(int32_t x, int32_t y, int32_t margin) {
    auto close = [margin](int32_t v) {
      // Adding kTile brings a negative remainder back into range: -3 becomes 509, which a margin
      // of 4 counts as near the edge.
      const int32_t m = ((v % kTile) + kTile) % kTile;
      return m < margin || m >= kTile - margin;
    };
    return close(x) || close(y);
  }
};

TEST_F(CompassMapGL, FourTilesComposeAsTheMapSaysAtEachZoom) {
  add_four_tiles();
  compass->set_player_position(600, 0, 650);
  for (int32_t level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    zoom_to(level);
    redraw();
    ASSERT_FALSE(compass->is_pending());
    const int32_t zf = 1 << (level - 1);
    const int32_t cx = compass->get_cached_cell_x();
    const int32_t cy = compass->get_cached_cell_y();
    EXPECT_EQ(cx, 600 / 128);
    EXPECT_EQ(cy, 650 / 128);
    // Map position of the texture's first texel. With kSize at 128, cell 4 at zoom 1 starts at 512
    // - 64 = 448. At zoom 3, zf is 4 and the start is -384 + 512 - 64 = 64, so 256 texels reach
    // 1088, past the map's right side.
    const int32_t x1 = (1 - zf) * kSize + cx * 128 - kSize / 2;
    const int32_t y1 = (1 - zf) * kSize + cy * 128 - kSize / 2;
    const std::vector<uint8_t> texture = map_texture();
    int checked = 0;
    int wrong = 0;
    for (int32_t v = 0; v < 256; v += 3) {
      for (int32_t u = 0; u < 256; u += 3) {
        const int32_t mx = x1 + u * zf;
        const int32_t my = y1 + v * zf;
        // One texel spans zf map pixels, so the margin grows with it to stay four texels wide.
        if (near_edge(mx, my, 4 * zf)) continue;
        const std::array<int, 4> want = map_colour(mx, my);
        const uint8_t* got = &texture[(v * 256 + u) * 4];
        ++checked;
        for (int k = 0; k < 4; ++k) wrong += std::abs(got[k] - want[k]) > 24 ? 1 : 0;
      }
    }
    // There are 86 x 86 samples before the edges are skipped. Without this floor, a margin that
    // skipped everything would still leave no wrong channel.
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(CompassMapGL, ARedTileShowsRedOnScreen) {
  resources->images[5] = compass_test::plain_tile(kTile, RGBA_Color(255, 0, 0, 255));
  compass->add_map_texture(0, 0, 50, kTile, 5);
  compass->set_map_size(kTile, kTile);
  compass->set_player_position(256, 0, 256);
  redraw();
  EXPECT_TRUE(near(pixel(64, 64), 255, 0, 0)) << pixel(64, 64)[0] << " " << pixel(64, 64)[2];
  EXPECT_TRUE(near(pixel(64, 10), 255, 0, 0));
  // Outside the disc nothing is drawn.
  EXPECT_TRUE(near(pixel(2, 2), 0, 0, 0, 2));
  // This corner is about 86 pixels from the centre, while a disc inside the widget reaches at most
  // 64.
  EXPECT_TRUE(near(pixel(125, 125), 0, 0, 0, 2));
}

TEST_F(CompassMapGL, MovingInsideACellMovesOnlyTheWindow) {
  add_four_tiles();
  zoom_to(1);
  compass->set_player_position(520, 0, 520);
  redraw();
  // 520 / 128 and 560 / 128 both give 4, so the first move stays in the cell; 650 / 128 gives 5.
  ASSERT_EQ(compass->get_cached_cell_x(), 4);
  const float u = compass->get_u_start();
  mark_map_texture();
  compass->set_player_position(560, 0, 530);
  redraw();
  EXPECT_TRUE(is_marked(map_texture()));
  EXPECT_FLOAT_EQ(compass->get_u_start() - u, 40.0f / 256.0f);
  // Into the next cell: composed again.
  compass->set_player_position(650, 0, 530);
  redraw();
  EXPECT_EQ(compass->get_cached_cell_x(), 5);
  EXPECT_FALSE(is_marked(map_texture()));
}

TEST_F(CompassMapGL, AHeldTileKeepsThePreviousPictureUntilItArrives) {
  add_four_tiles();
  zoom_to(1);
  // At zoom 1 this cell's texture spans map pixels 192 to 447 both ways, so it needs the red tile
  // alone. At x = 600 it spans 448 to 703 and crosses into tile 12.
  compass->set_player_position(300, 0, 300);
  redraw();
  ASSERT_TRUE(near(pixel(64, 64), 230, 30, 30));
  // The next cell needs tile 12 (green), which is held back.
  resources->held.insert(12);
  compass->set_player_position(600, 0, 300);
  redraw();
  EXPECT_TRUE(compass->is_pending());
  EXPECT_EQ(resources->requested[12], 1);
  EXPECT_TRUE(near(pixel(64, 64), 230, 30, 30));
  // Every setter now asks for another draw, even with unchanged values.
  compass->unqueue_redraw();
  compass->set_player_position(600, 0, 300);
  EXPECT_TRUE(compass->needs_redraw());
  compass->unqueue_redraw();
  compass->rotate(0);
  EXPECT_TRUE(compass->needs_redraw());
  redraw();
  // Drawing again while the tile is awaited must neither repeat the request nor release it. The
  // release comes once, after the tile has been composed.
  EXPECT_EQ(resources->requested[12], 1);
  EXPECT_EQ(resources->released[12], 0);
  resources->held.erase(12);
  redraw();
  EXPECT_FALSE(compass->is_pending());
  EXPECT_TRUE(near(pixel(64, 64), 30, 230, 30));
  EXPECT_EQ(resources->released[12], 1);
  compass->unqueue_redraw();
  compass->set_player_position(600, 0, 300);
  EXPECT_FALSE(compass->needs_redraw());
}

TEST_F(CompassMapGL, ATileThatIsNotJpegIsLeftOut) {
  // A PNG signature: no bitmap, the rest composes.
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
  resources->images[11] = CountedPtr<Image>::adopt(new Image(png, sizeof png));
  resources->images[12] = compass_test::plain_tile(kTile, kTileColours[1]);
  compass->add_map_texture(0, 0, 0, kTile, 11);
  compass->add_map_texture(kTile, 0, 0, kTile, 12);
  compass->set_map_size(2 * kTile, kTile);
  zoom_to(1);
  // The player stands on the seam at x = 512. Screen x = 30 is then map x 478, in the left-out
  // tile, and x = 100 is map x 548, in the green one.
  compass->set_player_position(kTile, 0, 256);
  redraw();
  // An image that can't be decoded counts as dealt with; if it stayed pending, the compass would
  // wait for it for good.
  EXPECT_FALSE(compass->is_pending());
  EXPECT_TRUE(near(pixel(30, 64), 0, 0, 0, 2));
  EXPECT_TRUE(near(pixel(100, 64), 30, 230, 30));
}

TEST_F(CompassMapGL, TheViewStaysHalfAWidgetInsideTheMap) {
  add_four_tiles();
  const struct {
    float x, z;
    int32_t view_x, view_y;
  } cases[] = {{5, 5, 64, 64},
               {1020, 1023, 960, 960},
               {-400, 500, 64, 500},
               {500, 2000, 500, 960},
               {700, 300, 700, 300}};
  // The view keeps 64 pixels from each side of the 1024 map, so both coordinates are held to 64 to
  // 960, each independently of the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    compass->set_player_position(c.x, 0, c.z);
    redraw();
    EXPECT_EQ(compass->get_view_x(), c.view_x);
    EXPECT_EQ(compass->get_view_y(), c.view_y);
  }
  // The camera's pitch projects the height into the map's y.
  compass->set_map_camera_rotation(Vector3D(static_cast<float>(M_PI / 2), 0, 0));
  compass->set_player_position(500, 300, 200);
  redraw();
  // At this pitch the whole height is added to z: 200 + 300 = 500.
  EXPECT_EQ(compass->get_view_y(), 500);
}

TEST_F(CompassMapGL, TheDestructorDeletesTheMapTexture) {
  compass.reset();
  // Counted with no compass alive, so that whatever the new one creates must be gone again for the
  // last comparison to hold.
  const uint32_t before = renderer->get_texture_count();
  make_compass();
  compass->add_map_texture(0, 0, 50, kTile, 5);
  // The map texture exists from the first tile on, before any redraw.
  EXPECT_NE(compass->get_map_texture(), 0u);
  compass->set_texture(7);
  compass->set_background_texture(8);
  EXPECT_GT(renderer->get_texture_count(), before);
  compass.reset();
  EXPECT_EQ(renderer->get_texture_count(), before);
}

}  // namespace
