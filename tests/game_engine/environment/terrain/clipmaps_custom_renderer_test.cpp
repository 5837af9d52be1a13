// The terrain's custom renderers over the recording back end: the clipmap
// renderer's setters reset its caches only on a change, and neither
// renderer draws.
#include "game_engine/environment/terrain/clipmaps_custom_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "game_engine/environment/terrain/terrain_custom_renderer.h"
#include "tests/support/described_render_pass.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace Terrain {
namespace clipmaps_test {

// Owns a recording renderer and registers both custom renderers with it, so that tests can inspect
// counters and recorded calls without a graphics device.
class TerrainRenderers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be installed before create_renderer runs, since the static_cast below
    // relies on getting a RecordingRenderizer back.
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
    // The registry holds the creators' references.
    clipmaps = new ClipmapsCustomRenderer(owner);
    second = new TerrainCustomRenderer();
  }
  void TearDown() override { renderer.reset(); }

  // Declared first, so the variables are constructed before the renderer and outlive it.
  QuietGlobalVars vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  // Kept, never called: any address will do.
  TerrainManager* owner = reinterpret_cast<TerrainManager*>(uintptr_t{0x40});
  // Borrowed pointers: the registry keeps the objects alive, so the tests neither delete them nor
  // use them after TearDown.
  ClipmapsCustomRenderer* clipmaps = nullptr;
  TerrainCustomRenderer* second = nullptr;
};

TEST_F(TerrainRenderers, RegisteredUnderTheirNames) {
  // Lookup must return the very objects made in SetUp, which shows that constructing them is
  // enough to register them.
  EXPECT_EQ(renderer->find_custom_renderer("ClipmapsCustomRenderer"), clipmaps);
  EXPECT_EQ(renderer->find_custom_renderer("TerrainCustomRenderer"), second);
  EXPECT_EQ(clipmaps->get_owner(), owner);
}

TEST_F(TerrainRenderers, SettersResetTheCachesOnlyOnAChange) {
  struct Case {
    std::string name;
    std::function<void(bool)> set;
    std::function<bool()> get;
  };
  const std::vector<Case> switches{
      {"water", [&](bool on) { clipmaps->set_water_enabled(on); },
       [&] { return clipmaps->is_water_enabled(); }},
      {"wireframe", [&](bool on) { clipmaps->set_wireframe(on); },
       [&] { return clipmaps->is_wireframe(); }},
      {"detail", [&](bool on) { clipmaps->set_detail_enabled(on); },
       [&] { return clipmaps->is_detail_enabled(); }},
  };
  // The rows share one renderer, so each takes its own starting value and reset count instead of
  // assuming defaults.
  for (const Case& c : switches) {
    SCOPED_TRACE(c.name);
    const bool was = c.get();
    const uint32_t resets = clipmaps->get_reset_count();
    // Writing the current value back must leave the count alone. The flip that follows adds one,
    // and repeating the flipped value adds nothing: from a count of 5 the readings would be 5, 6
    // and 6.
    c.set(was);
    EXPECT_EQ(clipmaps->get_reset_count(), resets);
    c.set(!was);
    EXPECT_EQ(c.get(), !was);
    EXPECT_EQ(clipmaps->get_reset_count(), resets + 1);
    c.set(!was);
    EXPECT_EQ(clipmaps->get_reset_count(), resets + 1);
  }
  // None of the three switches may configure; below, only a real mode change does.
  EXPECT_EQ(clipmaps->get_configure_count(), 0u);

  const uint32_t resets = clipmaps->get_reset_count();
  // Mode 0 is the starting mode, so setting it is no change.
  clipmaps->set_mode(0);
  EXPECT_EQ(clipmaps->get_reset_count(), resets);
  EXPECT_EQ(clipmaps->get_configure_count(), 0u);
  // The editor mode has the value 2, so this is a change from 0 and costs one reset and one
  // configure. The later set_mode(2) names the same mode and must add neither.
  clipmaps->set_mode(ClipmapsCustomRenderer::kEditorMode);
  EXPECT_EQ(clipmaps->get_mode(), 2);
  EXPECT_EQ(clipmaps->get_reset_count(), resets + 1);
  EXPECT_EQ(clipmaps->get_configure_count(), 1u);
  clipmaps->set_mode(2);
  EXPECT_EQ(clipmaps->get_reset_count(), resets + 1);
  EXPECT_EQ(clipmaps->get_configure_count(), 1u);

  // Has no value to compare with, so it resets each time it is called here: the second reset since
  // the count was taken, after the one from the mode change.
  clipmaps->world_map_changed();
  EXPECT_EQ(clipmaps->get_reset_count(), resets + 2);
}

TEST_F(TerrainRenderers, NeitherDraws) {
  // Each pass value gets a fresh description and an emptied call record, so a draw would be traced
  // to the value that caused it.
  for (int32_t value : {0, 1, 2}) {
    DescribedRenderPass pass(value);
    renderer->clear_calls();
    clipmaps->render(&pass);
    second->render(&pass);
    clipmaps->end_frame();
    EXPECT_TRUE(renderer->call_names({"draw_custom_instances"}).empty());
  }
}

}  // namespace clipmaps_test
}  // namespace Terrain
