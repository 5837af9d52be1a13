/*
 * Follows impostor records from add_impostor through render and draw to end_frame, checking the
 * calls a recording renderer receives and the vertices left in the shared table. Records are
 * grouped into entries by the geometry chunk of a mesh's render list, so each mesh needs such a
 * list before it is added. Rendering turns entries into drawable instances, which the tests then
 * draw by hand, and ending the frame empties both. The fixture creates the renderer before the
 * impostor object and clears recorded calls only where a test asks for it.
 */
#include "core_engine/graphics/engine3d/custom_renderers/impostors_custom_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/custom_renderers/impostor_instance.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The unnamed namespace lets another test source define a class of the same name without a clash.
// Saving reports success and writes nothing.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

class ImpostorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
    impostors = new ImpostorsCustomRenderer();
  }
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }

  // A first render list over `chunk` whose one operation uses `material`.
  static void give_list(Mesh& mesh, const CountedPtr<GeometryChunk>& chunk,
                        CountedPtr<IMaterial> material) {
    auto list = CountedPtr<RenderList>::adopt(new RenderList());
    list->chunk = chunk;
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
    op->material = std::move(material);
    list->set_operations({op});
    mesh.renderables.push_back(list);
  }

  // Only x and the fade vary; the sizes 4 and 5 are what the vertex checks expect back.
  static ImpostorRecord record(float x, float fade) { return {{x, 2, 3}, 0.0f, 4, 5, fade}; }

  // Keeps the order in which the calls were recorded, not the order of `names`, so the result can
  // be compared as a sequence.
  std::vector<RecordingRenderizer::Call> calls_named(const std::vector<std::string>& names) {
    std::vector<RecordingRenderizer::Call> out;
    for (auto& call : renderer->calls()) {
      for (const auto& n : names) {
        if (call.name == n) out.push_back(call);
      }
    }
    return out;
  }

  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  ImpostorsCustomRenderer* impostors = nullptr;
};

}  // namespace

TEST_F(ImpostorsTest, MeshesOfOneChunkShareAnEntryAndFillQuads) {
  EXPECT_EQ(ImpostorsCustomRenderer::get_instance(), impostors);
  auto chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, nullptr));
  auto material = MemoryMaterial::make("impostor", {});
  Mesh first, second;
  give_list(first, chunk, CountedPtr<IMaterial>(material.get()));
  give_list(second, chunk, CountedPtr<IMaterial>(material.get()));
  // Only the first mesh gets textures, because the shared entry's drawable refers to the mesh that
  // was added first.
  first.first_texture = CSPTexture::adopt(new Texture());
  first.second_texture = CSPTexture::adopt(new Texture());
  impostors->add_impostor(first, record(1, 0.5f));
  impostors->add_impostor(second, record(7, 1.0f));
  ASSERT_EQ(impostors->entries.size(), 1u);
  EXPECT_EQ(impostors->entries[0].records.size(), 2u);
  EXPECT_EQ(impostors->find_mesh(second), 0u);

  auto lights = CountedPtr<LightSet>::adopt(new LightSet());
  // Rendering refills the list's instances but must leave lights that were set beforehand in
  // place.
  impostors->list->lights = lights;
  impostors->render(nullptr);
  EXPECT_EQ(impostors->list->lights.get(), lights.get());
  ASSERT_EQ(impostors->list->instances.size(), 1u);
  auto* drawable = static_cast<ImpostorInstance*>(impostors->list->instances[0]);
  EXPECT_EQ(drawable->draw_kind, CustomRenderInstance::DRAW_IMPOSTOR);
  EXPECT_EQ(drawable->mesh, &first);
  // Every word of the matrix has all bits set. That pattern is a NaN, which is unequal even to
  // itself, so the bits are compared instead of the floats.
  for (float word : drawable->state->world_matrix.m) {
    uint32_t bits;
    std::memcpy(&bits, &word, 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
  }

  // Forgets the calls made by render, so the sequence below comes from the two draws alone.
  renderer->clear_calls();
  drawable->draw();
  drawable->draw();
  const auto calls = calls_named({"set_draw_state", "add_texture", "draw_impostors"});
  // The first draw registers both textures and keeps their ids on the mesh; the second finds them
  // there and goes straight from draw state to drawing.
  const std::vector<std::string> expected = {"set_draw_state", "add_texture",    "add_texture",
                                             "draw_impostors", "set_draw_state", "draw_impostors"};
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].name, expected[i]) << i;
  EXPECT_EQ(calls[0].args, std::vector<int64_t>{3});
  // One draw call covers both records, so its argument is the number of quads.
  EXPECT_EQ(calls[3].args, std::vector<int64_t>{2});
  EXPECT_EQ(first.impostor_texture_id, static_cast<uint32_t>(calls[1].args[0]));
  EXPECT_EQ(first.impostor_second_texture_id, static_cast<uint32_t>(calls[2].args[0]));
  EXPECT_NE(first.impostor_texture_id, 0u);

  const ImpostorVertex* table = ImpostorsCustomRenderer::vertex_table();
  // Quads lie one after another in the order the records were added, so record q starts at vertex
  // q * 6, with its position and size repeated at each corner.
  for (uint32_t q = 0; q < 2; ++q) {
    for (uint32_t c = 0; c < kImpostorQuadVertices; ++c) {
      SCOPED_TRACE(q * 6 + c);
      const ImpostorVertex& v = table[q * kImpostorQuadVertices + c];
      EXPECT_EQ(v.position[0], q == 0 ? 1.0f : 7.0f);
      EXPECT_EQ(v.size[0], 4.0f);
      EXPECT_EQ(v.size[1], 5.0f);
      EXPECT_EQ(v.corner[0], kImpostorCorners[c][0]);
      EXPECT_EQ(v.corner[1], kImpostorCorners[c][1]);
      // The fade ends up in the low byte, cut rather than rounded: 0.5 * 255 = 127.5 gives 127.
      // The two middle bytes are zero.
      EXPECT_EQ(v.color & 0xFFu, q == 0 ? 127u : 255u);
      EXPECT_EQ(v.color & 0x00FFFF00u, 0u);
    }
  }

  impostors->end_frame();
  EXPECT_TRUE(impostors->entries.empty());
  EXPECT_TRUE(impostors->list->instances.empty());
  EXPECT_EQ(impostors->find_mesh(first), ImpostorsCustomRenderer::kNoEntry);
}

TEST_F(ImpostorsTest, RenderWithoutRecordsDrawsAnEmptyList) {
  impostors->render(nullptr);
  EXPECT_TRUE(impostors->list->instances.empty());
  // The list is handed to the renderer even when it is empty, exactly once and by address.
  const auto drawn = calls_named({"draw_custom_instances"});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].args, std::vector<int64_t>{reinterpret_cast<intptr_t>(impostors->list.get())});
}

TEST_F(ImpostorsTest, MaterialWithoutShaderStopsAfterDrawState) {
  auto chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, nullptr));
  Mesh mesh;
  // This material is made with no contents, so drawing sets the state and then stops before any
  // texture or quad call.
  give_list(mesh, chunk, CountedPtr<IMaterial>::adopt(new MemoryMaterial({}, {})));
  impostors->add_impostor(mesh, record(1, 1));
  impostors->render(nullptr);
  renderer->clear_calls();
  static_cast<ImpostorInstance*>(impostors->list->instances[0])->draw();
  const auto calls = renderer->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "set_draw_state");
  EXPECT_EQ(calls.back().args, std::vector<int64_t>{3});
}

TEST_F(ImpostorsTest, RecordsPastTheTableAreLoggedOncePerFrame) {
  // Has to exist before the draws, since it collects the warning they produce.
  RecordingLogger logger;
  auto chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, nullptr));
  Mesh mesh;
  mesh.set_name("tree");
  give_list(mesh, chunk, CountedPtr<IMaterial>(MemoryMaterial::make("impostor", {}).get()));
  for (int i = 0; i < 11000; ++i) impostors->add_impostor(mesh, record(1, 1));
  impostors->render(nullptr);
  auto* drawable = static_cast<ImpostorInstance*>(impostors->list->instances[0]);
  renderer->clear_calls();
  drawable->draw();
  drawable->draw();
  const auto drawn = calls_named({"draw_impostors"});
  ASSERT_EQ(drawn.size(), 2u);
  // At six vertices each, 10922 quads take 65532 vertices. The remaining 78 of the 11000 records
  // are left out, and the draw still goes ahead with those that fit.
  EXPECT_EQ(drawn[0].args, std::vector<int64_t>{10922});
  const auto logged = logger.take();
  // Both draws cut the records short, yet only one warning appears, naming the mesh and both
  // counts.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Impostors of mesh tree: 11000 records, 10922 drawn\n");
  EXPECT_EQ(logged[0].module, "ImpostorsCustomRenderer");
  EXPECT_EQ(logged[0].level, Logger::WARNING);
}
