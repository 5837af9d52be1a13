/*
 * Drives the instancing renderer against a recording renderer and checks which matrices, counts
 * and draw kind come out. A test gets a batch index from a key and a size, puts drawables into the
 * batch, adds matrices, then calls render with a pass whose value picks the draw list. Adding a
 * matrix makes the batch active, and rendering into a list empties both the matrices and the
 * active list again. The fixture creates the settings, the renderer and the custom renderer in
 * that order.
 */
#include "core_engine/graphics/engine3d/custom_renderers/instancing_custom_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/instancing_buffer.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/described_render_pass.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Reports success without storing anything, so changing a setting in a test has no lasting effect.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// Matrix i holds i + 1 in every element.
Matrix4D numbered(uint32_t i) {
  Matrix4D m;
  for (float& e : m.m) e = static_cast<float>(i + 1);
  return m;
}

class InstancingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
    // The registry holds the creator's reference.
    instancing = new InstancingCustomRenderer();
  }
  // The renderer goes before the settings, the reverse of SetUp. The custom renderer is held by
  // the renderer's registry, so instancing must not be used after this.
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }

  std::vector<RecordingRenderizer::Call> draws() {
    std::vector<RecordingRenderizer::Call> out;
    for (auto& call : renderer->calls()) {
      if (call.name == "draw_custom_instances") out.push_back(call);
    }
    return out;
  }

  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  InstancingCustomRenderer* instancing = nullptr;
};

}  // namespace

TEST_F(InstancingTest, RegisteredAndPublished) {
  EXPECT_EQ(InstancingCustomRenderer::get_instance(), instancing);
  ASSERT_EQ(renderer->custom_renderers.count("InstancingCustomRenderer"), 1u);
  EXPECT_EQ(renderer->custom_renderers["InstancingCustomRenderer"].get(), instancing);
}

TEST_F(InstancingTest, BatchCopiesAtMostOneBufferOfMatrices) {
  const uint32_t index = instancing->get_batch(42, 4096);
  // Asking again with the same key and size must find the existing batch rather than make a second
  // one.
  EXPECT_EQ(instancing->get_batch(42, 4096), index);
  auto drawable = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
  drawable->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  InstanceBatch& batch = *instancing->instance_batches[index];
  batch.instances.push_back(drawable.get());
  // One matrix is 16 floats, 64 bytes, so a buffer of 131072 bytes takes 2048 of them. The other
  // 952 of the 3000 have no room.
  for (uint32_t i = 0; i < 3000; ++i) instancing->add_matrix(index, numbered(i));
  ASSERT_EQ(instancing->active_batches, std::vector<uint32_t>{index});

  DescribedRenderPass pass(4);
  instancing->render(&pass);

  const InstancingBuffer& buffer = *batch.state->instancing_buffer;
  std::vector<uint8_t> expected(InstancingCustomRenderer::kBufferBytes);
  for (uint32_t i = 0; i < 2048; ++i) {
    const Matrix4D m = numbered(i);
    std::memcpy(expected.data() + size_t{i} * 64, m.m, 64);
  }
  EXPECT_TRUE(buffer.bytes == expected);
  const MatrixBatch& matrices = *instancing->matrix_batches[index];
  // The 952 left over are dropped with the rest, not kept for a later draw.
  EXPECT_EQ(matrices.count, 0u);
  EXPECT_TRUE(matrices.matrices.empty());
  EXPECT_EQ(batch.state->instancing_count, 2048u);
  EXPECT_EQ(batch.state->instancing_bytes, 131072u);
  EXPECT_EQ(batch.state->instancing_dirty, 1);
  EXPECT_EQ(batch.state->instanced, 1);
  EXPECT_EQ(drawable->state->instance_count, 2048);
  EXPECT_TRUE(instancing->active_batches.empty());

  const auto drawn = draws();
  ASSERT_EQ(drawn.size(), 1u);
  // The pass value 4 selects this list, and the recorded draw carries the list's address as its
  // sole argument.
  const CustomRenderList* list = instancing->lists[4].get();
  EXPECT_EQ(drawn[0].args, std::vector<int64_t>{reinterpret_cast<intptr_t>(list)});
  ASSERT_EQ(list->instances.size(), 1u);
  EXPECT_EQ(list->instances[0], drawable.get());
}

TEST_F(InstancingTest, DrawKindFollowsHardwareAbility) {
  struct Case {
    std::string name;
    uint32_t caps;
    int32_t hardware_class;
    int32_t shader_model;
    uint32_t expected_kind;
  };
  // The second row gets hardware drawing; the others change the 0x10 bit, the class or the shader
  // model and fall back to software.
  const std::vector<Case> cases = {
      {"no capability bit", 0, 2, 3, CustomRenderInstance::DRAW_SOFTWARE_INSTANCED},
      {"able hardware", 0x10, 2, 3, CustomRenderInstance::DRAW_HARDWARE_INSTANCED},
      {"class 3", 0x10, 3, 3, CustomRenderInstance::DRAW_SOFTWARE_INSTANCED},
      {"shader model 2", 0x10, 1, 2, CustomRenderInstance::DRAW_SOFTWARE_INSTANCED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renderer->caps = c.caps;
    renderer->hardware_class = c.hardware_class;
    renderer->shader_model = c.shader_model;
    // Setting 0 first turns the next call into a real change even when the previous case left the
    // value at 1.
    vars->set_int_var("vg_enable_hw_instancing", 0);
    // The change signal re-reads the setting.
    vars->set_int_var("vg_enable_hw_instancing", 1);
    const uint32_t index = instancing->get_batch(7, 16);
    auto drawable = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
    instancing->instance_batches[index]->instances.assign(1, drawable.get());
    instancing->add_matrix(index, numbered(0));
    DescribedRenderPass pass(0);
    instancing->render(&pass);
    EXPECT_EQ(drawable->draw_kind, c.expected_kind);
    // The batch for key 7 and list 0 outlive this drawable, so both are emptied before the next
    // case fills them again.
    instancing->instance_batches[index]->instances.clear();
    instancing->lists[0]->clear();
  }
}

TEST_F(InstancingTest, PassOutsideTheListsDrawsNothing) {
  RecordingLogger logger;
  const uint32_t index = instancing->get_batch(1, 16);
  instancing->add_matrix(index, numbered(0));
  DescribedRenderPass pass(9);
  instancing->render(&pass);
  // Rendering twice yields a single log entry, so a repeated bad pass does not flood the log.
  instancing->render(&pass);
  EXPECT_TRUE(draws().empty());
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Instancing pass with reserved value 9 draws nothing\n");
  EXPECT_EQ(calls[0].module, "InstancingCustomRenderer");
  EXPECT_EQ(calls[0].level, Logger::WARNING);

  // The end of the frame empties the active list even though no pass drew the batch. Were the
  // batch still marked as listed, the next add_matrix would leave it out.
  instancing->end_frame();
  EXPECT_TRUE(instancing->active_batches.empty());
  // Active again in the next frame, once.
  instancing->add_matrix(index, numbered(1));
  instancing->add_matrix(index, numbered(2));
  EXPECT_EQ(instancing->active_batches, std::vector<uint32_t>{index});
}
