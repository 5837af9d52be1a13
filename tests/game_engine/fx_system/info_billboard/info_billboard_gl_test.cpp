// An info billboard drawn on llvmpipe: DejaVu Sans written into the text
// mesh, a project "info_billboard" shader reading the render colour, and
// the text's pixels read back where its anchor projects.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "game_engine/fx_system/info_billboard/c_info_billboard.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/game_engine/fx_system/interfaces/fx_test_support.h"
#include "tests/game_engine/fx_system/interfaces/scene_frame_gl.h"
#include "tests/support/folder_material_loader.h"

namespace info_billboard_test {
namespace {

// Window side in pixels. The window is square and the camera's aspect is 1, so projected() can use
// one scale for both axes.
constexpr int kSize = 128;
constexpr float kCameraDistance = 12.0f;
constexpr float kFieldOfView = 45.0f;

// The glyph coverage in the render colour (the record's colour), times the
// material colour's alpha.
const char kShader[] =
    "property vec4 MaterialColor\n{\n}\nproperty texture texture_base\n{\n}\n"
    "parameter vec4 OverrideColor\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = ibv\nfragment_shader = ibf\n"
    "depth_test = false\ndepth_write = false\ntwo_sided = true\n}\n}\n";
const char kVertex[] =
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";
// Coverage scales the colour and the output alpha stays 1, so uncovered parts of a glyph quad come
// out black like the cleared background. That lets the test tell text from background by the red
// channel alone.
const char kFragment[] =
    "uniform sampler2D texture_base;\n"
    "uniform vec4 MaterialColor;\n"
    "uniform vec4 OverrideColor;\n"
    "void main() {\n"
    "  float a = texture2D(texture_base, gl_TexCoord[0].xy).a;\n"
    "  gl_FragColor = vec4(OverrideColor.rgb * MaterialColor.a * a, 1.0);\n"
    "}\n";

// Fixture with an open renderer, a folder of shaders, a default font and a scene with one camera
// on the z axis. The billboards under test are kept in `effects`, so that TearDown can end them
// while the graph, font and renderer still exist.
class InfoBillboardGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // The skip leaves SetUp before the renderer is opened. TearDown still runs afterwards, which
    // is why it has to cope with members that were never filled.
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    use_plain_scene(1000.0f);
    ASSERT_NE(open(kSize, kSize), nullptr);
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader_file(name, text); });
    write_shader_file("info_billboard.gl", kShader);
    write_shader_file("ibv.vert", kVertex);
    write_shader_file("ibf.frag", kFragment);
    // The renderer gets only a raw pointer to the loader, while the fixture owns it. The shader
    // files are written and the pointer is set before the standard materials are created.
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();

    ASSERT_TRUE(FontManager::create());
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    // istreambuf_iterator copies the raw bytes, whitespace included. Formatted extraction would
    // drop bytes from the font.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    // The manager must exist by now, hence create() above. Billboards take their font from here
    // unless told otherwise, and the test's font record gives only a size.
    FontManager::get_singleton_instance()->set_default_font(
        CSPFont::adopt(new FontScalable(buffer)));

    graph = std::make_unique<Scene::ClientSceneGraph>();
    manager.graph = graph.get();
    camera = graph->create_camera_node();
    graph->get_root_node()->add_child(camera, true);
    camera->set_far_plane(1000.0f);
    camera->set_active();
    camera->set_view_direct({0, 0, kCameraDistance}, {0, 0, 0}, kFieldOfView);
    camera->set_aspect(1.0f);
    camera->update();
  }
  void TearDown() override {
    // Effects go first, because their nodes hang in the graph and their text uses the font. The
    // graph follows, and then the font manager. The renderer's raw pointer is cleared before the
    // loader it points to is freed, and the base class comes last.
    effects.clear();
    settings.reset();
    set.reset();
    graph.reset();
    FontManager::destroy();
    // Null when SetUp skipped or failed before the window was opened.
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  void draw() {
    // Black, so any red in the read-back must come from the text.
    renderer->get_state_cache()->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    fx_test::draw_scene_frame(*renderer, *graph, *camera, settings, set);
  }
  std::vector<uint8_t> read_all() {
    std::vector<uint8_t> p(static_cast<size_t>(kSize) * kSize * 4);
    // Rows are packed without padding, as the (y * kSize + x) * 4 index in the test assumes. Row 0
    // is the bottom one, which matches projected().
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  // Where a point of the z = 0 plane lands, in pixels from the bottom left.
  static std::pair<float, float> projected(float x, float y) {
    // For the anchor at (2, 1): x = (2 / 4.97 + 1) * 0.5 * 128, about 89.8, and y = (1 / 4.97 + 1)
    // * 0.5 * 128, about 76.9.
    const float half_height =
        kCameraDistance * std::tan(kFieldOfView * 0.5f * 3.14159265f / 180.0f);
    return {(x / half_height + 1.0f) * 0.5f * kSize, (y / half_height + 1.0f) * 0.5f * kSize};
  }

  fx_test::TestManager manager;
  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  Scene::CameraNode* camera = nullptr;
  CountedPtr<RenderListSet> set;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  std::vector<Effect::CSPEffect> effects;
};

TEST_F(InfoBillboardGLTest, TheTextShowsInItsColourWhereItsAnchorProjects) {
  // The anchor: an effect of the manager at (2, 1, 0).
  auto* anchor_effect = new fx_test::TestEffect(nullptr, 7);
  anchor_effect->position = Vector3D(2.0f, 1.0f, 0.0f);
  // The reference point below carries only the id 7, so the effect has to be findable in the
  // manager under that key.
  manager.effects[7] = Effect::CSPEffect::adopt(anchor_effect);
  Effect::CSPReferencePoint anchor =
      Effect::CSPReferencePoint::adopt(new Effect::CReferencePoint());
  anchor->set_effect_id(7);

  DynamicDataStruct d;
  d.set_str_var("effect_type", "info_billboard");
  d.set_str_var("text", "88");
  // Green and blue are set to zero and red is left at its default, so the text should be pure red.
  d.set_float_var("color_g", 0.0f);
  d.set_float_var("color_b", 0.0f);
  d.set_float_var("scaling", 0.05f);
  // The variable holds the address of the counted pointer itself, not of the point, so `anchor`
  // must still be alive when start() reads it.
  d.set_pointer_var("reference_point", &anchor);
  DynamicDataStruct* font = d.set_dynamic_data_struct_var("font");
  font->set_float_var("size", 32.0f);
  // Made directly and not through the manager, so `effects` is what keeps it alive for the frames
  // below.
  Effect::CSPEffect made = Effect::CInfoBillboard::create(nullptr, -1);
  effects.push_back(made);
  auto* billboard = static_cast<Effect::CInfoBillboard*>(made.get());
  ASSERT_TRUE(made->start(Effect::CSPReferencePoint(), &d, 0.0f));
  EXPECT_EQ(billboard->get_reference_point().get(), anchor.get());
  ASSERT_NE(billboard->get_text_mesh(), nullptr);
  ASSERT_GT(billboard->get_text_mesh()->get_surface_count(), 0u);
  EXPECT_EQ(billboard->get_font().style.size, 32);

  // Each call clears the window first, so the pixels read back are those of the second frame
  // alone.
  draw();
  draw();
  const std::vector<uint8_t> pixels = read_all();
  int lit = 0;
  int greenish = 0;
  float sum_x = 0.0f;
  int low_y = kSize;
  int high_y = -1;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
      // Soft glyph edges with less than about half coverage are not counted.
      if (p[0] < 128) continue;
      ++lit;
      if (p[1] > 64) ++greenish;
      sum_x += static_cast<float>(x);
      low_y = std::min(low_y, y);
      high_y = std::max(high_y, y);
    }
  }
  // Fatal on purpose: the mean below divides by `lit`, and low_y and high_y mean nothing until a
  // pixel has been found.
  ASSERT_GT(lit, 20);
  // Text, not a filled quad: well under the area of its box.
  EXPECT_LT(lit, 600);
  // A white or wrongly coloured text would also pass the red threshold, so this is what proves
  // that the record's colour reached the shader.
  EXPECT_EQ(greenish, 0);
  const auto [px, py] = projected(2.0f, 1.0f);
  // The mean x of the lit pixels is compared with the anchor's 89.8. The 8 pixel margin leaves
  // room for the shape of the digits.
  EXPECT_NEAR(sum_x / static_cast<float>(lit), px, 8.0f);
  // Centred across the anchor, standing on it.
  EXPECT_NEAR(static_cast<float>(low_y), py, 4.0f);
  // The lowest lit row lies near the anchor's row and the highest more than 10 rows above it, so
  // the text rises from the anchor and is not centred on it vertically.
  EXPECT_GT(static_cast<float>(high_y), py + 10.0f);
}

}  // namespace
}  // namespace info_billboard_test
