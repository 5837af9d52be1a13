/*
 * Checks that a depth set on a DepthBox reaches the draw areas of the widgets nested in it, but
 * not its parent's, and that a box without an area is left alone.
 */
#include "core_engine/gui_extension/bindings/engine3d/depth_box.h"

#include <memory>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/gui_recording_fixture.h"

namespace {

using DepthBoxTest = GuiRecordingTest;

// The widget must already have an area, and it must be a Drawable_GUIMesh, because the cast is
// unchecked.
float depth_of(const Widget& widget) {
  return static_cast<Drawable_GUIMesh*>(widget.get_draw_area())->get_depth();
}

TEST_F(DepthBoxTest, DepthReachesEveryDescendantsArea) {
  Widget root;
  root.set_draw_area(new Drawable_GUIMesh());
  DepthBox box;
  Panel inner, deepest;
  Widget detached;
  ASSERT_FALSE(inner.add_child(&deepest));
  ASSERT_FALSE(box.pack_expand(&inner));
  // Only the root was given an area by hand. Joining the finished subtree to it provides the areas
  // read below.
  ASSERT_FALSE(root.add_child(&box));
  EXPECT_EQ(box.get_type(), "HorizontalBox");
  box.set_depth(0.25f);
  EXPECT_FLOAT_EQ(depth_of(box), 0.25f);
  EXPECT_FLOAT_EQ(depth_of(inner), 0.25f);
  EXPECT_FLOAT_EQ(depth_of(deepest), 0.25f);
  EXPECT_FLOAT_EQ(depth_of(root), 0.0f);

  // Without a draw area the box and its subtree are skipped.
  DepthBox alone;
  ASSERT_FALSE(alone.pack_expand(&detached));
  alone.set_depth(0.5f);
  EXPECT_EQ(detached.get_draw_area(), nullptr);
}

}  // namespace
