/*
 * Exercises a draw context on a real 64 × 64 OpenGL renderer: the global parameters it registers,
 * the way it applies the overrides queued on an instance's state, and the quad it builds. Each
 * test starts with open, which writes a small shader file, brings up the renderer and loads a
 * shader and a material; TearDown takes these down in reverse. The context under test is normally
 * a second one beside the renderer's own, and one test looks at the renderer's own instead.
 * Materials of one shader write into the same property records, so a check must know whether it
 * reads a material's parameter or the record behind it.
 */
#include <GL/gl.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/parameter_override.h"
#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/counted_byte_array.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/error_capture.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

// One property for each kind of override the tests queue, Weights being the only array. None has a
// value here, so a test that depends on a starting value sets it first. The pass names no vertex
// or fragment file, which is why open writes only this one.
const char kShader[] =
    "property float Gloss\n{\n}\nproperty float[] Weights\n{\nsize = 4\n}\n"
    "property vec4 MaterialColor\n{\n}\nproperty matrix Bend\n{\n}\n"
    "property int Mode\n{\n}\n"
    "technique main\n{\npass\n{\n}\n}\n";

// Fills in only the header. The caller then sets the value field that matches the kind, or source
// when the override carries an array. A count of 0 makes an override without a value.
CountedPtr<ParameterOverride> make_override(uint8_t kind, int32_t index, uint8_t count) {
  auto o = CountedPtr<ParameterOverride>::adopt(new ParameterOverride());
  o->kind = kind;
  o->parameter_index = index;
  o->count = count;
  return o;
}

// An opened 64 × 64 renderer, optionally without shaders, with a material
// of a shader of every kind.
class RenderContextGLTest : public ::testing::Test {
 protected:
  // With `own_context`, a context of the test's beside the renderer's.
  void open(bool shaders, bool own_context = true) {
    // The variables, the directory and the shader file are all in place before the renderer is
    // created, and load("kinds") further down needs them to find kinds.gl. The assertions below
    // leave only this helper when they fail, so TearDown has to cope with a half-built fixture.
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    std::filesystem::create_directory(temp.file("shaders"));
    vars->set_str_var("vg_gl_shader_dir", temp.file("shaders").c_str());
    std::ofstream(temp.file("shaders/kinds.gl"), std::ios::binary) << kShader;
    if (!shaders) {
      // Must come before open_display, whose capabilities are compared with the request below. The
      // override is static and outlives the renderer, so TearDown clears it, or the next test
      // would run without shaders too.
      RenderizerGL::set_capabilities_override([](CapabilitiesGL& c) { c.shaders = false; });
    }
    register_opengl_back_end();
    register_opengl_shaders();
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));
    ASSERT_EQ(renderer->get_capabilities().shaders, shaders);
    // Hands out a pointer into the renderer, which is why TearDown sets it back to null before the
    // renderer is destroyed.
    set_shader_capabilities(&renderer->get_capabilities());
    CountedPtr<IShader> made = renderer->new_shader();
    shader = dynamic_cast<ShaderGL*>(made.get());
    ASSERT_TRUE(shader && shader->load("kinds"));
    material = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    ASSERT_TRUE(material->initialize("m", CountedPtr<IShader>(shader.get())));
    // The second context registers the same global names as the renderer's own, and lookups by
    // name then find the second one's. A test of the renderer's own globals has to pass false.
    if (own_context) {
      context = std::make_unique<RenderContextGL>(renderer, renderer->get_state_cache());
    }
  }
  void TearDown() override {
    // The context was built on the renderer and its state cache, so it goes first, then the
    // material and the shader it uses, and the renderer only after them.
    context.reset();
    material.reset();
    shader.reset();
    RenderizerGL::set_capabilities_override({});
    set_shader_capabilities(nullptr);
    // There may be no instance here if open failed early. The worker is stopped while the renderer
    // still exists.
    if (Renderizer* r = Renderizer::get_instance()) r->stop_worker();
    RenderizerGL::destroy_instance();
    destroy_window();
    vars.reset();
  }
  int32_t index(const char* name) { return shader->find_material_parameter(name); }
  // Reads the value from the material's parameter, not from the shared record. The number in
  // as_kind must fit the property: 0 for float, 1 for vec4, 2 for matrix and 4 for int.
  float gloss() {
    return MaterialParameter::as_kind0(material->get_parameter(index("Gloss")))->get_value();
  }

  ManualClock clock;
  CentralTimer timer{""};
  RecordingLogger logger;
  TempDir temp;
  std::unique_ptr<QuietGlobalVars> vars;
  // Not owned: the renderer is a single shared instance, and destroy_instance in TearDown ends it.
  RenderizerGL* renderer = nullptr;
  CountedPtr<ShaderGL> shader;
  CountedPtr<MaterialGL> material;
  std::unique_ptr<RenderContextGL> context;
};

TEST_F(RenderContextGLTest, RegistersTheGlobalsInTableOrderUntilDestroyed) {
  open(true);
  // A reference into the context, so it must not be used after the reset near the end of this
  // test.
  const std::vector<MaterialParameter*>& globals = context->get_globals();
  struct Global {
    const char* name;
    MaterialParameterKind kind;
    uint16_t count;
  };
  constexpr auto F = PARAM_FLOAT, V = PARAM_VECTOR, M = PARAM_BLOCK, I = PARAM_INT,
                 T = PARAM_TEXTURE;
  // The position in the table is part of the expectation. A global inserted in the middle shifts
  // those after it, including ColorFilter, read below as number 7, and changes the total of 38
  // that a later test expects. The last column is the array length, such as 4 for
  // ShadowMapCascades.
  const Global table[] = {{"WorldMatrix", M, 1},
                          {"ViewMatrix", M, 1},
                          {"InvViewMatrix", M, 1},
                          {"InvProjMatrix", M, 1},
                          {"PlayerPosition", V, 1},
                          {"WorldOffset", V, 1},
                          {"Time", F, 1},
                          {"ColorFilter", V, 1},
                          {"Gamma", F, 1},
                          {"BloomColor0", V, 1},
                          {"BloomColor1", V, 1},
                          {"BloomColor2", V, 1},
                          {"BloomColor3", V, 1},
                          {"WorldGlobalLightDirection", V, 2},
                          {"PointLight", V, 10},
                          {"PointLightColor", V, 10},
                          {"PointLightActiveCount", I, 1},
                          {"CameraPosition", V, 1},
                          {"FrustumPlanes", V, 1},
                          {"ViewportPixelSize", V, 1},
                          {"DepthLinearizationParams", V, 1},
                          {"OverrideColor", V, 1},
                          {"fOutputAlpha", F, 1},
                          {"UseAtlasPainting", F, 1},
                          {"ShadowMapGen", M, 1},
                          {"ShadowMapCascades", M, 4},
                          {"CascadeSMParams", V, 4},
                          {"CascadeShadowOffsetBias", V, 4},
                          {"CascadeShadowNormalBias", V, 4},
                          {"ShadowMapDepthBias", F, 4},
                          {"TerrainShadowDepthBias", F, 4},
                          {"TerrainShadowDepthBiasGeneration", F, 1},
                          {"ShadowMapTex", T, 1},
                          {"ShadowMapActive", I, 1},
                          {"SkyParameters", V, 4},
                          {"FogParameters", V, 2},
                          {"LightBuffer", T, 1},
                          {"InstancingData", V, 4}};
  // Stops the test on a different size, since the loop would otherwise index past the end of
  // globals.
  ASSERT_EQ(globals.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE(table[i].name);
    MaterialParameter* global = globals[i];
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->get_name(), table[i].name);
    EXPECT_EQ(global->get_kind(), table[i].kind);
    EXPECT_EQ(dynamic_cast<ShaderParameter*>(global)->get_count(), table[i].count);
    // Found in any letter case.
    std::string lower = table[i].name, upper = table[i].name;
    // The cast to unsigned char keeps the argument in the range tolower accepts, as a plain char
    // may be negative.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {std::string(table[i].name), lower, upper}) {
      EXPECT_EQ(renderer->get_global_parameter(name.c_str()), global) << name;
    }
  }
  EXPECT_EQ(
      dynamic_cast<ShaderParameter*>(renderer->get_global_parameter("PointLight"))->get_count(),
      10);
  // ColorFilter starts as all ones, unlike a zeroed vector.
  Vector4D filter = MaterialParameter::as_kind1(globals[7])->get_value();
  EXPECT_EQ((std::array<float, 4>{filter.x, filter.y, filter.z, filter.w}),
            (std::array<float, 4>{1, 1, 1, 1}));
  // After this the name resolves to nothing, even though the renderer's own context still exists:
  // its registration does not come back.
  context.reset();
  EXPECT_EQ(renderer->get_global_parameter("WorldMatrix"), nullptr);
}

TEST_F(RenderContextGLTest, OverridesApplyFrontFirstAndMismatchesAreDropped) {
  open(true);
  InstanceRenderState state;
  // The starting value that must survive: neither the 9 of the mismatched override nor the 7 of
  // the empty one may replace it.
  MaterialParameter::as_kind0(material->get_parameter(index("Gloss")))->set_value(0.5f);
  auto mismatch = make_override(ParameterOverride::VECTOR, index("Gloss"), 1);
  mismatch->vector_value[0] = 9;
  auto nothing = make_override(ParameterOverride::FLOAT, index("Gloss"), 0);
  nothing->float_value = 7;
  auto flag = make_override(ParameterOverride::MATRIX_FLAG, index("Bend"), 1);
  flag->flag = 1;
  auto color = make_override(ParameterOverride::VECTOR, index("MaterialColor"), 1);
  color->vector_value[1] = 1;
  auto mode = make_override(ParameterOverride::INT, index("Mode"), 1);
  mode->int_value = 5;
  // Four floats for a four-element array, and five, which is too many.
  auto weights = make_override(ParameterOverride::FLOAT, index("Weights"), 4);
  // Holds 16 bytes, four floats. Both array overrides point at it, so the one with count 5 would
  // need 20 bytes and read beyond its end if it were applied.
  auto block = CountedPtr<CountedByteArray>::adopt(new CountedByteArray(4 * sizeof(float)));
  const float values[4] = {1, 2, 3, 4};
  std::memcpy(block->bytes.data(), values, sizeof(values));
  weights->source = block.get();
  auto too_many = make_override(ParameterOverride::FLOAT, index("Weights"), 5);
  too_many->source = block.get();
  // The shader declares five properties, so index 99 names none of them.
  auto missing = make_override(ParameterOverride::FLOAT, 99, 1);
  // The queue is taken from the front, so too_many comes after weights: had it any effect, it
  // would show in the values checked at the end.
  for (const auto& o : {mismatch, nothing, flag, color, mode, weights, too_many, missing}) {
    state.parameter_overrides.push_back(o);
  }

  // Capturing starts just before the call, so the text compared below holds only what set_material
  // reports.
  ErrorCapture errors;
  context->set_material(shader.get(), material.get(), &state);
  // The exact match also shows that the array that is too long and the unknown index are dropped
  // without a message.
  EXPECT_EQ(errors.str(), "Gloss: type mismatch\n");
  // Dropped overrides leave the queue as well, so none is tried again at the next draw.
  EXPECT_TRUE(state.parameter_overrides.empty());
  EXPECT_FLOAT_EQ(gloss(), 0.5f);
  EXPECT_TRUE(MaterialParameter::as_kind2(material->get_parameter(index("Bend")))->get_flag());
  EXPECT_FLOAT_EQ(
      MaterialParameter::as_kind1(material->get_parameter(index("MaterialColor")))->get_value().y,
      1.0f);
  EXPECT_EQ(MaterialParameter::as_kind4(material->get_parameter(index("Mode")))->get_value(), 5);
  // The array is checked in the record, where its elements are stored. The count and the pointer
  // are asserted first because four elements are read after them.
  ShaderPropertyGL* record =
      dynamic_cast<ShaderParameter*>(material->get_parameter(index("Weights")))->get_record();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->count, 4);
  ASSERT_NE(record->floats(), nullptr);
  EXPECT_EQ((std::array<float, 4>{record->floats()[0], record->floats()[1], record->floats()[2],
                                  record->floats()[3]}),
            (std::array<float, 4>{1, 2, 3, 4}));
}

TEST_F(RenderContextGLTest, CountZeroOverridesOnlyCommitTheMaterialsValue) {
  open(true);
  // A second material of the shader writes the shared records last; the
  // empty override puts the first material's value back.
  CountedPtr<MaterialGL> other = CountedPtr<MaterialGL>::adopt(new MaterialGL());
  ASSERT_TRUE(other->initialize("other", CountedPtr<IShader>(shader.get())));
  // Prints what the shared record holds, whichever material wrote it last. The record has storage
  // for one kind of number, and the null checks pick it: one number for a float or an int, the
  // first two for a vector.
  auto record_text = [this](const char* name) {
    ShaderPropertyGL* record =
        dynamic_cast<ShaderParameter*>(material->get_parameter(index(name)))->get_record();
    std::ostringstream out;
    if (record->floats()) out << record->floats()[0];
    if (record->vectors()) out << record->vectors()[0] << "," << record->vectors()[1];
    if (record->ints()) out << record->ints()[0];
    return out.str();
  };
  struct Case {
    const char* name;
    std::function<void(MaterialGL&, float)> set;
    uint8_t kind;
    std::string expected;
  };
  const Case cases[] = {
      {"Gloss",
       [this](MaterialGL& m, float x) {
         MaterialParameter::as_kind0(m.get_parameter(index("Gloss")))->set_value(x);
       },
       ParameterOverride::FLOAT, "0.5"},
      {"MaterialColor",
       [this](MaterialGL& m, float x) {
         MaterialParameter::as_kind1(m.get_parameter(index("MaterialColor")))
             ->set_value(Vector4D(x, x, x, x));
       },
       ParameterOverride::VECTOR, "0.5,0.5"},
      {"Mode",
       [this](MaterialGL& m, float x) {
         // Scaled by ten so that the two settings stay apart as integers: 0.5 gives 5, and 0.25
         // gives 2.5, cut to 2. Without the scaling both would become 0.
         MaterialParameter::as_kind4(m.get_parameter(index("Mode")))
             ->set_value(static_cast<int32_t>(x * 10));
       },
       ParameterOverride::INT, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: other is set last, so the record holds 0.25, or 2 for Mode, when the
    // empty override arrives.
    c.set(*material, 0.5f);
    c.set(*other, 0.25f);
    // Makes sure the record really holds the other material's value. If it already had the
    // expected one, the comparison at the end would prove nothing.
    ASSERT_NE(record_text(c.name), c.expected);
    InstanceRenderState state;
    auto empty = make_override(c.kind, index(c.name), 0);
    // All three value fields get a 9, whichever kind is tested, so reading any of them despite the
    // count of 0 would show up in the record.
    empty->float_value = 9;
    empty->vector_value[0] = 9;
    empty->int_value = 9;
    state.parameter_overrides.push_back(empty);
    context->set_material(shader.get(), material.get(), &state);
    EXPECT_TRUE(state.parameter_overrides.empty());
    EXPECT_EQ(record_text(c.name), c.expected);
  }
}

// Loading the shader and initializing the material still succeed in this mode, as open asserts.
// Only set_material behaves differently: it returns with the queue and the parameter untouched.
TEST_F(RenderContextGLTest, WithoutShadersTheQueueIsLeftAlone) {
  open(false);
  InstanceRenderState state;
  auto o = make_override(ParameterOverride::FLOAT, index("Gloss"), 1);
  o->float_value = 0.25f;
  state.parameter_overrides.push_back(o);
  context->set_material(shader.get(), material.get(), &state);
  ASSERT_EQ(state.parameter_overrides.size(), 1u);
  EXPECT_EQ(state.parameter_overrides.front().get(), o.get());
  // Gloss has no value set in this test, so the check is only that the queued 0.25 did not reach
  // it.
  EXPECT_NE(gloss(), 0.25f);
}

}  // namespace

namespace {

// Opened without a second context, since that one would take over the global names and hide the
// renderer's.
TEST_F(RenderContextGLTest, OpenDisplayMakesTheDrawContextAndShutdownDestroysIt) {
  open(true, false);
  auto* own = static_cast<RenderContextGL*>(renderer->get_draw_context());
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->get_globals().size(), 38u);
  for (MaterialParameter* global : own->get_globals()) {
    EXPECT_EQ(renderer->get_global_parameter(global->get_name().c_str()), global);
  }
  // Both are released while the renderer is still up. TearDown resets them again, which does
  // nothing to an empty pointer.
  material.reset();
  shader.reset();
  ASSERT_TRUE(renderer->shutdown());
  // The context is gone with the shutdown, so own dangles from here on and is not used again.
  EXPECT_EQ(renderer->get_draw_context(), nullptr);
  EXPECT_EQ(renderer->get_global_parameter("InstancingData"), nullptr);
}

}  // namespace

namespace {

TEST_F(RenderContextGLTest, ScreenQuadIsAStaticStripOverTheViewport) {
  open(true);
  VertexBuffer* quad = context->get_screen_quad();
  ASSERT_NE(quad, nullptr);
  uint32_t size = 0;
  // The returned copy belongs to the test, and size is filled in by the call.
  std::unique_ptr<uint8_t[]> bytes = quad->read_back(size);
  ASSERT_EQ(size, 4u * 32u);
  // Mirrors one vertex of the buffer: 12 bytes of position, 4 of colour and 8 for each texture
  // unit, 32 in all. Every member is a multiple of four bytes, so there is no padding and the
  // bytes can be copied straight in.
  struct Read {
    float position[3];
    uint8_t color[4];
    float unit0[2];
    float unit1[2];
  };
  Read v[4];
  std::memcpy(v, bytes.get(), sizeof(v));
  // Strip order: top left, bottom left, top right, bottom right. The triangles 0, 1, 2 and 1, 2, 3
  // together cover clip space from -1 to 1.
  const float positions[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  // Follows from the position as (x + 1) / 2 and (y + 1) / 2: the corner (-1, 1) gets (0, 1), so v
  // grows upwards.
  const float unit0[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].position[0], positions[i][0]);
    EXPECT_EQ(v[i].position[1], positions[i][1]);
    EXPECT_EQ(v[i].position[2], 0.5f);
    // The four bytes combined are zero only if each of them is.
    EXPECT_EQ(v[i].color[0] | v[i].color[1] | v[i].color[2] | v[i].color[3], 0);
    EXPECT_EQ(v[i].unit0[0], unit0[i][0]);
    EXPECT_EQ(v[i].unit0[1], unit0[i][1]);
    EXPECT_EQ(v[i].unit1[0], 0.0f);
    EXPECT_EQ(v[i].unit1[1], 0.0f);
  }
  // Mesa offers no bindable uniforms: no instancing buffer.
  EXPECT_FALSE(renderer->get_capabilities().bindable_uniform);
  // OpenGL never gives the name 0 to a generated buffer, so it can stand for none.
  EXPECT_EQ(context->get_uniform_buffer(), 0u);
  // Made again: still a quad (the previous one is released, LSan watches).
  context->create_screen_quad();
  // Asked for again instead of using quad, which points to the buffer that was replaced.
  EXPECT_NE(context->get_screen_quad(), nullptr);
}

}  // namespace
