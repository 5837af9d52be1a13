// The sky's two lists: a pass draws the one its reserved value names, the
// end of the frame empties both and lets their drawables go.
#include "game_engine/environment/weather/sky_custom_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "tests/support/described_render_pass.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Each test gets a fresh recording renderer and one SkyCustomRenderer. Tests queue instances into
// the sky's lists, run a pass or end the frame, then judge the result from the recorded calls, the
// list sizes and the reference counts.
class SkyRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory goes in before create_renderer is called, because the static_cast below is valid
    // only if the object made is a RecordingRenderizer.
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
    // The registry holds the creator's reference.
    sky = new SkyCustomRenderer();
  }
  void TearDown() override { renderer.reset(); }

  // The addresses of the lists drawn through slot 100, in order.
  std::vector<int64_t> drawn_lists() {
    // Only draw_custom_instances calls count; their first argument is taken as the list's address.
    std::vector<int64_t> out;
    for (const auto& call : renderer->calls()) {
      if (call.name == "draw_custom_instances" && !call.args.empty()) out.push_back(call.args[0]);
    }
    return out;
  }
  static int64_t address(CustomRenderList* list) {
    // Brings a pointer to the integer form of the recorded arguments, so the two can be compared.
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(list));
  }
  static CountedPtr<CustomRenderInstance> billboard() {
    // adopt takes over the reference from new, so a billboard passed straight to a list is kept
    // alive by that list alone.
    return CountedPtr<CustomRenderInstance>::adopt(
        new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
  }

  QuietGlobalVars vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  SkyCustomRenderer* sky = nullptr;
};

}  // namespace

TEST_F(SkyRendererTest, RegisteredAndPublished) {
  EXPECT_EQ(SkyCustomRenderer::get_instance(), sky);
  ASSERT_EQ(renderer->custom_renderers.count("SkyCustomRenderer"), 1u);
  EXPECT_EQ(renderer->custom_renderers["SkyCustomRenderer"].get(), sky);
  EXPECT_NE(sky->get_list(0), sky->get_list(1));
  EXPECT_EQ(sky->get_list(2), nullptr);
}

TEST_F(SkyRendererTest, PassDrawsTheListItsReservedValueNames) {
  // The count is shared by all instances, so the test compares with a baseline and not with zero.
  const uint32_t alive = CustomRenderInstance::get_alive_count();
  sky->get_list(SkyCustomRenderer::kNormalList)->add_geometry(billboard());
  sky->get_list(SkyCustomRenderer::kReflectedList)->add_geometry(billboard());
  sky->get_list(SkyCustomRenderer::kReflectedList)->add_geometry(billboard());
  EXPECT_EQ(CustomRenderInstance::get_alive_count(), alive + 3);

  struct Case {
    int32_t reserved;
    CustomRenderList* drawn;
  };
  // 2 and -1 lie just outside the two valid values, one on each side; neither may fall back to a
  // list.
  const std::vector<Case> cases{
      {0, sky->get_list(0)}, {1, sky->get_list(1)}, {2, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reserved);
    renderer->clear_calls();
    DescribedRenderPass pass(c.reserved);
    sky->render(&pass);
    const std::vector<int64_t> drawn = drawn_lists();
    if (c.drawn) {
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_EQ(drawn[0], address(c.drawn));
    } else {
      EXPECT_TRUE(drawn.empty());
    }
  }
  // Drawing does not consume a list: both still hold their instances after four passes, and only
  // end_frame empties them.
  EXPECT_EQ(sky->get_list(0)->instances.size(), 1u);
  EXPECT_EQ(sky->get_list(1)->instances.size(), 2u);

  sky->end_frame();
  EXPECT_TRUE(sky->get_list(0)->instances.empty());
  EXPECT_TRUE(sky->get_list(1)->instances.empty());
  EXPECT_TRUE(sky->get_list(1)->kept.empty());
  EXPECT_EQ(CustomRenderInstance::get_alive_count(), alive);
}

TEST_F(SkyRendererTest, ClonedBillboardGoesInItsOwnState) {
  CountedPtr<CustomRenderInstance> sun = billboard();
  sun->state->color = Vector4D(1.0f, 0.9f, 0.5f, 1.0f);
  sun->state->priority = 3;
  CountedPtr<CustomRenderInstance> copy = sun->clone();
  sky->get_list(0)->add_geometry(sun);
  sky->get_list(1)->add_geometry(copy);
  EXPECT_NE(copy->state.get(), sun->state.get());
  EXPECT_EQ(copy->state->priority, 3u);
  EXPECT_FLOAT_EQ(copy->state->color.y, 0.9f);
  sky->end_frame();
  // The test's own pointer is the one reference left, so the list has dropped its share.
  EXPECT_EQ(sun->ref_count, 1);
  EXPECT_EQ(copy->ref_count, 1);
}

TEST_F(SkyRendererTest, InstanceGoesWithTheRenderer) {
  // This destroys the sky renderer too, so the fixture's raw sky pointer must not be used
  // afterwards.
  renderer.reset();
  EXPECT_EQ(SkyCustomRenderer::get_instance(), nullptr);
}
