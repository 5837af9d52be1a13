// Panels, pix panels and switchers on the recording back end.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/gui/widgets/fixed_panel.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/pixmap_switcher.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// An XPM image: the header gives width 4, height 3, 2 colours and 1 character per pixel, then come
// two colour lines and three rows of pixels, six strings in all. Pixel (0, 0) is red.
const char* const kSquare[] = {
    "4 3 2 1", "r c #FF0000", "b c #0000FF", "rrbb", "rrbb", "bbrr",
};

using PanelTest = WidgetTest;

// Checks that the background mode follows from the colours and the direction given: 0 for a fully
// transparent colour, 1 for a single colour, 2 for a vertical gradient and 3 for a horizontal one.
// The setters and the "background" attribute must agree on this.
TEST_F(PanelTest, BackgroundSettersAndAttribute) {
  Panel panel;
  EXPECT_EQ(panel.get_type(), "Panel");
  EXPECT_EQ(panel.get_class(), "panel");
  EXPECT_FALSE(panel.can_focus());
  panel.set_background(RGBA_Color(10, 20, 30, 0));
  EXPECT_EQ(panel.get_background_mode(), 0);
  panel.set_background(RGBA_Color(10, 20, 30, 255));
  EXPECT_EQ(panel.get_background_mode(), 1);
  // The direction may be a whole word or a single letter, in either case of the initial.
  panel.set_background(RGBA_Color(1, 1, 1), RGBA_Color(2, 2, 2), "Horizontal");
  EXPECT_EQ(panel.get_background_mode(), 3);
  panel.set_background(RGBA_Color(1, 1, 1), RGBA_Color(2, 2, 2), "v");
  EXPECT_EQ(panel.get_background_mode(), 2);
  // Alpha is clamped to 0 to 255: 300 becomes 255 and -5 becomes 0.
  panel.set_background_alpha(300);
  EXPECT_EQ(panel.get_background_alpha(), 255);
  panel.set_background_alpha(-5);
  EXPECT_EQ(panel.get_background_alpha(), 0);

  struct Case {
    const char* value;
    int32_t mode;
  };
  // The attribute reads as colour, colour, direction. Eight hex digits carry the alpha, so
  // "#ff000000" is transparent and gives mode 0. With the second colour left empty, the direction
  // has no effect and the mode is 1.
  for (const Case& c : {Case{"#ff0000,#0000ff,H", 3}, Case{"#ff0000,#0000ff,v", 2},
                        Case{"#ff0000", 1}, Case{"#ff000000", 0}, Case{"#ff0000,,h", 1}}) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(panel.configure("background", c.value));
    EXPECT_EQ(panel.get_background_mode(), c.mode);
    EXPECT_EQ(panel.get_background_color1(), RGBA_Color(255, 0, 0, c.mode == 0 ? 0 : 255));
  }
  // The gradient rows had set blue here, so the single-colour rows after them must have replaced
  // it with the first colour.
  EXPECT_EQ(panel.get_background_color2(), RGBA_Color(255, 0, 0, 255));

  FixedPanel fixed;
  EXPECT_EQ(fixed.get_type(), "FixedPanel");
  EXPECT_EQ(fixed.get_class(), "panel");
}

TEST_F(PanelTest, AlphaScalesTheSurfaceAndBorderAndDebugOutlinesFollow) {
  Panel panel;
  ASSERT_FALSE(screen->add_child(&panel));
  panel.set_size(40, 30);
  panel.set_background(RGBA_Color(200, 100, 50, 255));
  // The opaque colour drawn at alpha 128 must come out as 255 * 128 / 255 = 128, with red, green
  // and blue untouched.
  panel.set_background_alpha(128);
  panel.draw_tree();
  auto* area = dynamic_cast<Drawable_GUIMesh*>(panel.get_draw_area());
  ASSERT_NE(area, nullptr);
  // The reference is used again after the second draw, so that redraw has to refill this same
  // mesh.
  const GUIMesh& mesh = *area->get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 1u);
  EXPECT_EQ(mesh.get_surface(0)->get_polyarray(-1)->color, RGBA_Color(200, 100, 50, 128));

  panel.set_border(RGBA_Color(0, 0, 0, 255));
  panel.set_visual_debug_flag(true);
  // Asks for the panel to be drawn anew, so that the border and the debug outline get into the
  // mesh.
  panel.queue_redraw();
  panel.draw_tree();
  // Background, border and debug outline give one surface each, the outline last at index 2.
  ASSERT_EQ(mesh.get_surface_count(), 3u);
  EXPECT_EQ(mesh.get_surface(2)->get_polyarray(-1)->color, RGBA_Color(0x51, 0xFB, 0xB3, 0xFF));
}

TEST_F(PanelTest, SkinTextureStyleWinsOverTheColour) {
  Panel panel;
  Skin item;
  item.set_str_var("default_color", "#00ff00");
  // Starts as a copy, so it still has the plain colour beside the texture; the texture has to win.
  Skin textured = item;
  textured.set_int_var("texture_id", 12);
  textured.set_str_var("texture_axis_mode", "tile");
  panel.set_skin_internal(&item);
  EXPECT_EQ(panel.get_style().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(panel.get_style().get_flat_center_color(), RGBA_Color(0, 255, 0, 255));
  // The resolver answers the number as it is.
  sigc::connection direct =
      Skin::image_by_resource_number.connect([](int32_t number) { return number; });
  // The same panel gets a second skin, so the flat style set by the first must be replaced. The
  // resolver is needed only during this call and is cut right after it.
  panel.set_skin_internal(&textured);
  direct.disconnect();
  EXPECT_EQ(panel.get_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(panel.get_style().get_texture_ID(), 12);
  EXPECT_EQ(panel.get_style().get_texture_mode(), 2);
}

TEST_F(PanelTest, MinimumFromTheChildrenAndShrinkOnRemoval) {
  Panel panel;
  ASSERT_FALSE(screen->add_child(&panel));
  // A floor for the minimum size: it counts where the children need less and returns in full once
  // they are gone.
  panel.set_default_min_size(100, 10);
  Widget child;
  child.set_pos(250, 4);
  child.set_size(50, 16);
  ASSERT_FALSE(panel.add_child(&child));
  // The child's right edge is 250 + 50 = 300 and its bottom edge 4 + 16 = 20; both exceed the
  // default of 100 × 10.
  EXPECT_EQ(panel.get_min_width(), 300);
  EXPECT_EQ(panel.get_min_height(), 20);
  panel.set_size(400, 50);
  // A panel leaves its children where they are.
  EXPECT_EQ(child.get_pos_x(), 250);
  EXPECT_EQ(child.get_width(), 50);
  // The panel was 400 × 50, larger than it needed. Removing the child lowers the minimum and also
  // shrinks the panel itself to 100 × 10.
  panel.remove_child(&child);
  EXPECT_EQ(panel.get_min_width(), 100);
  EXPECT_EQ(panel.get_width(), 100);
  EXPECT_EQ(panel.get_height(), 10);
}

TEST_F(PanelTest, PixPanelRegistersItsTextureWhileAttached) {
  PixPanel empty;
  lines();
  // Attaching a panel without an image still succeeds; it logs the error below and the ID stays 0.
  ASSERT_FALSE(screen->add_child(&empty));
  const std::vector<std::string> logged = lines();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(),
            "GUI Pix Panel|3|Can't register texture, data is NULL. Did you forget to call "
            "PixPanel::set_pix_data(char**)?\n");
  EXPECT_EQ(empty.get_ID(), 0);

  // The cast relies on the fixture's renderer being the recording one; the call list is cleared so
  // that only this panel's registration is counted.
  auto& rec = static_cast<RecordingRenderizer&>(*renderer);
  rec.clear_calls();
  PixPanel pix(kSquare, std::size(kSquare));
  // The minimum size comes from the image and is known before the panel has a parent or a texture
  // ID.
  EXPECT_EQ(pix.get_min_width(), 4);
  EXPECT_EQ(pix.get_min_height(), 3);
  ASSERT_FALSE(screen->add_child(&pix));
  EXPECT_EQ(rec.call_names({"add_texture"}).size(), 1u);
  // Kept in a local because unparenting sets the panel's ID to 0, and the deletion is looked up by
  // the old number.
  const int32_t id = pix.get_ID();
  ASSERT_NE(id, 0);
  EXPECT_TRUE(pix.is_registered());
  const CSPTexture shown = renderer->get_texture(static_cast<uint32_t>(id));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->get_width(), 4u);
  EXPECT_FALSE(shown->get_scissor());
  EXPECT_FALSE(shown->is_persistent());

  rec.clear_calls();
  pix.unparent();
  EXPECT_EQ(pix.get_ID(), 0);
  EXPECT_FALSE(pix.is_registered());
  // Unparenting only queues the texture for deletion, so the queue has to be released before the
  // back end's calls are searched.
  renderer->release_queued_textures();
  bool deleted = false;
  for (const auto& call : rec.calls()) {
    deleted |= call.name == "delete_texture" && call.args.at(0) == id;
  }
  EXPECT_TRUE(deleted);

  // Lines counted from the header; a header that does not read gives none.
  PixPanel counted(kSquare);
  // No line count was passed, so it is worked out from the header: 1 header + 2 colours + 3 rows =
  // 6 strings.
  EXPECT_EQ(counted.get_min_width(), 4);
  // The header holds words instead of numbers, so no lines can be counted and the panel ends up
  // without an image.
  const char* const broken[] = {"four by three", "r c #FF0000"};
  PixPanel none(broken);
  EXPECT_EQ(none.get_min_width(), 0);
  EXPECT_EQ(none.get_texture()->get_width(), 0u);
}

TEST_F(PanelTest, PixPanelFromADecodedImageHasItsOwnCopy) {
  Texture decoded;
  ASSERT_TRUE(decoded.load_from_xpm(kSquare, std::size(kSquare)));
  // Built straight from the text, this panel supplies the pixels that the copies are compared
  // with.
  PixPanel from_text(kSquare, std::size(kSquare));
  PixmapSwitcher switcher;
  PixPanel* copied = switcher.add_pix(decoded);
  // A second image replaces the first copy rather than adding a frame.
  PixPanel again(decoded);
  again.set_pix_data(decoded);
  // One panel was made through the switcher, the other was given the image twice. Both must hold a
  // separate texture with one frame, unscissored and not persistent, whatever the source is.
  for (PixPanel* pix : {copied, &again}) {
    const Texture& t = *pix->get_texture();
    EXPECT_NE(&t, &decoded);
    EXPECT_EQ(pix->get_min_width(), 4);
    EXPECT_EQ(pix->get_min_height(), 3);
    EXPECT_EQ(t.get_frame_count(), 1u);
    EXPECT_FALSE(t.get_scissor());
    EXPECT_FALSE(t.is_persistent());
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(t.get_pixel(x, y), from_text.get_texture()->get_pixel(x, y));
      }
    }
  }
  // An empty image leaves the panel without one.
  PixPanel none{Texture()};
  EXPECT_EQ(none.get_min_width(), 0);
  EXPECT_EQ(none.get_texture()->get_width(), 0u);
}

// A panel may point at a texture it was given instead of copying it, provided the texture is
// already in the form a panel shows: not persistent, not scissored and of a single frame. Once
// shared, the texture must not change through any of the panels.
TEST_F(PanelTest, PixPanelsShareAnImageInShownForm) {
  auto image = CSPTexture::adopt(new Texture());
  ASSERT_TRUE(image->load_from_xpm(kSquare, std::size(kSquare)));
  // Persistent and scissored as loaded: such an image is copied, and left
  // as it was.
  PixPanel copied(image);
  EXPECT_NE(copied.get_texture().get(), image.get());
  EXPECT_FALSE(copied.get_texture()->is_persistent());
  EXPECT_TRUE(image->is_persistent());
  EXPECT_EQ(copied.get_min_width(), 4);

  // Clearing both flags brings the image into shown form, so the panels made from here on hold the
  // same object and not a copy.
  image->set_persistent(false);
  image->set_scissor(false);
  ASSERT_TRUE(PixPanel::is_shareable(*image));
  PixmapSwitcher switcher;
  PixPanel* first = switcher.add_pix(image);
  PixPanel second(image);
  for (PixPanel* pix : {first, &second}) {
    EXPECT_EQ(pix->get_texture().get(), image.get());
    EXPECT_EQ(pix->get_min_width(), 4);
    EXPECT_EQ(pix->get_min_height(), 3);
  }
  // Both register the one image while shown.
  auto& rec = static_cast<RecordingRenderizer&>(*renderer);
  rec.clear_calls();
  ASSERT_FALSE(screen->add_child(&switcher));
  ASSERT_FALSE(screen->add_child(&second));
  // Each panel registers for itself, so one shared image gives two add_texture calls, one from the
  // switcher's panel and one from second.
  EXPECT_EQ(rec.call_names({"add_texture"}).size(), 2u);
  EXPECT_EQ(renderer->get_texture(static_cast<uint32_t>(second.get_ID())).get(), image.get());

  // New data gives the panel a texture of its own; the shared one stays.
  const Texture::Pixel red = image->get_pixel(0, 0);
  const char* const kDot[] = {"1 1 1 1", "g c #00FF00", "g"};
  second.set_pix_data(kDot, std::size(kDot));
  EXPECT_NE(second.get_texture().get(), image.get());
  EXPECT_EQ(second.get_min_width(), 1);
  // Unlike the dot given to second, an empty texture is ignored, and first goes on sharing.
  first->set_pix_data(Texture());
  EXPECT_EQ(first->get_texture().get(), image.get()) << "an empty image changes nothing";
  PixPanel third(image);
  // The replacement has the same size as the shared image, so width alone would not reveal an
  // overwrite; the pointer check does.
  third.set_pix_data(*copied.get_texture());
  EXPECT_NE(third.get_texture().get(), image.get());
  EXPECT_EQ(image->get_width(), 4u);
  EXPECT_EQ(image->get_pixel(0, 0), red);
  EXPECT_EQ(image->get_frame_count(), 1u);

  // Not in shown form: copied.
  for (const auto& change :
       {+[](Texture& t) { t.set_scissor(true); }, +[](Texture& t) { t.set_size(4, 3, 2); },
        +[](Texture& t) { t.set_persistent(true); }}) {
    // Each round copies the image and applies a single change, so each reason for refusing to
    // share is tried by itself.
    auto other = CSPTexture::adopt(new Texture());
    other->copy_with_pixels(*image);
    change(*other);
    EXPECT_FALSE(PixPanel::is_shareable(*other));
    PixPanel pix(other);
    EXPECT_NE(pix.get_texture().get(), other.get());
  }
  // The braces matter: with parentheses this line would declare a function instead of a panel.
  PixPanel none{CSPTexture()};
  EXPECT_EQ(none.get_min_width(), 0);
  EXPECT_EQ(none.get_texture()->get_width(), 0u);
}

TEST_F(PanelTest, SwitcherShowsOneImage) {
  PixmapSwitcher switcher;
  EXPECT_EQ(switcher.get_type(), "PixmapSwitcher");
  // Each added image becomes the shown one and hides the one before it, so after three only index
  // 2 is visible.
  for (int i = 0; i < 3; ++i) switcher.add_pix(kSquare, std::size(kSquare));
  ASSERT_EQ(switcher.get_pix_count(), 3u);
  EXPECT_FALSE(switcher.get_pix(0)->is_visible());
  EXPECT_FALSE(switcher.get_pix(1)->is_visible());
  EXPECT_TRUE(switcher.get_pix(2)->is_visible());
  // Indices 5 and -1 lie outside 0 to 2, so both calls leave the shown image as it is.
  switcher.switch_to(5);
  switcher.switch_to(-1);
  EXPECT_TRUE(switcher.get_pix(2)->is_visible());
  EXPECT_FALSE(switcher.get_pix(0)->is_visible());
  switcher.switch_to(0);
  EXPECT_TRUE(switcher.get_pix(0)->is_visible());
  EXPECT_FALSE(switcher.get_pix(2)->is_visible());
  // Switching changes visibility only; the hidden images remain children.
  EXPECT_EQ(switcher.get_child_count(), 3);
}

// A panel's minimum size follows its children's right and bottom edges as
// children leave one by one, in every order, sharing maxima or not, and as
// they move; a plain widget's follows its children's minimum sizes.
TEST_F(PanelTest, MinimumSizeFollowsChildrenLeavingAndMovingInAnyOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> rights;  // each child at x = right - 10, 10 wide
    std::vector<size_t> order;    // the order they leave in
  };
  // The rows cover equal maxima, a maximum leaving first or last, and children wholly left of the
  // origin. With a right edge of -5 a child sits at x = -15, and the minimum must stop at 0
  // instead of going negative.
  const std::vector<Case> cases = {
      {"shared from the back", {50, 50, 50, 50}, {3, 2, 1, 0}},
      {"shared from the front", {50, 50, 50, 50}, {0, 1, 2, 3}},
      {"rising", {20, 30, 40, 50}, {3, 2, 1, 0}},
      {"falling", {50, 40, 30, 20}, {0, 1, 2, 3}},
      {"two maxima apart", {50, 10, 50, 30}, {0, 2, 1, 3}},
      {"negative", {-5, 5, -5, 5}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    Widget plain;
    std::vector<std::unique_ptr<Widget>> kids;
    std::vector<std::unique_ptr<Widget>> plain_kids;
    for (int32_t right : c.rights) {
      kids.push_back(std::make_unique<Widget>());
      ASSERT_FALSE(panel.add_child(kids.back().get()));
      kids.back()->set_pos(right - 10, right - 10);
      kids.back()->set_size(10, 10);
      plain_kids.push_back(std::make_unique<Widget>());
      ASSERT_FALSE(plain.add_child(plain_kids.back().get()));
      // The plain widget's child asks for the same figure as a minimum size, so one expected value
      // serves both parents. It is held at 0 or more, like the expected value.
      plain_kids.back()->set_default_min_size(std::max(right, 0), std::max(right, 0));
    }
    std::vector<bool> gone(c.rights.size(), false);
    for (size_t leaving : c.order) {
      kids[leaving]->unparent();
      plain_kids[leaving]->unparent();
      gone[leaving] = true;
      // Worked out afresh from the children still present, not from the previous value. For "two
      // maxima apart" the results are 50, 30, 30 and 0 as children 0, 2, 1 and 3 leave.
      int32_t right = 0;
      for (size_t i = 0; i < c.rights.size(); ++i) {
        if (!gone[i]) right = std::max(right, c.rights[i]);
      }
      EXPECT_EQ(panel.get_min_width(), right);
      EXPECT_EQ(panel.get_min_height(), right);
      EXPECT_EQ(plain.get_min_width(), right);
      EXPECT_EQ(plain.get_min_height(), right);
      // A remaining child moving out and back moves the edge with it (a
      // move asks for no new minimum: setting the default one does).
      for (size_t i = 0; i < c.rights.size(); ++i) {
        if (gone[i]) continue;
        // A right edge of 100 + 10 = 110 is beyond the largest in the table, 50, so this child
        // alone sets the width.
        kids[i]->set_pos(100, 0);
        panel.set_default_min_size(0, 0);
        EXPECT_EQ(panel.get_min_width(), 110);
        // Put back where it was, so that the next departure starts from the layout the table
        // describes.
        kids[i]->set_pos(c.rights[i] - 10, c.rights[i] - 10);
        panel.set_default_min_size(0, 0);
        EXPECT_EQ(panel.get_min_width(), right);
        // Trying the first remaining child is enough; when none remains, the loop just runs out.
        break;
      }
    }
  }
}

}  // namespace
