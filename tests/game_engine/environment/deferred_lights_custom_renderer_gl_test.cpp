/*
 * Runs the deferred light renderer on a real OpenGL renderer and reads back the values it gives
 * each light's material. The fixture prepares shader files, G-buffer targets, a camera and a light
 * set; a test then creates the renderer, fills the light set with show() and calls render().
 * Templates are built during construction, so shaders and targets have to exist before
 * make_renderer(). Each render() rebuilds the records, one per local light, and the batch of
 * instances that goes with them. The tests reach all of this through the shared renderer object,
 * which owns the custom renderer through its registry.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "game_engine/environment/deferred_lights_custom_renderer.h"
#include "game_engine/environment/material_parameter_lookup.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/folder_material_loader.h"

namespace {

const char kVertex[] = "void main() { gl_Position = ftransform(); }\n";
// Only local_light_color is used by the GLSL code. The other parameters exist as properties of the
// shader text, which is enough to find them by name.
const char kFragment[] =
    "uniform vec4 local_light_color;\nvoid main() { gl_FragColor = local_light_color; }\n";

// A light shader with every parameter the renderer sets, held by name.
std::string light_shader() {
  // The starting values, 9 for vectors and -1 for integers, match no value the tests expect, so a
  // parameter that the renderer forgot to set is noticed.
  std::string text;
  for (const char* name : {"GBuffer0", "GBuffer1", "GBuffer2", "LinearDepth", "Flickering"}) {
    text += std::string("property texture ") + name + "\n{\n}\n";
  }
  for (const char* name :
       {"local_light_pos", "local_light_color", "local_light_parameters", "clipping_planes"}) {
    text += std::string("property vec4 ") + name + "\n{\nvalue = 9, 9, 9, 9\n}\n";
  }
  for (const char* name :
       {"DeferredActivePointLight", "clipping_plane_count", "flickering_state"}) {
    text += std::string("property int ") + name + "\n{\nvalue = -1\n}\n";
  }
  // The pass names lv and lf refer to the files lv.vert and lf.frag that SetUp writes, and the
  // technique name is the one the templates are expected to select.
  return text +
         "technique RenderLocalPointLight\n{\npass\n{\nvertex_shader = lv\n"
         "fragment_shader = lf\ndepth_test = false\n}\n}\n";
}

// An array of four floats can be compared and printed by EXPECT_EQ as a whole.
std::array<float, 4> xyzw(const Vector4D& v) {
  return {v.x, v.y, v.z, v.w};
}

// The OpenGL renderer on llvmpipe with both light shaders written to its
// shader folder, the G-buffer targets, a view whose camera is offset, and
// the texture manager as the renderer's texture loader.
class DeferredLightsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // Mode 0 selects PP.DeferredShading, so tests that don't change the variable get their
    // materials from the first template.
    vars->set_int_var("vg_lighting_mode", 0);
    // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs.
    // That is why TearDown checks the renderer before using it.
    ASSERT_NE(open(64, 64), nullptr);
    write_shader_file("lv.vert", kVertex);
    write_shader_file("lf.frag", kFragment);
    write_shader_file("PP.DeferredShading.gl", light_shader());
    write_shader_file("PP.DeferredLighting.gl", light_shader());
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    // The names equal the texture properties of the light shader, which is how the templates'
    // slots come to be bound to these targets.
    for (const char* name : {"GBuffer0", "GBuffer1", "GBuffer2", "LinearDepth"}) {
      ASSERT_TRUE(add_color_target(name, 16, 16)) << name;
    }
    textures = std::make_unique<TextureManager>();

    // adopt() takes over the reference a new object starts with, without adding another.
    view = CountedPtr<FrameState>::adopt(new FrameState());
    view->cameras[0] = CountedPtr<Camera>::adopt(new Camera());
    // The offset makes stored and camera-relative positions differ: a light at x = 110, z = -40
    // lies at 10 and 10 relative to this camera.
    view->cameras[0]->world_offset_x = 100.0f;
    view->cameras[0]->world_offset_z = -50.0f;
    renderer->current_camera = view;
    renderer->frame_lights = CountedPtr<LightSet>::adopt(new LightSet());
  }
  void TearDown() override {
    // The custom renderer goes first, while the renderer, the material loader and the texture
    // manager it worked with still exist.
    if (renderer) {
      // The registry holds the renderer's only reference.
      renderer->custom_renderers.erase(DeferredLightsCustomRenderer::kName);
      renderer->current_camera.reset();
      renderer->frame_lights.reset();
      // The renderer holds a plain pointer to the loader, so it is cleared before the loader is
      // destroyed below.
      renderer->material_loader = nullptr;
    }
    textures.reset();
    loader.reset();
    OpenRendererTest::TearDown();
  }

  DeferredLightsCustomRenderer* make_renderer() {
    // The result of new is not kept because the constructor registers the object under kName and
    // the registry becomes its owner. The returned pointer is borrowed and ends with that registry
    // entry; it is null if no entry of this type is found.
    new DeferredLightsCustomRenderer();
    return dynamic_cast<DeferredLightsCustomRenderer*>(
        renderer->find_custom_renderer(DeferredLightsCustomRenderer::kName));
  }
  // A point light with fixed flicker and colour values that are exact in binary, so the products
  // the renderer forms from them can be compared with plain equality.
  static Light point_light(float x, float y, float z, float r0, float radius) {
    Light light;
    light.set_type(Light::POINT);
    light.position = {x, y, z};
    light.range_start = r0;
    light.range_end = radius;
    light.flickering_speed = 2.0f;
    light.flickering_offset = 0.25f;
    light.second_color = {1.0f, 0.5f, 0.25f, 1.0f};
    light.intensity = 2.0f;
    return light;
  }
  // Replaces the lights of the frame. Both lists are emptied because add() sorts by type: a
  // directional light lands in primary_lights, point lights in other_lights. The lights are passed
  // by pointer and must stay alive while they are rendered.
  void show(const std::vector<Light*>& lights) {
    renderer->frame_lights->other_lights.clear();
    renderer->frame_lights->primary_lights.clear();
    for (Light* light : lights) renderer->frame_lights->add(light, IDENTITY, 0);
  }
  // Reads a vector parameter from the record's own material. A missing parameter, or one of
  // another kind, gives four zeros.
  static std::array<float, 4> vector_of(const LocalLightRecord& record, const char* name) {
    auto* p = MaterialParameter::as_kind1(find_material_parameter(*record.material, name));
    return p ? xyzw(p->get_value()) : std::array<float, 4>{};
  }
  // Returns -100 for a missing parameter, which differs from the -1 of one that exists but was
  // never set.
  static int int_of(const LocalLightRecord& record, const char* name) {
    auto* p = MaterialParameter::as_kind4(find_material_parameter(*record.material, name));
    return p ? p->get_value() : -100;
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<TextureManager> textures;
  CountedPtr<FrameState> view;
};

TEST_F(DeferredLightsGLTest, BuildsTemplatesBoundToTheGBuffer) {
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  ASSERT_TRUE(lights->has_templates());
  EXPECT_EQ(lights->records.capacity(), DeferredLightsCustomRenderer::kReservedRecords);
  const char* shaders[] = {"PP.DeferredShading", "PP.DeferredLighting"};
  // The order matters: template 0 belongs to deferred shading and template 1 to deferred lighting.
  for (size_t index : {0u, 1u}) {
    SCOPED_TRACE(shaders[index]);
    const CustomRenderInstance& t = *lights->templates[index];
    ASSERT_NE(t.operation, nullptr);
    ASSERT_TRUE(t.operation->material);
    EXPECT_EQ(t.operation->material->get_shader()->get_name(), shaders[index]);
    EXPECT_NE(t.chunk, nullptr);
    EXPECT_EQ(t.state->technique_variant, 8);
    EXPECT_EQ(t.state->last_technique, 0);
    EXPECT_EQ(t.state->technique_name, "RenderLocalPointLight");
    for (const char* target : {"GBuffer0", "GBuffer1", "GBuffer2", "LinearDepth"}) {
      auto* slot =
          MaterialParameter::as_resource(find_material_parameter(*t.operation->material, target));
      // Finding the slot is not enough, since the shader text declares it anyway; it must also
      // hold the render target of that name.
      ASSERT_NE(slot, nullptr);
      EXPECT_TRUE(slot->is_render_target()) << target;
    }
  }
}

TEST_F(DeferredLightsGLTest, OneRecordPerLocalLightWithItsParameters) {
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  Light a = point_light(110.0f, 5.0f, -40.0f, 2.0f, 10.0f);
  Light b = point_light(0.0f, 0.0f, 0.0f, 1.0f, 4.0f);
  Light c = point_light(-3.0f, 7.0f, 12.0f, 0.0f, 8.0f);
  Light sun;
  sun.set_type(Light::DIRECTIONAL);
  // Only index 3 of the clipping planes is switched on, so a renderer that copied planes by index
  // would leave gaps before it.
  c.plane_enabled[3] = true;
  c.planes[3] = Plane(0.0f, 0.0f, 1.0f, -4.0f);
  // The sun stands between two point lights to show that the numbering counts local lights only: b
  // gets index 1, not 2.
  show({&a, &sun, &b, &c});
  ASSERT_EQ(renderer->frame_lights->primary_lights.size(), 1u);

  lights->render(nullptr);
  ASSERT_EQ(lights->records.size(), 3u);
  ASSERT_EQ(lights->batch->kept.size(), 3u);
  EXPECT_EQ(lights->batch->camera.get(), view->cameras[0].get());

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(int_of(*lights->records[i], "DeferredActivePointLight"), i);
    // Each light has its own material and instance.
    EXPECT_NE(lights->records[i]->material.get(), lights->templates[0]->operation->material.get());
    // The batch keeps the instances in the order of the records, so entry i of both belongs to the
    // same light.
    EXPECT_EQ(lights->batch->kept[i].get(), lights->records[i]->instance.get());
  }

  const LocalLightRecord& first = *lights->records[0];
  // Position relative to the camera offset, (110 - 100, 5 - 0, -40 + 50), with the light's radius
  // 10 in the fourth component.
  EXPECT_EQ(vector_of(first, "local_light_pos"), (std::array<float, 4>{10.0f, 5.0f, 10.0f, 10.0f}));
  // The second colour (1, 0.5, 0.25, 1) times the intensity 2, the fourth component included.
  EXPECT_EQ(vector_of(first, "local_light_color"), (std::array<float, 4>{2.0f, 1.0f, 0.5f, 2.0f}));
  // a = 1 / (10 - 2); (a, -a r0, u, -u v).
  EXPECT_EQ(vector_of(first, "local_light_parameters"),
            (std::array<float, 4>{0.125f, -0.25f, 2.0f, -0.5f}));
  EXPECT_EQ(int_of(first, "flickering_state"), 0);
  // Scaled by R and placed at the stored position, not the offset one.
  const Matrix4D& world = first.instance->state->world_matrix;
  // The origin and a point one unit along x are sent through the matrix: the first lands on the
  // light's centre, the second one radius further, at 110 + 10 = 120.
  const Vector3D centre = world.transform({0.0f, 0.0f, 0.0f});
  const Vector3D edge = world.transform({1.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(centre.x, 110.0f);
  EXPECT_FLOAT_EQ(centre.y, 5.0f);
  EXPECT_FLOAT_EQ(centre.z, -40.0f);
  EXPECT_FLOAT_EQ(edge.x, 120.0f);

  // No plane enabled: count 0 and the array left alone.
  auto* planes_b = dynamic_cast<VectorShaderParameter*>(lights->records[1]->clipping_planes);
  // The record keeps the plane parameter under a base type, and the cast to the vector type gives
  // access to its array.
  ASSERT_NE(planes_b, nullptr);
  EXPECT_EQ(int_of(*lights->records[1], "clipping_plane_count"), 0);
  EXPECT_TRUE(planes_b->get_array().empty());
  // Only the fourth plane: it is entry 0.
  auto* planes_c = dynamic_cast<VectorShaderParameter*>(lights->records[2]->clipping_planes);
  ASSERT_NE(planes_c, nullptr);
  EXPECT_EQ(int_of(*lights->records[2], "clipping_plane_count"), 1);
  // The array is as long as the number of enabled planes, so the count and the array size agree.
  ASSERT_EQ(planes_c->get_array().size(), 1u);
  EXPECT_EQ(xyzw(planes_c->get_array()[0]), (std::array<float, 4>{0.0f, 0.0f, 1.0f, -4.0f}));
}

TEST_F(DeferredLightsGLTest, FalloffStartAtOrBeyondTheRadiusGivesFiniteParameters) {
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  // With start and radius both 5, the slope 1 / (radius - start) would divide by zero; with start
  // 6 the difference is -1 and the slope would turn negative.
  Light equal = point_light(0.0f, 0.0f, 0.0f, 5.0f, 5.0f);
  Light beyond = point_light(0.0f, 0.0f, 0.0f, 6.0f, 5.0f);
  show({&equal, &beyond});
  lights->render(nullptr);
  ASSERT_EQ(lights->records.size(), 2u);
  for (const auto& record : lights->records) {
    const std::array<float, 4> p = vector_of(*record, "local_light_parameters");
    for (float v : p) EXPECT_TRUE(std::isfinite(v));
    // The slope must stay positive. This also catches a missing parameter, whose four zeros would
    // pass the finite check.
    EXPECT_GT(p[0], 0.0f);
  }
}

TEST_F(DeferredLightsGLTest, FlickerTextureIsLoadedOnceAndItsHandleCached) {
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  Light loads = point_light(0.0f, 0.0f, 0.0f, 0.0f, 3.0f);
  loads.flickering = true;
  loads.flickering_texture = 7;
  // Zero in user_value means that no texture handle has been stored for this light yet.
  loads.user_value = 0;
  Light without = point_light(0.0f, 0.0f, 0.0f, 0.0f, 3.0f);
  without.flickering = true;
  // Flickering is on but texture id 0 names no texture, so nothing is loaded and user_value stays
  // 0.
  without.flickering_texture = 0;
  without.user_value = 0;
  show({&loads, &without});

  lights->render(nullptr);
  // The second draw finds the handle in user_value and must not ask the texture manager again; a
  // second load would raise use_count to 2.
  lights->render(nullptr);
  const TextureManager::TextureRecord* record = textures->get_record_by_resource(7);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->use_count, 1);
  EXPECT_GT(loads.user_value, 0);
  EXPECT_EQ(static_cast<uint32_t>(loads.user_value), record->texture_id);
  EXPECT_EQ(without.user_value, 0);
  ASSERT_EQ(lights->records.size(), 2u);
  EXPECT_EQ(int_of(*lights->records[0], "flickering_state"), 1);
  // The record's texture slot carries the handle stored in the light, not the resource id 7.
  EXPECT_EQ(lights->records[0]->flickering->get_texture_id(), loads.user_value);
  EXPECT_EQ(lights->records[1]->flickering->get_texture_id(), 0);
}

TEST_F(DeferredLightsGLTest, LightingModeChoosesTheShaderAtTheNextDraw) {
  DeferredLightsCustomRenderer* lights = make_renderer();
  ASSERT_NE(lights, nullptr);
  Light one = point_light(0.0f, 0.0f, 0.0f, 0.0f, 3.0f);
  show({&one});
  struct Case {
    int mode;
    const char* shader;
  };
  // Only mode 1 chooses deferred lighting; 0 and 2 both give deferred shading. Coming back to 1 at
  // the end shows that the variable is read again at each draw and not just once.
  for (const Case& c : {Case{1, "PP.DeferredLighting"}, Case{0, "PP.DeferredShading"},
                        Case{2, "PP.DeferredShading"}, Case{1, "PP.DeferredLighting"}}) {
    SCOPED_TRACE(c.mode);
    vars->set_int_var("vg_lighting_mode", c.mode);
    lights->render(nullptr);
    // The single record after each draw shows that records are rebuilt and don't pile up over the
    // four draws.
    ASSERT_EQ(lights->records.size(), 1u);
    EXPECT_EQ(lights->records[0]->material->get_shader()->get_name(), c.shader);
  }
}

TEST_F(DeferredLightsGLTest, WithoutEitherShaderStaysRegisteredAndBuildsNothing) {
  for (const char* missing : {"PP.DeferredShading.gl", "PP.DeferredLighting.gl"}) {
    SCOPED_TRACE(missing);
    // The previous pass may have left a renderer under this name, and templates are built only
    // during construction, so a new one is needed for each missing shader.
    renderer->custom_renderers.erase(DeferredLightsCustomRenderer::kName);
    // A new loader holds nothing that the previous one had loaded, so the removed file can't be
    // answered from earlier work.
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    // Removed before make_renderer(), since the constructor is what looks for both shaders. Losing
    // either one leaves the renderer without any templates.
    std::filesystem::remove(shader_dir() + "/" + missing);
    DeferredLightsCustomRenderer* lights = make_renderer();
    ASSERT_NE(lights, nullptr);
    EXPECT_FALSE(lights->has_templates());
    Light one = point_light(0.0f, 0.0f, 0.0f, 0.0f, 3.0f);
    show({&one});
    lights->render(nullptr);
    EXPECT_TRUE(lights->records.empty());
    EXPECT_TRUE(lights->batch->kept.empty());
    // The file is put back so that the next pass lacks only the other shader.
    write_shader_file(missing, light_shader());
  }
}

}  // namespace
