// Widget nodes drawn on llvmpipe through the fixed path: a scene graph
// widget over the whole window shows a node holding a red 40 × 10 panel
// with a label, read back from the window's top left.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/scene_graph_widget.h"
#include "core_engine/gui_extension/widget_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/support/folder_material_loader.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kPanelW = 40, kPanelH = 10;

// Inclusive bounds of the red pixels; x0 > x1 when there are none.
struct Bounds {
  // Starting at the far ends lets the first red pixel set all four bounds through min and max,
  // with no special first case.
  int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
};

class WidgetNodeGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    use_plain_scene(100.0f);
    ASSERT_NE(open(kW, kH), nullptr);
    // The shader and material files have to be in the folder before create_standard_materials
    // loads through the loader.
    write_shader_file("v.vert", standard_shader_texts::kVertex);
    write_shader_file("c.frag", standard_shader_texts::kColor);
    write_shader_file("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader_file("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader_file("material.present.gl", standard_shader_texts::kPresent);
    write_shader_file("material.basic.gl", standard_shader_texts::kBasic);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();

    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kW, kH);
    widget = std::make_unique<SceneGraphWidget>();
    ASSERT_FALSE(screen->add_child(widget.get()));
    widget->set_pos(0, 0);
    widget->set_size(kW, kH);
    Scene::CameraNode* camera = widget->get_camera_node();
    camera->set_view_direct({0, 0, 5}, {0, 0, 0}, 45.0f);
    camera->set_near_plane(1.0f);
    camera->set_far_plane(100.0f);
    camera->update();

    Scene::ClientSceneGraph& graph = *widget->get_scene_graph();
    // Only a plain pointer is kept and the fixture does not delete the node, so it is usable just
    // as long as the widget's scene graph holds it.
    node = new WidgetNode();
    graph.get_root_node()->add_child(node, true);
    // The spatial index takes the node's mesh node, not the widget node itself.
    graph.get_spatial_index()->insert(node->get_mesh_node());
    node->set_camera_widget(widget.get());
    Widget* top = node->get_top_widget();
    top->set_size(kPanelW, kPanelH);
    auto* panel = new Panel();
    // The panel comes from new and no pointer to it is kept, so its parent has to delete it; the
    // label below is handled the same way.
    panel->set_parent_deletes();
    panel->set_background(RGBA_Color(255, 0, 0, 255));
    top->add_child(panel);
    panel->set_pos(0, 0);
    panel->set_size(kPanelW, kPanelH);
    auto* label = new Label();
    label->set_parent_deletes();
    label->set_text("hp");
    panel->add_child(label);
    label->set_pos(2, 1);
    label->set_size(20, 8);
    // The top widget of a new node starts hidden, so without this call nothing would be drawn.
    top->show();
    // The first frame gives the camera the view's aspect.
    draw();
  }
  void TearDown() override {
    widget.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    // The renderer holds a plain pointer to the loader, so it is cleared before the loader is
    // destroyed. The check covers a SetUp that stopped before there was a renderer.
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // The window cleared blue, then the GUI drawn once.
  void draw() {
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  }
  static Bounds red_bounds() {
    std::vector<unsigned char> p(static_cast<size_t>(kW) * kH * 4);
    // Nothing here swaps buffers, so the frame is read from the back buffer that draw() painted.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    Bounds b;
    for (int row = 0; row < kH; ++row) {
      for (int x = 0; x < kW; ++x) {
        const unsigned char* c = &p[(static_cast<size_t>(row) * kW + x) * 4];
        // The blue clear colour fails this test on red and on blue. Label pixels may fail it too,
        // which does no harm: the bounds depend only on the outermost red pixels.
        if (c[0] < 200 || c[1] > 60 || c[2] > 60) continue;
        // Row 0 from glReadPixels is the bottom line, so it becomes y 239.
        const int y = kH - 1 - row;
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
      }
    }
    return b;
  }
  // Moves the node to the world point under window pixel (x, y) at the
  // depth of the origin.
  void place_at_pixel(float x, float y) {
    // Projecting the origin yields the depth value that unproject needs to turn a pixel back into
    // a point.
    const Vector3D at = widget->unproject(x, y, widget->project({0, 0, 0}).z);
    node->set_position(at.x, at.y, at.z);
  }
  // The node's projected point must be the middle of the panel's bottom edge. The bounds are
  // inclusive, hence the + 1: for a node at the origin, seen at (160, 120), columns 140 to 179
  // give (140 + 179 + 1) / 2 = 160, and a last row of 119 gives 120.
  void expect_on_node(const Bounds& b) {
    ASSERT_FALSE(b.empty());
    const Vector3D p = widget->project(node->get_world_position());
    EXPECT_NEAR((b.x0 + b.x1 + 1) * 0.5f, p.x, 1.0f);
    EXPECT_NEAR(static_cast<float>(b.y1 + 1), p.y, 1.0f);
    EXPECT_NEAR(b.x1 - b.x0 + 1, kPanelW, 1);
    EXPECT_NEAR(b.y1 - b.y0 + 1, kPanelH, 1);
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<SceneGraphWidget> widget;
  WidgetNode* node = nullptr;
};

TEST_F(WidgetNodeGLTest, PanelStandsCentredOnTheNodeAndFollowsIt) {
  draw();
  expect_on_node(red_bounds());
  node->set_position(1.0f, -0.5f, 1.0f);
  draw();
  expect_on_node(red_bounds());
  // Behind the camera.
  node->set_position(0, 0, 7);
  draw();
  // The camera stands at z 5 looking towards the origin, so a node at z 7 must leave no red at
  // all.
  EXPECT_TRUE(red_bounds().empty());
}

TEST_F(WidgetNodeGLTest, StayOnScreenPullsThePanelInsideTheView) {
  // A 40-pixel panel centred on 310 spans 290 to 330, so the window edge at 320 cuts off its last
  // 10 columns.
  place_at_pixel(310, 120);
  draw();
  Bounds b = red_bounds();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.x1, kW - 1);
  EXPECT_NEAR(b.x0, 290, 1);
  node->set_stay_on_screen(true);
  draw();
  b = red_bounds();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.x1, kW - 1);
  // The panel is whole again and still touches the right edge: it was shifted left, not shrunk.
  EXPECT_EQ(b.x1 - b.x0 + 1, kPanelW);
  EXPECT_EQ(b.y1 - b.y0 + 1, kPanelH);
  node->set_stay_on_screen(false);
  draw();
  // Switching the option off must leave no shift behind, so the cut panel is back at 290.
  b = red_bounds();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.x1, kW - 1);
  EXPECT_NEAR(b.x0, 290, 1);
}

}  // namespace
