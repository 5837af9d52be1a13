// Fold boxes (through SDL events), group boxes and bitmap panels on the
// recording back end.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/bitmap_panel.h"
#include "core_engine/gui/widgets/fold_box.h"
#include "core_engine/gui/widgets/group_box.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

class FoldBoxEventsTest : public PlatformInputTest {
 protected:
  // Gives each event a frame of its own and then 50 ms, so press and release of one click are 50
  // ms apart rather than handled in the same frame.
  void send(SDL_Event e) {
    push(e);
    frame();
    clock->advance_milliseconds(50);
    timer->update();
  }
  void click(int x, int y) {
    // The pointer travels to the spot before the press. The relative step starts from the last
    // click, or from (0, 0) for the first one.
    send(motion(x, y, x - last_x, y - last_y));
    last_x = x;
    last_y = y;
    send(button(true, SDL_BUTTON_LEFT, x, y));
    send(button(false, SDL_BUTTON_LEFT, x, y));
  }
  int last_x = 0;
  int last_y = 0;
};

TEST_F(FoldBoxEventsTest, TheToggleFoldsAndUnfoldsTheContent) {
  FoldBox fold;
  EXPECT_EQ(fold.get_type(), "FoldBox");
  Widget inner;
  inner.set_default_min_size(60, 80);
  ASSERT_FALSE(fold.add_child(&inner));
  // add_child on the box passes the widget on to its content area, which is why the parent is not
  // the box itself.
  EXPECT_EQ(inner.get_parent(), &fold.get_content());
  ASSERT_FALSE(screen->add_child(&fold));
  fold.set_pos(10, 10);
  // Asking for zero gives the smallest size the box allows. That height, with the content's 80
  // included, is what the folded height is compared with.
  fold.set_size(0, 0);
  const int32_t open_height = fold.get_height();
  EXPECT_TRUE(fold.get_content().is_visible());
  PixToggleButton& toggle = fold.get_toggle();
  // Events carry window positions, so the centre is computed from the global position of the
  // toggle.
  const int tx = toggle.get_global_x() + toggle.get_width() / 2;
  const int ty = toggle.get_global_y() + toggle.get_height() / 2;
  click(tx, ty);
  // Pushed means folded: the first click pushes the toggle and hides the content, the second one
  // brings it back.
  EXPECT_TRUE(toggle.is_pushed());
  EXPECT_FALSE(fold.get_content().is_visible());
  // Hiding the content does not by itself give the height checked here; the size is requested
  // again, and only header and action row count towards it.
  fold.set_size(0, 0);
  EXPECT_EQ(fold.get_height(),
            fold.get_header().get_min_height() + fold.get_action().get_min_height());
  EXPECT_LT(fold.get_height(), open_height);
  click(tx, ty);
  EXPECT_TRUE(fold.get_content().is_visible());
  // Both widgets live on the stack, so they are taken out of the tree before they go out of scope.
  inner.unparent();
  fold.unparent();
}

class PanelsTest : public RecordingRendererFixture<> {
 protected:
  // No dispatcher and no screen here: a plain widget with its own draw area serves as the root
  // that draw_tree starts from.
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    root = std::make_unique<Widget>();
    root->set_draw_area(new Drawable_GUIMesh());
    root->set_size(320, 240);
  }
  void TearDown() override {
    // The tree goes first, while the renderer of the base fixture still exists.
    root.reset();
    RecordingRendererFixture<>::TearDown();
  }
  RecordingRenderizer& rec() { return static_cast<RecordingRenderizer&>(*renderer); }
  // Counts over all calls recorded so far. The tests never clear the list, so they compare with a
  // count taken beforehand.
  int count(const std::string& name) {
    int n = 0;
    for (const auto& call : rec().calls()) n += call.name == name ? 1 : 0;
    return n;
  }
  std::unique_ptr<Widget> root;
};

TEST_F(PanelsTest, GroupBoxChildrenSitInsideTheFrame) {
  GroupBox group;
  EXPECT_EQ(group.get_type(), "GroupBox");
  // As the checks below use them, the first three values are left 7, top 2 and right 7.
  EXPECT_EQ(group.get_borders(), Border(7, 2, 7, 7));
  group.get_title_row().set_default_min_size(10, 14);
  ASSERT_FALSE(root->add_child(&group));
  group.set_size(200, 150);
  Widget inner;
  ASSERT_FALSE(group.add_child(&inner));
  EXPECT_EQ(inner.get_parent(), &group.get_content());
  // The bounds that follow use this second width: the child's right edge may reach 201 - 7 = 194
  // at most.
  group.set_size(201, 150);
  const int32_t gx = inner.get_global_x() - group.get_global_x();
  const int32_t gy = inner.get_global_y() - group.get_global_y();
  EXPECT_GE(gx, 7);
  EXPECT_LE(gx + inner.get_width(), 201 - 7);
  // The child starts below the title row, so with a title at least 14 high its top is at 16 or
  // lower down.
  EXPECT_GE(gy, 2 + group.get_title_row().get_height());
  EXPECT_GE(group.get_title_row().get_height(), 14);
  group.set_text("Title");
  group.queue_redraw();
  // Drawing clears the title's redraw mark, which makes the next check meaningful: setting the
  // same text again must not mark it.
  root->draw_tree();
  EXPECT_FALSE(group.get_title().needs_redraw());
  group.set_text("Title");
  EXPECT_FALSE(group.get_title().needs_redraw());
  StyleBox frame;
  frame.set_mode(StyleBox::FLAT);
  group.set_style(frame);
  EXPECT_EQ(group.get_frame_style(), frame);
  inner.unparent();
  group.unparent();
}

TEST_F(PanelsTest, BitmapPanelUploadsOnceAndReleasesItsTexture) {
  BitMap first;
  first.create(BITMAP_RGBA8, 64, 32);
  BitMap second;
  second.create(BITMAP_RGBA8, 16, 16);
  auto panel = std::make_unique<BitmapPanel>();
  EXPECT_EQ(panel->get_type(), "BitmapPanel");
  ASSERT_FALSE(root->add_child(panel.get()));
  panel->set_bitmap_ptr(&first);
  EXPECT_EQ(panel->get_default_min_width(), 64);
  EXPECT_EQ(panel->get_default_min_height(), 32);
  // Two draws follow with a forced redraw between them, yet only one upload may be added to this
  // count.
  const int before = count("add_texture");
  root->draw_tree();
  panel->queue_redraw();
  root->draw_tree();
  EXPECT_EQ(count("add_texture"), before + 1);
  const uint32_t first_id = panel->get_texture_id();
  EXPECT_NE(first_id, 0u);

  // Outside the bitmap: zero bytes, nothing written.
  EXPECT_EQ(panel->get_pixel(-1, 0), RGBA_Color(0, 0, 0, 0));
  EXPECT_EQ(panel->get_pixel(0, 32), RGBA_Color(0, 0, 0, 0));
  const RGBA_Color kept = panel->get_pixel(0, 1);
  // Column 64 is one past the last. Computed row by row it would be index 0 * 64 + 64 = 64, which
  // is pixel (0, 1), so that pixel is compared before and after.
  panel->set_pixel(64, 0, RGBA_Color(9, 9, 9, 9));
  EXPECT_EQ(panel->get_pixel(0, 1), kept);
  // Here the index would be 31 * 64 + 64 = 2048, just past the 64 * 32 pixels of the bitmap.
  panel->set_pixel(64, 31, RGBA_Color(9, 9, 9, 9));
  panel->set_pixel(3, 4, RGBA_Color(1, 2, 3, 4));
  EXPECT_EQ(panel->get_pixel(3, 4), RGBA_Color(1, 2, 3, 4));

  panel->unset_bitmap_ptr();
  // Taking the bitmap away leaves the uploaded texture in place; it is given up only later.
  EXPECT_EQ(panel->get_texture_id(), first_id);
  // A second bitmap set and never drawn: destruction still frees the shown
  // texture.
  panel->set_bitmap_ptr(&second);
  panel.reset();
  // Deletion is queued when the panel goes, so the queue has to be emptied before the call can be
  // found in the record.
  renderer->release_queued_textures();
  bool deleted = false;
  for (const auto& call : rec().calls()) {
    if (call.name == "delete_texture" && call.args == std::vector<int64_t>{first_id})
      deleted = true;
  }
  EXPECT_TRUE(deleted);
}

TEST_F(PanelsTest, BitmapPanelDrawsNothingWithoutABitmap) {
  BitmapPanel panel;
  ASSERT_FALSE(root->add_child(&panel));
  panel.set_size(20, 20);
  // The panel has a size and is drawn, so it is the absent bitmap alone that prevents an upload.
  // Texture id 0 stands for no texture.
  const int before = count("add_texture");
  root->draw_tree();
  EXPECT_EQ(count("add_texture"), before);
  EXPECT_EQ(panel.get_texture_id(), 0u);
  panel.unparent();
}

}  // namespace
