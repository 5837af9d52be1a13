/*
 * Builds a GUI tree of one Screen holding one camera widget over the recording renderer, and
 * beside it a scene graph with one camera, for tests to derive from. SetUp puts the camera into
 * the graph but does not register it with the widget, so a test has to call add_camera before a
 * frame can show the scene. A frame draws the tree and then lets 16 ms pass on the manual clock,
 * and frame_calls reads back which of four renderer calls were made, in order.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/selection_volume_node.h"
#include "tests/support/recording_renderer_fixture.h"

// A camera widget of 200 × 150 at (40, 30) on a Screen of the recording back
// end, and a client scene graph seen by a camera at (0, 0, 10) looking at
// the origin, near plane 1, far plane 100. Time moves only through tick.
class CameraWidgetTest : public RecordingRendererFixture<> {
 protected:
  static constexpr int32_t kX = 40, kY = 30, kW = 200, kH = 150;

  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    renderer->current_mode.width = 640;
    renderer->current_mode.height = 480;
    // The previous size is static in Screen and outlives any one object, so it is cleared before
    // the first Screen is built and again in TearDown.
    Screen::reset_previous_size_for_tests();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(640, 480);
    graph = std::make_unique<Scene::ClientSceneGraph>();
    camera = add_camera_node();
    widget = std::make_unique<CameraWidget>();
    ASSERT_FALSE(screen->add_child(widget.get()));
    widget->set_pos(kX, kY);
    widget->set_size(kW, kH);
    // Drops what the setup itself logged, so that a test counts its own lines alone.
    logger.take();
  }
  void TearDown() override {
    // The screen was given the widget as a raw pointer, so the widget goes first, while its parent
    // and the graph of its cameras still live.
    widget.reset();
    graph.reset();
    screen.reset();
    timer.reset();
    clock.reset();
    Screen::reset_previous_size_for_tests();
    RecordingRendererFixture<>::TearDown();
  }
  // The cast is unchecked and relies on the base fixture having made a RecordingRenderer.
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }

  Scene::CameraNode* add_camera_node() {
    Scene::CameraNode* node = graph->create_camera_node();
    graph->get_root_node()->add_child(node, true);
    node->set_view_direct({0, 0, 10}, {0, 0, 0}, 45.0f);
    node->set_near_plane(1.0f);
    node->set_far_plane(100.0f);
    node->update();
    return node;
  }
  // A dynamic object node at `at` with a selection volume of half size
  // `half` around it, filed in the index.
  Scene::DynamicObjectNode* add_owner(int32_t id, const Vector3D& at, float half = 0.5f) {
    Scene::DynamicObjectNode* owner = graph->create_dynamic_object_node();
    owner->set_object_id(id);
    owner->set_position(at.x, at.y, at.z);
    graph->get_root_node()->add_child(owner, true);
    Scene::SelectionVolumeNode* volume = graph->create_selection_volume_node();
    owner->add_child(volume, true);
    auto* box = new BoxVolume();
    box->set(Vector3D(-half, -half, -half), Vector3D(half, half, half));
    volume->set_original_own_volume(box);
    graph->get_spatial_index()->insert(volume);
    return owner;
  }
  // One frame of the GUI: the tree drawn, then the timers.
  void frame() {
    screen->draw_tree();
    tick();
  }
  void tick() {
    clock->advance_milliseconds(16);
    timer->update();
  }
  std::vector<std::string> frame_calls() {
    return rec()->call_names(
        {"push_viewport_top_left", "render_frame_to", "pop_viewport_and_matrix", "set_wireframe"});
  }

  // Declared in the order SetUp builds them, so that plain destruction, which runs in reverse,
  // would follow the order of TearDown.
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  Scene::CameraNode* camera = nullptr;
  std::unique_ptr<CameraWidget> widget;
};
