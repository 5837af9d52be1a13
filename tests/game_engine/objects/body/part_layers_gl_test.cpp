// A body's part layers drawn on llvmpipe and read back, and its colour
// renderable on the mesh's real render lists.
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/api/opengl/window_frame.h"
#include "tests/support/folder_material_loader.h"

namespace {

// Width and height of the window, the drawn frame and the read-back, which takes pixel (32, 32).
constexpr int kSize = 64;
using Pixel = std::array<int, 3>;

// Green is also the clear colour in draw_centre, so reading kGreen means that nothing was drawn at
// the centre.
const Pixel kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};

// A white tint unless the material's colour says otherwise.
const char kFlat[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 1, 1, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";

// Draws the torso's second painting colour (column 0, row 1).
const char kPaint[] =
    "uniform vec4 PaintingColors[12];\nvoid main() { gl_FragColor = PaintingColors[6]; }\n";
// The size matches the shader's array of 12. Entry 6 being column 0 of row 1 makes it two rows of
// six columns: a part's first colour is at its column, its second at column + 6.
const char kArmor[] =
    "parameter vec4[] PaintingColors\n{\nsize = 12\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = paint\n"
    "depth_test = false\n}\n}\n";

// Tests put a mesh from box() into make_body(), change layers or colours on the body, then compare
// the centre pixel that draw_centre() reads back. Each draw sets up a fresh frame from the graph,
// so a change shows in the next call.
class BodyPartLayersGL : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    use_plain_scene(100.0f);
    // The renderer must be open before the loader is built on it. If this fails, the rest of SetUp
    // and the test are skipped, but TearDown still runs.
    ASSERT_NE(open(kSize, kSize), nullptr);
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader_file(name, text); });
    // The shader and material files are written before anything loads them: a material is named by
    // its file without the ".gl", as box() does with "material.flat".
    write_shader_file("material.flat.gl", kFlat);
    write_shader_file("paint.frag", kPaint);
    write_shader_file("character.armor.gl", kArmor);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();

    graph = std::make_unique<Scene::ClientSceneGraph>();
    camera = graph->create_camera_node();
    graph->get_root_node()->add_child(camera, true);
    // The near face of the unit box is 5.5 from the camera. At 45 degrees the view there is about
    // 4.6 high, so the box covers some 14 of the 64 pixels and the centre lies well inside it.
    camera->set_view_direct({0, 0, 6}, {0, 0, 0}, 45.0f);
    camera->set_aspect(1.0f);
    camera->update();
  }
  // Users go before what they use: the body before the graph that made its node, the meshes and
  // render lists before the renderer. The renderer holds a plain pointer to the loader, so that is
  // cleared before the loader goes; it may be null here if the window did not open.
  void TearDown() override {
    body.reset();
    settings.reset();
    set.reset();
    graph.reset();
    meshes.clear();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // A unit box whose one surface is named `part`, on the flat material or
  // another one.
  Mesh* box(const char* part, const char* material = "material.flat") {
    // The adopted reference is shared with `meshes`, which keeps the mesh alive until TearDown;
    // callers get a plain pointer and must not release it.
    auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
    BoxVolume unit;
    unit.set(Vector3D(-0.5f, -0.5f, -0.5f), Vector3D(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(MeshUtils::mesh_from_polygon_volume(unit, *mesh));
    CountedPtr<IMaterial> flat = loader->create_material(material);
    // EXPECT, not ASSERT, because a fatal check cannot be used in a function that returns a value.
    EXPECT_TRUE(flat);
    for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
      mesh->get_surface(i)->set_material(flat);
    }
    mesh->get_surface(0)->set_name(part);
    mesh->create_renderables(0);
    meshes.push_back(mesh);
    return mesh.get();
  }
  // Besides joining the graph, the body's node is tied to a box volume entered in the spatial
  // index, so that frame setup can find it. There is no owner, so these tests see the body's
  // effects through pixels and render lists alone.
  void make_body(Mesh* mesh) {
    body = std::make_unique<ObjectBody>(*graph, nullptr);
    graph->get_root_node()->add_child(body->static_mesh_node, true);
    body->set_mesh(mesh, 0);
    Scene::VisibilityVolumeNode* volume = graph->create_visibility_volume_node(false);
    graph->get_root_node()->add_child(volume, true);
    auto* shape = new BoxVolume();
    shape->set(Vector3D(-0.5f, -0.5f, -0.5f), Vector3D(0.5f, 0.5f, 0.5f));
    volume->set_original_own_volume(shape);
    graph->get_spatial_index()->insert(volume);
    volume->add_node(body->static_mesh_node);
  }

  // The pixel at the middle of one frame cleared green.
  Pixel draw_centre() {
    // The settings are kept from frame to frame, while the render list set is new each time and
    // carries nothing over from the last draw.
    if (!settings) settings = std::make_unique<Scene::SceneRenderSettings>();
    set = window_frame::new_set(*renderer);
    EXPECT_EQ(settings->setup_frame(*graph, *camera, *set), 0);
    window_frame::draw(*renderer, *set, kSize, kSize, {0, 1, 0, 1});
    unsigned char p[4] = {};
    // The frame is read from the back buffer, where it has just been drawn. Alpha is read too but
    // dropped.
    glReadBuffer(GL_BACK);
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }
  // Taking the messages also removes them, so a call whose result is ignored clears the log for
  // the next check.
  std::vector<std::string> layer_warnings() { return logger.take_messages(ObjectBody::kModule, 1); }

  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  std::vector<CountedPtr<Mesh>> meshes;
  Scene::CameraNode* camera = nullptr;
  CountedPtr<RenderListSet> set;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  std::unique_ptr<ObjectBody> body;
};

// Allows each channel to be off by 3, for rounding on the way to the frame buffer.
MATCHER_P(NearColor, want, "") {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(arg[i] - want[i]) > 3) return false;
  }
  return true;
}

TEST_F(BodyPartLayersGL, TheTopmostShownLayerIsDrawn) {
  make_body(box("torso"));
  EXPECT_THAT(draw_centre(), NearColor(Pixel{255, 255, 255}));
  // Layer 0 is shown from the start and layer 1 is not, so the red given to layer 1 must wait for
  // set_bodypart_visible.
  body->set_bodypart_material_color(0, "torso", 0, RGBA_Color(0, 0, 255, 255), false);
  body->set_bodypart_material_color(1, "torso", 0, RGBA_Color(255, 0, 0, 255), false);
  EXPECT_THAT(draw_centre(), NearColor(kBlue)) << "layer 1 is still hidden";
  body->set_bodypart_visible(1, "torso", true);
  EXPECT_THAT(draw_centre(), NearColor(kRed));
  body->set_bodypart_visible(1, "torso", false);
  EXPECT_THAT(draw_centre(), NearColor(kBlue));
  layer_warnings();
  // Layer 1 is hidden already, so now no layer is left: the part is not drawn, and the clear
  // colour shows.
  body->set_bodypart_visible(0, "torso", false);
  EXPECT_THAT(draw_centre(), NearColor(kGreen));
  EXPECT_EQ(
      layer_warnings(),
      std::vector<std::string>{"No visible layer found in 'torso' while updating multimaterials"});
  // Shown again, the part comes back.
  body->set_bodypart_visible(1, "torso", true);
  EXPECT_THAT(draw_centre(), NearColor(kRed));
  EXPECT_TRUE(layer_warnings().empty());
}

TEST_F(BodyPartLayersGL, LayerColoursPaintTheirPartsColumn) {
  make_body(box("torso", "character.armor"));
  // Colour 1 is the torso's second colour, the entry 6 that the paint shader draws. It gets there
  // through the colour renderable, which must therefore exist by now.
  body->set_bodypart_material_color(0, "torso", 1, RGBA_Color(255, 0, 0, 255), false);
  ASSERT_NE(body->get_color_renderable(), nullptr);
  EXPECT_THAT(draw_centre(), NearColor(kRed));
  // The temporary pair stands in for the layer's colours.
  body->set_bodypart_material_tempcolors(0, "torso", RGBA_Color(0, 0, 255, 255),
                                         RGBA_Color(255, 255, 0, 255));
  // The second colour of the pair, yellow, takes the place of colour 1. The body has one pair in
  // all, so giving it to the legs, which this mesh lacks, brings the torso's red back.
  EXPECT_THAT(draw_centre(), NearColor(Pixel{255, 255, 0}));
  body->set_bodypart_material_tempcolors(0, "legs", RGBA_Color(0, 0, 255, 255),
                                         RGBA_Color(0, 0, 255, 255));
  EXPECT_THAT(draw_centre(), NearColor(kRed));
  // A colour of another layer shows once that layer is the topmost shown.
  body->set_bodypart_material_color(2, "torso", 7, RGBA_Color(0, 0, 255, 255), false);
  // The blue was set with index 7, which counts as colour 1, so it lands in entry 6 once layer 2
  // is on top.
  body->set_bodypart_visible(2, "torso", true);
  EXPECT_THAT(draw_centre(), NearColor(kBlue));
  // The skin tone has a column of its own.
  body->set_skin_tone(RGBA_Color(9, 9, 9, 255));
  EXPECT_THAT(draw_centre(), NearColor(kBlue));
}

// The body's colour renderable, when it is the one component of its mesh's
// first render list.
PaintingComponent* only_component(ObjectBody& body) {
  RenderList* list = body.get_mesh(0)->get_renderable(0);
  // Null covers a missing list, a component count other than one, and a component that is not the
  // body's; the last also holds when the body has no colour renderable.
  if (!list || list->components.size() != 1) return nullptr;
  PaintingComponent* painting = body.get_color_renderable();
  return list->components[0].get() == painting ? painting : nullptr;
}

TEST_F(BodyPartLayersGL, TheSkinToneLivesInTheColourRenderableOfTheCurrentMesh) {
  make_body(box("torso"));
  EXPECT_EQ(body->get_color_renderable(), nullptr);
  body->set_skin_tone(RGBA_Color(255, 0, 51, 255));
  PaintingComponent* painting = only_component(*body);
  ASSERT_NE(painting, nullptr);
  // Channels are stored as fractions of 255, so 51 becomes 0.2.
  const Vector4D entry = painting->get_colors()[ObjectBody::kSkinToneIndex];
  EXPECT_FLOAT_EQ(entry.x, 1.0f);
  EXPECT_FLOAT_EQ(entry.y, 0.0f);
  EXPECT_NEAR(entry.z, 0.2f, 1e-6f);
  // A second tone goes into the same one.
  body->set_skin_tone(RGBA_Color(0, 255, 0, 255));
  EXPECT_EQ(only_component(*body), painting);
  EXPECT_FLOAT_EQ(painting->get_colors()[ObjectBody::kSkinToneIndex].y, 1.0f);

  // A new mesh drops it and gets one of its own with the body's tone.
  body->set_mesh(box("legs"), 0);
  // `painting` is not used from here on, as the body has let go of it; the green tone is read from
  // the new mesh's renderable.
  PaintingComponent* next = only_component(*body);
  ASSERT_NE(next, nullptr);
  EXPECT_FLOAT_EQ(next->get_colors()[ObjectBody::kSkinToneIndex].y, 1.0f);
  // Meshes never given a tone carry no colours.
  EXPECT_TRUE(meshes[0]->get_renderable(0)->components.empty());
}

}  // namespace
