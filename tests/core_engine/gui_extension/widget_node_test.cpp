// Widget nodes in a client scene graph seen through a camera widget on the
// recording back end: the frame setup queues them, and the matrices that
// reach list 3 are checked against the camera widget's projection.
#include "core_engine/gui_extension/widget_node.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui_extension/widget_node_constants.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/gui_extension/camera_widget_fixture.h"

namespace {

namespace k = widget_node_constants;

constexpr int32_t kPanelW = 40, kPanelH = 10;

// Records what reaches it and may run a nested call from its handler.
class ProbeButton : public Button {
 public:
  // The point is noted before the nested call runs, so points counts each arrival, including one
  // caused from inside the handler.
  bool handle_event(Event* event) override {
    points.push_back({event->mouse_button.x, event->mouse_button.y});
    if (nested) nested_answer = nested();
    return Button::handle_event(event);
  }
  std::vector<std::array<int32_t, 2>> points;
  std::function<bool()> nested;
  // Starts as true so that a false seen later can only come from the nested call.
  bool nested_answer = true;
};

// The coordinates are relative to the widget that is given the event, here a node's top widget.
Event mouse_press(int32_t x, int32_t y) {
  Event event;
  event.type = MOUSE_BUTTON;
  event.mouse_button.button_index = 1;
  event.mouse_button.pressed = true;
  event.mouse_button.x = x;
  event.mouse_button.y = y;
  return event;
}

class WidgetNodeTest : public CameraWidgetTest {
 protected:
  void SetUp() override {
    CameraWidgetTest::SetUp();
    // Capturing has to be on before a frame is drawn, or that frame leaves no matrices to check.
    rec()->capture_gui_lists = true;
    widget->add_camera(camera, graph.get());
    // The first frame gives the camera the view's aspect.
    frame();
    // Drops the warm-up frame so that last_gui() cannot answer with it.
    rec()->gui_list_frames.clear();
  }
  // A shown widget node at `at` holding a red 40 × 10 panel.
  WidgetNode* add_node(const Vector3D& at) {
    // The caller gets a plain pointer to a node that sits in the graph; a test may delete it
    // early, as the centring test does between positions.
    auto* node = new WidgetNode();
    graph->get_root_node()->add_child(node, true);
    node->set_position(at.x, at.y, at.z);
    graph->get_spatial_index()->insert(node->get_mesh_node());
    node->set_camera_widget(widget.get());
    Widget* top = node->get_top_widget();
    top->set_size(kPanelW, kPanelH);
    auto* panel = new Panel();
    panel->set_parent_deletes();
    panel->set_background(RGBA_Color(255, 0, 0, 255));
    top->add_child(panel);
    panel->set_pos(0, 0);
    panel->set_size(kPanelW, kPanelH);
    top->show();
    return node;
  }

  // The matrices list 3 held in the last frame.
  const RecordingRenderizer::GuiListFrame& last_gui() {
    EXPECT_FALSE(rec()->gui_list_frames.empty());
    return rec()->gui_list_frames.back();
  }

  // A widget pixel through a list-3 matrix and the frame's view (the GUI
  // pass draws without projection) to camera-widget pixels.
  static std::array<float, 2> to_view(const RecordingRenderizer::GuiListFrame& frame,
                                      const Matrix4D& world, float px, float py) {
    // After the divide by w, x runs from -1 to 1 across the view and is mapped to 0 to kW; with
    // the 200-pixel width, 0.5 becomes 150. The y axis is turned over because widget pixels count
    // downwards.
    const Vector4D clip = frame.view * (world * Vector4D(px, py, 0.0f, 1.0f));
    return {(clip.x / clip.w + 1.0f) * 0.5f * kW, (1.0f - clip.y / clip.w) * 0.5f * kH};
  }

  // The panel's corners in camera-widget pixels after one frame.
  std::array<float, 4> panel_rect() {
    // Each call draws a frame of its own and reads only the first matrix, so it suits tests with a
    // single node in view.
    frame();
    const auto& gui = last_gui();
    EXPECT_FALSE(gui.matrices.empty());
    // EXPECT does not stop the helper, so an empty list has to return here before front() is
    // called on it.
    if (gui.matrices.empty()) return {0, 0, 0, 0};
    const auto a = to_view(gui, gui.matrices.front(), 0, 0);
    const auto b = to_view(gui, gui.matrices.front(), kPanelW, kPanelH);
    return {a[0], a[1], b[0], b[1]};
  }
};

TEST_F(WidgetNodeTest, ConstructionState) {
  WidgetNode* node = add_node({0, 0, 0});
  EXPECT_STREQ(node->get_name(), "WidgetNode");
  EXPECT_EQ(node->get_min_scale(), 10.0f);
  EXPECT_EQ(node->get_max_scale(), 20.0f);
  EXPECT_EQ(node->get_scale_factor(), 1.0f);
  EXPECT_FALSE(node->get_stay_on_screen());
  EXPECT_TRUE(node->is_draw_enabled());
  ASSERT_NE(node->get_mesh_node(), nullptr);
  EXPECT_EQ(node->get_mesh_node()->get_parent(), node);
  EXPECT_EQ(node->get_mesh_node()->controlled.front(), node);
  const MaterialState& state = *node->rendering_parameters;
  EXPECT_TRUE(state.switches[0]);
  EXPECT_FALSE(state.switches[1]);
  EXPECT_FALSE(state.switches[2]);
  EXPECT_EQ(state.render_value, k::kNodeRenderValue);
  EXPECT_EQ(node->pass_mask, k::kForwardPassMask);
  // add_node() shows the top widget, so the hidden starting state can be seen only on a node made
  // directly.
  WidgetNode fresh;
  EXPECT_FALSE(fresh.get_top_widget()->is_visible());
}

TEST_F(WidgetNodeTest, WidgetMeshesReachOnlyTheGuiList) {
  rec()->clear_calls();
  frame();
  // The screen draws meshes of its own, so their count without a node is the baseline. An equal
  // count later, along with one matrix in the GUI list, shows that the node's mesh took only that
  // route.
  const size_t screen_draws = rec()->call_names({"draw_gui_mesh"}).size();
  add_node({0, 0, 0});
  rec()->clear_calls();
  frame();
  EXPECT_EQ(rec()->call_names({"draw_gui_mesh"}).size(), screen_draws);
  EXPECT_EQ(last_gui().matrices.size(), 1u);
}

TEST_F(WidgetNodeTest, DistanceScaleIsClampedAndScaled) {
  // The camera sits at (0, 0, 10): a node at z is 10 - z away.
  const Matrix4D& view = camera->projection.view_matrix;
  struct Case {
    float distance, factor, min_scale, want_scale, want_s;
  };
  // The distance is multiplied by the factor, then held between the minimum and the default
  // maximum of 20, and the scale is kDistanceScale divided by the result. So 4 × 2 = 8 is raised
  // to 10 and 12 × 2 = 24 is cut to 20. With distance and minimum both 0 the answer is 0, not a
  // division by zero.
  const Case cases[] = {
      {5, 1, 10, k::kDistanceScale / 10, 10},
      {15, 1, 10, k::kDistanceScale / 15, 15},
      {30, 1, 10, k::kDistanceScale / 20, 20},
      {4, 2, 10, k::kDistanceScale / 10, 10},
      {7.5f, 2, 10, k::kDistanceScale / 15, 15},
      {12, 2, 10, k::kDistanceScale / 20, 20},
      {0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WidgetNode node;
    node.set_position(0, 0, 10 - c.distance);
    node.set_scale_factor(c.factor);
    node.set_min_scale(c.min_scale);
    const Vector3D got = node.get_distance_scale(view);
    EXPECT_NEAR(got.x, c.want_scale, 1e-4f) << c.distance << " x" << c.factor;
    EXPECT_NEAR(got.y, c.want_scale, 1e-4f) << c.distance << " x" << c.factor;
    // The third component is not a scale: it carries the clamped distance itself.
    EXPECT_NEAR(got.z, c.want_s, 1e-3f) << c.distance << " x" << c.factor;
  }
}

TEST_F(WidgetNodeTest, PanelSitsCentredOnTheProjectedNode) {
  for (const Vector3D& at : {Vector3D(0, 0, 0), Vector3D(1.5f, -1, 2), Vector3D(-2, 1, -3)}) {
    WidgetNode* node = add_node(at);
    const Vector3D p = widget->project(at);
    const auto r = panel_rect();
    EXPECT_NEAR((r[0] + r[2]) * 0.5f, p.x, 1.0f);
    // The panel stands on the node: its bottom edge, not its middle, is at the projected y.
    EXPECT_NEAR(r[3], p.y, 1.0f);
    // The size in pixels must not change with depth, so it gets a much tighter tolerance than the
    // position.
    EXPECT_NEAR(r[2] - r[0], kPanelW, 0.01f);
    EXPECT_NEAR(r[3] - r[1], kPanelH, 0.01f);
    // panel_rect() reads the first matrix, so this node must be gone before the next position is
    // tried.
    delete node;
  }
}

TEST_F(WidgetNodeTest, PanelFollowsTheNodeAndSkipsBehindTheCamera) {
  WidgetNode* node = add_node({0, 0, 0});
  // One frame at the old place comes first, so that the next reading shows a node moved after it
  // was drawn.
  panel_rect();
  node->set_position(2, 1, 0);
  const Vector3D p = widget->project({2, 1, 0});
  const auto r = panel_rect();
  EXPECT_NEAR((r[0] + r[2]) * 0.5f, p.x, 1.0f);
  EXPECT_NEAR(r[3], p.y, 1.0f);
  // Behind the camera, with a volume still in view.
  node->set_position(0, 0, 10.5f);
  frame();
  // The frame is still recorded, only with no matrix in it.
  EXPECT_TRUE(last_gui().matrices.empty());
}

TEST_F(WidgetNodeTest, StayOnScreenKeepsThePanelInside) {
  WidgetNode* node = add_node({0, 0, 0});
  // The node's x projected to 190 in the 200-pixel view: the panel reaches
  // 10 pixels past the right edge.
  const Vector3D edge = widget->unproject(190.0f, 75.0f, widget->project({0, 0, 0}).z);
  node->set_position(edge.x, edge.y, edge.z);
  auto r = panel_rect();
  // The right edge is the node's 190 plus half the panel's width, 20.
  EXPECT_NEAR(r[2], 210.0f, 1.0f);
  node->set_stay_on_screen(true);
  r = panel_rect();
  EXPECT_NEAR(r[2], kW, 0.01f);
  EXPECT_NEAR(r[0], kW - kPanelW, 0.01f);
  // The offset is the overhang with its sign turned: 200 - 210 = -10.
  EXPECT_EQ(node->get_screen_offset_x(), -10);
  node->set_stay_on_screen(false);
  // The setter clears both offsets itself; no frame has run since the call.
  EXPECT_EQ(node->get_screen_offset_x(), 0);
  EXPECT_EQ(node->get_screen_offset_y(), 0);
  r = panel_rect();
  EXPECT_NEAR(r[0], 170.0f, 1.0f);
}

TEST_F(WidgetNodeTest, VideoCaptureSwitchesDrawingOffAndOn) {
  vars.set_int_var("vg_video_capture_mode", 0);
  add_node({0, 0, 0});
  WidgetNode* second = add_node({1, 0, 0});
  frame();
  EXPECT_EQ(last_gui().matrices.size(), 2u);
  vars.set_int_var("vg_video_capture_mode", 1);
  // The change of the variable reaches the node at once, before another frame is drawn.
  EXPECT_FALSE(second->is_draw_enabled());
  frame();
  EXPECT_TRUE(last_gui().matrices.empty());
  vars.set_int_var("vg_video_capture_mode", 0);
  frame();
  EXPECT_EQ(last_gui().matrices.size(), 2u);
}

TEST_F(WidgetNodeTest, DeferredRendererGivesPassMaskEight) {
  rec()->deferred_answer = true;
  WidgetNode deferred;
  // The mask is read straight after construction, so it has to be chosen in the constructor from
  // the renderer's answer at that moment.
  EXPECT_EQ(deferred.pass_mask, k::kDeferredPassMask);
  rec()->deferred_answer = false;
  WidgetNode forward;
  EXPECT_EQ(forward.pass_mask, k::kForwardPassMask);
}

TEST_F(WidgetNodeTest, VisibilityGoesThroughTheVolumeNode) {
  WidgetNode* node = add_node({0, 0, 0});
  EXPECT_TRUE(node->is_visible());
  node->set_visible(false);
  EXPECT_FALSE(node->is_visible());
  frame();
  EXPECT_TRUE(last_gui().matrices.empty());
  node->set_visible(true);
  frame();
  EXPECT_EQ(last_gui().matrices.size(), 1u);
  // The volume node holds the visibility. Once it is deleted the widget node drops its pointer,
  // reports itself invisible, and a later set_visible(true) has nothing to act on.
  delete node->get_mesh_node();
  EXPECT_EQ(node->get_mesh_node(), nullptr);
  EXPECT_FALSE(node->is_visible());
  node->set_visible(true);
  EXPECT_FALSE(node->is_visible());
}

TEST_F(WidgetNodeTest, InputReachesTheDeepestWidgetUnderThePoint) {
  // The node is in no scene graph and has no camera widget; input sent to the top widget needs
  // neither.
  WidgetNode node;
  Widget* top = node.get_top_widget();
  top->set_size(100, 40);
  top->show();
  auto* outer = new Panel();
  outer->set_parent_deletes();
  top->add_child(outer);
  outer->set_pos(10, 5);
  outer->set_size(60, 30);
  auto* button = new ProbeButton();
  button->set_parent_deletes();
  outer->add_child(button);
  button->set_pos(20, 10);
  button->set_size(20, 10);

  Event over_button = mouse_press(35, 20);
  EXPECT_TRUE(top->handle_event(&over_button));
  ASSERT_EQ(button->points.size(), 1u);
  // Each level subtracts its own position: (35, 20) less the panel's (10, 5) is (25, 15), less the
  // button's (20, 10) is (5, 5).
  EXPECT_EQ(button->points[0], (std::array<int32_t, 2>{5, 5}));
  // The event itself keeps the top widget's coordinates.
  EXPECT_EQ(over_button.mouse_button.x, 35);

  // The panel ends at x 70, so x 90 hits only the top widget, which does not handle the press.
  Event over_top = mouse_press(90, 35);
  EXPECT_FALSE(top->handle_event(&over_top));
  EXPECT_EQ(button->points.size(), 1u);

  // Sends a second press to the top widget while it is still handling the first. That call has to
  // be refused; if it got through, the button would start the next one and the calls would not
  // end.
  button->nested = [top] {
    Event again = mouse_press(35, 20);
    return top->handle_event(&again);
  };
  Event outer_call = mouse_press(35, 20);
  top->handle_event(&outer_call);
  EXPECT_FALSE(button->nested_answer);
  // One point from the first press and one from the outer call; the nested press added none.
  EXPECT_EQ(button->points.size(), 2u);
}

TEST_F(WidgetNodeTest, DestroyedCameraWidgetIsForgotten) {
  WidgetNode* node = add_node({0, 0, 0});
  frame();
  EXPECT_EQ(last_gui().matrices.size(), 1u);
  // The widget dies while the node stays in the graph, so the node's pointer to it must be
  // cleared, or the next frame would use a destroyed widget.
  widget.reset();
  EXPECT_EQ(node->get_camera_widget(), nullptr);
  // Another view of the same scene: the node has no widget to project with.
  auto other = std::make_unique<CameraWidget>();
  ASSERT_FALSE(screen->add_child(other.get()));
  other->set_pos(kX, kY);
  other->set_size(kW, kH);
  other->add_camera(camera, graph.get());
  frame();
  EXPECT_TRUE(last_gui().matrices.empty());
  other.reset();
}

}  // namespace
