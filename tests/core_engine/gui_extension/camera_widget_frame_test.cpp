// The camera widget's frames against the recording back end: the calls a
// frame makes, the lists it leaves empty, the switches that skip parts of
// it, and its registry of cameras.
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/gui_extension/scene_graph_widget.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"
#include "core_engine/scene/visual/nodes/fog_influencer.h"
#include "tests/core_engine/gui_extension/camera_widget_fixture.h"
#include "tests/support/memory_render_mode.h"

namespace {

using ShiningSun = Scene::DirectionalLightInfluencer;

using Names = std::vector<std::string>;
// What one full frame leaves in the record, in order. The set_wireframe call belongs to the frame
// setup: it is missing when the setup is switched off or no camera is active, while the other
// three still come.
const Names kFrame{"set_wireframe", "push_viewport_top_left", "render_frame_to",
                   "pop_viewport_and_matrix"};

// Adds a sun in room 0 and registers the fixture's camera with the widget, so that a frame has
// both a scene and a light to work on.
class CameraWidgetFrameTest : public CameraWidgetTest {
 protected:
  void SetUp() override {
    CameraWidgetTest::SetUp();
    // A sun, so that the frame registers a light.
    Scene::RoomNode* room = graph->get_room(0);
    // A graph may come with room 0 already made; it is created only when the lookup finds none.
    if (!room) room = graph->create_room(0);
    room->add_influencer(&sun);
    widget->add_camera(camera, graph.get());
    rec()->clear_calls();
  }
  // The room holds the address of sun, a member of this class, and members here are destroyed
  // before those of the base. The graph therefore has to go while the test object is still whole.
  // The base resets both pointers again, which does nothing on empty ones.
  void TearDown() override {
    widget.reset();
    graph.reset();
    CameraWidgetTest::TearDown();
  }
  // Checks that a frame left nothing behind: both the instances and the kept entries of every
  // list, and both groups of lights. The light set itself must still exist; the assertion on it
  // leaves this helper before a null set would be read, but does not end the calling test.
  void expect_lists_empty() {
    RenderListSet& lists = widget->get_render_lists();
    for (uint32_t k = 0; k < RenderListSet::kListCount; ++k) {
      EXPECT_TRUE(lists.lists[k]->instances.empty()) << k;
      EXPECT_TRUE(lists.lists[k]->kept.empty()) << k;
    }
    ASSERT_TRUE(lists.frame_state->lights);
    EXPECT_TRUE(lists.frame_state->lights->primary_lights.empty());
    EXPECT_TRUE(lists.frame_state->lights->other_lights.empty());
  }

  ShiningSun sun;
};

TEST_F(CameraWidgetFrameTest, FrameSetsUpDrawsAndEmptiesTheLists) {
  // A frame with the sun registers it; seen here through the light index.
  frame();
  EXPECT_EQ(frame_calls(), kFrame);
  // The lists are already empty again when the frame returns, so the index written into the sun is
  // the trace that it was registered.
  EXPECT_GE(sun.light_index, 0);
  const auto calls = rec()->calls();
  for (const auto& call : calls) {
    if (call.name != "push_viewport_top_left") continue;
    // The area's screen position and size, depth test and depth clear on,
    // colour clear from the widget's flag (off).
    EXPECT_EQ(call.args, (std::vector<int64_t>{kX, kY, kW, kH, 1, 1, 0}));
  }
  const FrameState& state = *widget->get_render_lists().frame_state;
  EXPECT_EQ(state.viewport.x, kX);
  EXPECT_EQ(state.viewport.y, kY);
  EXPECT_EQ(state.viewport.width, kW);
  EXPECT_EQ(state.viewport.height, kH);
  EXPECT_EQ(state.viewport.options[2], 1);
  EXPECT_EQ(state.widget_byte, 0);
  // The frame writes the aspect of the drawn area into the camera, here 200 / 150 = 1.333. The
  // cast keeps the division from being done in integers, which would give 1.
  EXPECT_FLOAT_EQ(camera->projection.aspect, static_cast<float>(kW) / kH);
  EXPECT_EQ(widget->get_render_settings().editor_window, 1);
  expect_lists_empty();

  // Bars move the viewport between them; the clear flag reaches the renderer.
  widget->set_top_bar(20);
  // With 20 rows off the top and 10 off the bottom, the viewport starts at y 30 + 20 = 50 and is
  // 150 - 30 = 120 high; x and width stay as they were.
  widget->set_bottom_bar(10);
  widget->set_clear_background(true);
  rec()->clear_calls();
  frame();
  for (const auto& call : rec()->calls()) {
    if (call.name != "push_viewport_top_left") continue;
    EXPECT_EQ(call.args, (std::vector<int64_t>{kX, kY + 20, kW, kH - 30, 1, 1, 1}));
  }

  // Bars over the whole area leave nothing to render, and nothing breaks.
  widget->set_top_bar(100);
  // The bars add up to 100 + 50 = 150, the widget's whole height, so no rows are left between
  // them. Not even a viewport is pushed, yet the widget must still ask for the next frame, or it
  // would stay still after the bars shrink.
  widget->set_bottom_bar(kH - 100);
  rec()->clear_calls();
  frame();
  EXPECT_TRUE(frame_calls().empty());
  EXPECT_TRUE(widget->needs_redraw());
}

TEST_F(CameraWidgetFrameTest, RenderListSwitchAtRunTimeSkipsTheDrawButStillEmpties) {
  // Set to 0 and drawn once first, so that the change to 1 further down proves the variable is
  // read anew and not just when the widget is built.
  vars.set_int_var("dbg_disable_renderlist", 0);
  frame();
  EXPECT_FALSE(widget->are_render_lists_disabled());
  rec()->clear_calls();
  vars.set_int_var("dbg_disable_renderlist", 1);
  EXPECT_TRUE(widget->are_render_lists_disabled());
  frame();
  EXPECT_EQ(frame_calls(),
            (Names{"set_wireframe", "push_viewport_top_left", "pop_viewport_and_matrix"}));
  // The frame setup ran (the sun registered) and the lists were emptied.
  EXPECT_GE(sun.light_index, 0);
  // Emptying must not depend on the draw: if it did, entries would pile up frame after frame while
  // the switch is on.
  expect_lists_empty();

  // The draw switch skips the setup alone.
  vars.set_int_var("dbg_disable_renderlist", 0);
  // Here set_wireframe is the missing call, as it is made by the skipped setup, while the renderer
  // is still asked to draw the lists.
  vars.set_int_var("dbg_disable_draw_to_render_lists", 1);
  rec()->clear_calls();
  frame();
  EXPECT_EQ(frame_calls(),
            (Names{"push_viewport_top_left", "render_frame_to", "pop_viewport_and_matrix"}));
}

TEST_F(CameraWidgetFrameTest, RenderWithPathOnlyForKnownPathsAndRestoresThePrevious) {
  Scene::SceneRenderSettings& settings = widget->get_render_settings();
  settings.render_path = "main";
  // Cleared by hand, so that the two calls below can be told apart: a refused path leaves it at 0,
  // an accepted one sets it to 1.
  settings.post_process_changed = 0;
  widget->render_with_path("nowhere");
  EXPECT_TRUE(frame_calls().empty());
  EXPECT_EQ(settings.post_process_changed, 0);

  rec()->add_render_path_object("fancy", renderer->new_render_pass_list());
  // Cleared after the path is added, so that the record holds the calls of render_with_path alone.
  rec()->clear_calls();
  widget->render_with_path("fancy");
  EXPECT_EQ(frame_calls(), kFrame);
  for (const auto& call : rec()->calls()) {
    if (call.name != "push_viewport_top_left") continue;
    // The viewport is the full 640 by 480 from the origin, not the widget's own 200 by 150 at (40,
    // 30).
    EXPECT_EQ(call.args, (std::vector<int64_t>{0, 0, 640, 480, 1, 1, 0}));
  }
  // The set took the path for that frame.
  EXPECT_EQ(widget->get_render_lists().render_path, "fancy");
  // The settings are back at the path they had before the call, while the list set still names the
  // one it last drew with.
  EXPECT_EQ(settings.render_path, "main");
  EXPECT_EQ(settings.post_process_changed, 1);
}

TEST_F(CameraWidgetFrameTest, DisabledWidgetRecordsNothingAndStopsTracking) {
  int tracked = 0;
  widget->mouse_tracked.connect([&](int32_t, int32_t, int32_t) { ++tracked; });
  frame();
  frame();
  // The count so far, taken before the widget is disabled; later ticks must leave it exactly here.
  const int before = tracked;
  EXPECT_GT(before, 0);
  widget->set_enabled(false);
  rec()->clear_calls();
  frame();
  frame();
  EXPECT_TRUE(frame_calls().empty());
  EXPECT_EQ(tracked, before);
  widget->set_enabled(true);
  frame();
  // Two frames give the four calls twice, so the enabled widget draws again in the second frame
  // with no outside request for a redraw.
  frame();
  EXPECT_EQ(frame_calls(),
            (Names{"set_wireframe", "push_viewport_top_left", "render_frame_to",
                   "pop_viewport_and_matrix", "set_wireframe", "push_viewport_top_left",
                   "render_frame_to", "pop_viewport_and_matrix"}));
  EXPECT_GT(tracked, before);
}

TEST_F(CameraWidgetFrameTest, DecorationsDrawBarsAndTheBackgroundWhileListsAreOff) {
  widget->set_background_color(RGBA_Color(10, 20, 30, 255));
  // A plain colour also ends in TEXTURE mode, so the mode alone does not tell a colour from a
  // texture.
  EXPECT_EQ(widget->get_background().get_mode(), StyleBox::TEXTURE);
  widget->clear_background_style();
  EXPECT_EQ(widget->get_background().get_mode(), StyleBox::NONE);
  widget->set_background_texture("no such texture");
  // The mode changes even for a name that no texture was made for, so it says nothing about
  // whether the lookup found one.
  EXPECT_EQ(widget->get_background().get_mode(), StyleBox::TEXTURE);
  // The renderer's answer for the name, whatever it is.
  EXPECT_EQ(widget->get_background().get_texture_ID(), renderer->get_texture_id("no such texture"));
  // Every frame queues the next one.
  frame();
  EXPECT_TRUE(widget->needs_redraw());
  rec()->clear_calls();
  // Nothing asks for a redraw between the two frames, so the full set of calls here comes from the
  // request the first one queued.
  frame();
  EXPECT_EQ(frame_calls(), kFrame);
}

// Registry cases, in order, on one widget.
TEST_F(CameraWidgetTest, CameraRegistry) {
  // Both extra cameras live in the graph from the start, but the third is registered only inside
  // its own step.
  Scene::CameraNode* second = add_camera_node();
  Scene::CameraNode* third = add_camera_node();
  const int32_t first_id = widget->add_camera(camera, graph.get());
  const int32_t second_id = widget->add_camera(second, graph.get());
  // One case of the table: act is run, then the active id and the number of warnings it logged are
  // compared. The cases share one widget, so each starts from the state the one before left.
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t active;
    size_t warnings;
  };
  int32_t third_id = -1;
  // The id last handed to set_active_camera.
  int32_t asked = 0;
  auto activate = [&](int32_t id) {
    asked = id;
    widget->set_active_camera(id);
  };
  // The refused ids all expect second_id, because a refusal must leave the camera chosen in the
  // second step active. Moving or dropping that step changes what the later ones should see.
  const std::vector<Step> steps = {
      {"the first camera is active, the second not", [] {}, first_id, 0},
      {"the second made active", [&] { activate(second_id); }, second_id, 0},
      {"an id past the table is refused", [&] { activate(0x00FFFFF0); }, second_id, 1},
      {"a destroyed camera's id is stale",
       [&] {
         // Registered and then deleted before it is ever activated, so the id was valid once and
         // its slot is now free.
         third_id = widget->add_camera(third, graph.get());
         delete third;
         activate(third_id);
       },
       second_id, 1},
      {"the wrong generation of a live slot is refused",
       [&] {
         // Keeps the slot index of the first camera but asks for generation 5. That camera was
         // registered first and carries generation 0, so the slot is in use and the id still
         // matches nothing.
         activate(static_cast<int32_t>(ConstantIDList<int>::make_id(
             ConstantIDList<int>::index_of(static_cast<uint32_t>(first_id)), 5)));
       },
       second_id, 1},
      {"destroying the active camera frees it", [&] { delete second; }, -1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Empties the log before each step, so that warnings of earlier steps are not counted again.
    logger.take();
    step.act();
    EXPECT_EQ(widget->get_active_camera(), step.active);
    const auto warnings = logged("CameraWidget", Logger::WARNING);
    // Has to stop the test on a mismatch, since the next lines read warnings[0].
    ASSERT_EQ(warnings.size(), step.warnings);
    if (step.warnings) {
      EXPECT_EQ(warnings[0], "Invalid camera ID: " + std::to_string(asked));
    }
  }
  EXPECT_FALSE(widget->get_cameras().is_valid(static_cast<uint32_t>(third_id)));
  EXPECT_FALSE(widget->get_cameras().is_valid(static_cast<uint32_t>(second_id)));
  // Three cameras were registered and two deleted, so the first is the one left, although it is
  // not active.
  EXPECT_EQ(widget->get_cameras().count(), 1);

  // The next frame renders no scene (no frame setup) and reads nothing freed.
  rec()->clear_calls();
  // The active camera was deleted in the last step and no other took its place, so set_wireframe
  // is missing from the calls below.
  frame();
  EXPECT_EQ(frame_calls(),
            (Names{"push_viewport_top_left", "render_frame_to", "pop_viewport_and_matrix"}));

  // After 127 registrations in all the generation is back at 0.
  const int32_t made = 4;  // first, second, third and the one below
  // The same camera is registered over and over; each call makes an entry of its own with a new
  // id.
  widget->add_camera(camera, graph.get());
  int32_t id = -1;
  // Runs i from 4 to 126, which is 123 registrations and brings the total to 127. Generations
  // count from 0, so the last of them has 126, and the next one wraps to 0.
  for (int32_t i = made; i < 127; ++i) id = widget->add_camera(camera, graph.get());
  EXPECT_EQ(ConstantIDList<int>::generation_of(static_cast<uint32_t>(id)), 126);
  id = widget->add_camera(camera, graph.get());
  EXPECT_EQ(ConstantIDList<int>::generation_of(static_cast<uint32_t>(id)), 0);
  // Freed slots came back first.
  EXPECT_EQ(widget->get_cameras().slot_count(), 128u - 2u);
  widget->set_active_camera(id);
  EXPECT_EQ(widget->get_active_camera(), id);
  // Activating a camera in the widget also makes it the active one of its graph.
  EXPECT_EQ(graph->get_active_camera(), camera);
}

TEST_F(CameraWidgetTest, SceneGraphWidgetOwnsItsSceneAndRendersIt) {
  auto preview = std::make_unique<SceneGraphWidget>();
  ASSERT_FALSE(screen->add_child(preview.get()));
  preview->set_pos(300, 100);
  preview->set_size(160, 120);
  ASSERT_NE(preview->get_scene_graph(), nullptr);
  ASSERT_NE(preview->get_camera_node(), nullptr);
  ASSERT_NE(preview->get_sun_light(), nullptr);
  EXPECT_NE(preview->get_active_camera(), CameraWidget::NO_CAMERA);
  EXPECT_EQ(preview->get_active_camera_node(), preview->get_camera_node());
  // The expected direction is (-2/3, 1/3, 2/3), which has length 1, as 4/9 + 1/9 + 4/9 = 1.
  const Vector3D& d = preview->get_sun_light()->light.direction;
  EXPECT_NEAR(d.x, -0.6666666f, 1e-5f);
  EXPECT_NEAR(d.y, 0.3333333f, 1e-5f);
  EXPECT_NEAR(d.z, 0.6666666f, 1e-5f);
  Scene::RoomNode* room = preview->get_scene_graph()->get_room(0);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(std::distance(room->influencers_begin(), room->influencers_end()), 2);
  rec()->clear_calls();
  // Called directly with the widget's position and size, without the screen drawing its tree, and
  // it must still make the calls of a full frame.
  preview->render(300, 100, 160, 120, 0, 0, 1);
  EXPECT_EQ(frame_calls(), kFrame);
  // The sun still points the same way after the frame applied it.
  EXPECT_NEAR(preview->get_sun_light()->light.direction.x, -0.6666666f, 1e-5f);
  preview.reset();
}

}  // namespace
