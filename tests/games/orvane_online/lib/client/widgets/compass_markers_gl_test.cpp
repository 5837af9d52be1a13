// The compass's markers and overlay drawn by the OpenGL back end, and
// hover through real SDL motion events.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "games/orvane_online/lib/client/widgets/compass_constants.h"
#include "tests/games/orvane_online/lib/client/widgets/compass_fixture.h"

namespace {

using compass_test::CompassGLTest;
using compass_test::Pixel;
namespace cc = compass_constants;

// Places markers around a fixed player position, redraws, and checks the pixels, the marker
// records and the tooltip found under the mouse. No map tiles are added, so what is seen comes
// from the markers, the arrow, the overlay, the background or the debug drawing, and black means
// nothing was drawn. SetUp gives each image a plain colour that identifies it on screen, and
// icon_marker turns an offset from the player into a marker whose offset from pixel (64, 64) is
// the same at zoom 1.
constexpr int32_t kIcon = 300;
constexpr int32_t kOverlay = 301;

class CompassMarkersGL : public CompassGLTest {
 protected:
  void SetUp() override {
    CompassGLTest::SetUp();
    resources->colours[kIcon] = RGBA_Color(255, 0, 0, 255);
    resources->colours[kOverlay] = RGBA_Color(0, 0, 255, 255);
    // Markers at zoom 1: pixels are projected units.
    while (compass->get_zoom_level() > 1) compass->dec_zoom_level();
    // Kept in step with the 1000 in icon_marker, which adds its offsets to this position.
    compass->set_player_position(1000, 0, 1000);
  }
  // An icon marker at (dx, dy) projected units from the player.
  void icon_marker(int32_t id, float dx, float dy, bool arrow = true) {
    // The position must come first: it creates the marker, and set_dob_type ignores an id it
    // doesn't know.
    compass->set_dob_pos(id, 1000 + dx, 0, 1000 + dy, 0);
    compass->set_dob_type(id, "icon", kIcon, -1, arrow);
  }
};

TEST_F(CompassMarkersGL, AnIconFadesWithItsDistance) {
  // Inside the fade radius: full red; half way through the fade: half.
  icon_marker(1, 20, 0);
  // Midway between the two radii the icon is half transparent, so red over black comes to about
  // 128. The pixel read below puts that midpoint 54 from the centre.
  icon_marker(2, 0, (cc::kFadeRadius + cc::kOuterRadius) / 2);
  redraw();
  EXPECT_TRUE(near(pixel(64 + 20, 64), 255, 0, 0, 4));
  const Pixel half = pixel(64, 64 + 54);
  EXPECT_NEAR(half[0], 128, 12);
  EXPECT_LE(half[1], 4);
  EXPECT_TRUE(near(pixel(64, 64), 0, 0, 0, 2));
  EXPECT_FLOAT_EQ(compass->find_dob(1)->rotation, cc::kInsideRotation);
}

TEST_F(CompassMarkersGL, AMarkerAtTheOuterRadiusIsOutside) {
  // The radius itself already counts as outside, so with the arrow flag off nothing may appear
  // near the rim.
  icon_marker(1, cc::kOuterRadius, 0, false);
  redraw();
  for (int x = 100; x < 128; ++x) EXPECT_TRUE(near(pixel(x, 64), 0, 0, 0, 2)) << x;
  // With its arrow flag: the arrow on the rim, pointing at it.
  resources->colours[cc::kArrowImage] = RGBA_Color(0, 255, 0, 255);
  // The compass is built anew after the arrow's colour is set. The new one starts with its own
  // zoom and position, so both are set again.
  compass.reset();
  make_compass();
  while (compass->get_zoom_level() > 1) compass->dec_zoom_level();
  compass->set_player_position(1000, 0, 1000);
  icon_marker(1, cc::kOuterRadius, 0, true);
  redraw();
  EXPECT_TRUE(near(pixel(64 + 56, 64), 0, 255, 0, 4));
  for (int x = 100; x < 128; ++x) EXPECT_FALSE(near(pixel(x, 64), 255, 0, 0, 4)) << x;
  // The x offset is the first argument, so the angle is measured from the y axis: the rim point
  // (56, 0) gives a quarter turn.
  EXPECT_NEAR(compass->find_dob(1)->rotation, std::atan2(56.0f, 0.0f), 1e-5);
}

TEST_F(CompassMarkersGL, BoxesAndUnnumberedMarkersAreNotDrawn) {
  compass->set_dob_pos(1, 1010, 0, 1000, 0);
  compass->set_dob_type(1, "box", kIcon);
  // Ids of 0 and below are kept as markers but not drawn, even with an icon and a place inside the
  // disc.
  icon_marker(0, 0, 20);
  icon_marker(-3, 0, -20);
  redraw();
  EXPECT_EQ(compass->find_dob(1)->type, MapDob::TypeBox);
  // The box was given an image too, yet it takes no texture and keeps -1.
  EXPECT_EQ(compass->find_dob(1)->texture, -1);
  EXPECT_TRUE(near(pixel(64 + 10, 64), 0, 0, 0, 2));
  EXPECT_TRUE(near(pixel(64, 64 + 20), 0, 0, 0, 2));
  EXPECT_TRUE(near(pixel(64, 64 - 20), 0, 0, 0, 2));
}

TEST_F(CompassMarkersGL, WithoutTilesOnlyTheOverlayAndTheMarkersDraw) {
  compass->set_visual_debug_flag(true);
  redraw();
  // This blue comes from the debug flag, since the overlay is set only further down. The black
  // centre shows that it doesn't fill the widget.
  EXPECT_TRUE(near(pixel(0, 0), 0, 0, 255, 4));
  EXPECT_TRUE(near(pixel(64, 64), 0, 0, 0, 2));
  compass->set_visual_debug_flag(false);
  compass->set_texture(kOverlay);
  icon_marker(1, 20, 0);
  redraw();
  // Red here means that the marker is drawn over the overlay, which covers the same pixel.
  EXPECT_TRUE(near(pixel(64 + 20, 64), 255, 0, 0, 4));
  EXPECT_TRUE(near(pixel(10, 10), 0, 0, 255, 4));
  EXPECT_TRUE(near(pixel(1, 126), 0, 0, 255, 4));
  // Turned a quarter and halved: the corners are clear.
  compass->rotate(static_cast<float>(M_PI / 4));
  // Halved, the 128 overlay has a half side of 32 and, turned, reaches about 45 along each axis.
  // The point 20 above the centre is inside it, the corner far outside.
  compass->set_scale(0.5f);
  redraw();
  EXPECT_TRUE(near(pixel(2, 2), 0, 0, 0, 2));
  EXPECT_TRUE(near(pixel(64, 64 - 20), 0, 0, 255, 4));
  // The background shows only without tiles, over the whole widget.
  compass->set_texture(0);
  resources->colours[9] = RGBA_Color(0, 255, 0, 255);
  compass->set_background_texture(9);
  compass->delete_all_dobs();
  redraw();
  // The rotation and the half scale are still set, so a filled corner shows that the background
  // follows neither.
  EXPECT_TRUE(near(pixel(1, 1), 0, 255, 0, 4));
}

TEST_F(CompassMarkersGL, HoverTakesTheMarkersTooltip) {
  DynamicDataStruct near_tip;
  near_tip.set_str_var("text", "inn");
  DynamicDataStruct far_tip;
  far_tip.set_str_var("text", "far tower");
  DynamicDataStruct hidden_tip;
  hidden_tip.set_str_var("text", "unnumbered");
  icon_marker(1, 20, 10);
  compass->set_dob_tooltip(1, near_tip);
  // Beyond the rim: found by its rim point, arrow flag or not.
  icon_marker(2, -500, 0, false);
  compass->set_dob_tooltip(2, far_tip);
  icon_marker(0, 0, -30);
  compass->set_dob_tooltip(0, hidden_tip);
  // An unknown id is ignored and creates no marker.
  compass->set_dob_tooltip(77, near_tip);
  redraw();
  struct Case {
    int x, y;
    const char* text;
  };
  // Marker 2 lies 500 to the left but answers at its rim point, 64 - 56 = 8. The second case is 6
  // pixels off marker 1's centre both ways and still hits. Marker 0 isn't drawn, yet it can be
  // hovered. The last case returns to marker 1 after a miss has cleared the tooltip.
  const Case cases[] = {{64 + 20, 64 + 10, "inn"},  {64 + 26, 64 + 16, "inn"},
                        {64 - 56, 64, "far tower"}, {64, 64 - 30, "unnumbered"},
                        {10, 120, nullptr},         {64 + 20, 64 + 10, "inn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x * 1000 + c.y);
    move_mouse(c.x, c.y);
    EXPECT_EQ(compass->cursor_over_tdob, c.text != nullptr);
    EXPECT_EQ(compass->get_tooltip_data().get_str_var("text"), c.text ? c.text : "");
  }
  // Other events are not the compass's.
  Event press{};
  press.type = MOUSE_BUTTON;
  EXPECT_FALSE(compass->handle_event(&press));
  Event motion{};
  motion.type = MOUSE_MOTION;
  motion.mouse_motion.x = 10;
  motion.mouse_motion.y = 120;
  // Motion over an empty spot is reported as not handled, like the button press.
  EXPECT_FALSE(compass->handle_event(&motion));
}

TEST_F(CompassMarkersGL, DeletingMarkersRedrawsAndGivesIconsBack) {
  icon_marker(1, 20, 0);
  icon_marker(2, 30, 0);
  EXPECT_GT(compass->find_dob(1)->texture, 0);
  compass->unqueue_redraw();
  compass->delete_dob(1);
  EXPECT_TRUE(compass->needs_redraw());
  EXPECT_EQ(compass->find_dob(1), nullptr);
  compass->unqueue_redraw();
  // Deleting an id that doesn't exist still queues a redraw. The queue is emptied before each
  // deletion so that each one has to ask for itself.
  compass->delete_dob(99);
  EXPECT_TRUE(compass->needs_redraw());
  compass->unqueue_redraw();
  compass->delete_all_dobs();
  EXPECT_TRUE(compass->needs_redraw());
  EXPECT_TRUE(compass->get_markers().empty());
}

}  // namespace
