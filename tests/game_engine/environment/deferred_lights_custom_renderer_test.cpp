/*
 * Checks what the deferred light renderer hands to the back end, using a renderer that records
 * calls instead of drawing. The fixture puts both shaders in the memory loader and sets a camera
 * and an empty light set; each test then creates the renderer, which registers itself. After
 * render(), drawn_lists() picks the batches out of the recorded calls. Shaders have to be added or
 * removed before construction, when the templates are built.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "game_engine/environment/deferred_lights_custom_renderer.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The recording back end, whose slot 100 records the list it is handed.
class DeferredLightsRecordingTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture::SetUp();
    // Borrowed from the fixture's renderer, only to reach the recorded calls through the derived
    // type.
    recording = dynamic_cast<RecordingRenderizer*>(renderer.get());
    ASSERT_NE(recording, nullptr);
    for (const char* name : {"PP.DeferredShading", "PP.DeferredLighting"}) add_shader(name);
    auto view = CountedPtr<FrameState>::adopt(new FrameState());
    view->cameras[0] = CountedPtr<Camera>::adopt(new Camera());
    renderer->current_camera = view;
    renderer->frame_lights = CountedPtr<LightSet>::adopt(new LightSet());
  }
  void TearDown() override {
    // Erased while the back end still exists, before the base fixture takes it down.
    renderer->custom_renderers.erase(DeferredLightsCustomRenderer::kName);
    RecordingRendererFixture::TearDown();
  }
  void add_shader(const char* name) {
    // The shader has a single parameter, so every other one the renderer looks up by name is
    // absent, and rendering must still work.
    auto shader = CountedPtr<MemoryShader>::adopt(new MemoryShader(name, {"local_light_pos"}));
    shader->parameter_kinds = {PARAM_VECTOR};
    loader.shaders[name] = CountedPtr<IShader>(shader.get());
  }
  DeferredLightsCustomRenderer* make_renderer() {
    new DeferredLightsCustomRenderer();
    return dynamic_cast<DeferredLightsCustomRenderer*>(
        renderer->find_custom_renderer(DeferredLightsCustomRenderer::kName));
  }
  // The lists slot 100 was handed, by address.
  std::vector<int64_t> drawn_lists() {
    std::vector<int64_t> lists;
    for (const auto& call : recording->calls()) {
      // The back end records the list's address as its first integer argument.
      if (call.name == "draw_custom_instances") lists.push_back(call.args.at(0));
    }
    return lists;
  }

  RecordingRenderizer* recording = nullptr;
};

TEST_F(DeferredLightsRecordingTest, ViewWithoutLightsStillHandsTheEmptiedBatchOn) {
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  ASSERT_TRUE(lights->has_templates());
  Light one;
  one.set_type(Light::POINT);
  one.range_end = 2.0f;
  renderer->frame_lights->add(&one, IDENTITY, 0);
  lights->render(nullptr);
  EXPECT_EQ(lights->batch->kept.size(), 1u);

  // The first draw left one instance in the batch, so the second has something to clear when no
  // lights remain.
  renderer->frame_lights->other_lights.clear();
  lights->render(nullptr);
  EXPECT_TRUE(lights->batch->kept.empty());
  EXPECT_TRUE(lights->records.empty());
  // The batch address is converted to the integer type of the recorded arguments so the two can be
  // compared.
  const auto batch = static_cast<int64_t>(reinterpret_cast<intptr_t>(lights->batch.get()));
  // Two entries mean that the empty batch was handed over as well, and equal addresses mean that
  // one batch object serves both draws.
  EXPECT_EQ(drawn_lists(), (std::vector<int64_t>{batch, batch}));
}

TEST_F(DeferredLightsRecordingTest, WithoutAShaderItIsRegisteredAndHandsNothingOn) {
  // One missing shader is enough: without both templates render() makes no draw call at all,
  // unlike a view that merely has no lights.
  loader.shaders.erase("PP.DeferredLighting");
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  EXPECT_FALSE(lights->has_templates());
  lights->render(nullptr);
  EXPECT_TRUE(drawn_lists().empty());
}

TEST_F(DeferredLightsRecordingTest, DestroyingItLeavesTheRegistry) {
  make_renderer();
  ASSERT_NE(renderer->find_custom_renderer(DeferredLightsCustomRenderer::kName), nullptr);
  // TearDown erases the same name again, so erasing has to accept a name that is already gone.
  renderer->custom_renderers.erase(DeferredLightsCustomRenderer::kName);
  EXPECT_EQ(renderer->find_custom_renderer(DeferredLightsCustomRenderer::kName), nullptr);
}

}  // namespace
