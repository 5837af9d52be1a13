/*
 * Loads shaders through the renderer and checks ShaderGL in a live GL context, by asking GL for
 * its state and by reading back a drawn pixel. The usual path is to write the sources, load, and
 * then call begin_technique, begin_pass, draw, end_pass and end_technique in that order. Values
 * come from parameter handles and render states go through the renderer's state cache, so a test
 * that calls GL directly must keep in mind what the cache and the shader remember. Other tests
 * cover reloading, program binaries, clones and the renderer's own shader slots.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_cache_entry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/graphics/api/opengl/shaders/renderer_gl_fixture.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_logger.h"

namespace {

// Passes positions through untransformed, so the vertices that draw() sends count as clip
// coordinates.
const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
const char kMaterialColor[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
// The names v and c stand for v.vert and c.frag, which a test has to supply before loading. The
// three colour channels differ, so swapped channels would show, and the depth test is off so that
// old depth values cannot hide the drawing.
const char kColorShader[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 0.5, 0, 1\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";

// Asks GL itself, so a program bound past the state cache is seen too.
GLint current_program() {
  GLint value = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  return value;
}

// GL answers for the active texture unit, so the caller has to select the unit first.
GLint tex_env(GLenum name) {
  GLint value = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
  return value;
}

class ShaderGLTest : public RendererGLFixture {
 protected:
  // The colour shader "t" served from memory by a loader that keeps
  // program-binary entries.
  void use_caching_loader(MemoryMaterialLoader& loader) {
    loader.cache_enabled = true;
    // Keyed by full path, because the loader is asked for the same paths as the files on disk
    // would have.
    loader.files[path("v.vert")] = kVertex;
    loader.files[path("c.frag")] = kMaterialColor;
    loader.files[path("t.gl")] = kColorShader;
    // The renderer is given just the address, so the loader has to stay alive for the loads that
    // follow.
    renderer->material_loader = &loader;
  }
  // The shader's objects that were compiled from source (not programs).
  static int compiled_objects(const ShaderGL& shader) {
    // The list holds program objects beside the shader objects, so the type of each has to be
    // asked for. A pass compiled from a vertex and a fragment source counts 2, one restored from a
    // binary 0.
    int compiled = 0;
    for (GLhandleARB object : shader.data->objects) {
      GLint type = 0;
      gl::glGetObjectParameterivARB(object, GL_OBJECT_TYPE_ARB, &type);
      compiled += type == GL_SHADER_OBJECT_ARB;
    }
    return compiled;
  }
  // Clears to black and draws the only technique's first pass.
  Pixel draw_pass(ShaderGL& shader, const InstanceRenderState* renderable = nullptr) {
    clear_to_black();
    EXPECT_GE(shader.begin_technique(0), 1);
    // A pass that begin_pass turns down is not drawn and the pixel stays black; the two end calls
    // are made in either case.
    if (shader.begin_pass(0, renderable)) draw();
    shader.end_pass(renderable);
    shader.end_technique();
    return pixel_at(32, 32);
  }
  // White leaves the other factor of a modulate unchanged, so the pixel shows the stage constant
  // itself. The 64 bytes are 4 by 4 texels of 4 bytes.
  uint32_t white_texture() {
    CSPTexture texture = CSPTexture::adopt(new Texture());
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    auto* memory = static_cast<uint8_t*>(std::malloc(pixels.size()));
    std::memcpy(memory, pixels.data(), pixels.size());
    texture->set_frame_data(TF_RGBA, 1, memory, static_cast<uint32_t>(pixels.size()), true, 0);
    texture->set_size(4, 4, 1);
    return renderer->add_texture(texture);
  }
  // Level, module and the complete message must match, and the result is a count, so a test can
  // insist on exactly one report.
  int count_logged(const std::vector<RecordingLogger::Call>& calls, const std::string& message,
                   int level) {
    int n = 0;
    for (const RecordingLogger::Call& call : calls) {
      n += call.message == message && call.level == level && call.module == "ShaderGL";
    }
    return n;
  }
};

// The shader folder of a client that has not registered its variable yet
// is the variable's default, which a shader source can serve; a registered
// value is used as it stands.
TEST(ShaderGLEnvironment, ShaderFolderIsItsDefaultUntilRegistered) {
  RecordingLogger logger;
  EXPECT_EQ(shader_directory(), "shaders/glsl");
  GlobalVars vars;
  // The existence of GlobalVars does not change the answer; it takes a value set for the variable.
  EXPECT_EQ(shader_directory(), "shaders/glsl");
  for (const char* value : {"/opt/game/shaders", "data/glsl", ""}) {
    vars.set_str_var("vg_gl_shader_dir", value);
    EXPECT_EQ(shader_directory(), value);
  }
}

TEST_F(ShaderGLTest, TechniquesFillTheirCellsAndLookupsFollowLetterCase) {
  write("t.gl",
        "property vec4 TINT\n{\n}\nproperty vec4 MixedCase\n{\n}\nparameter float gloss\n{\n}\n"
        "technique forwardSKINNINGalphablending\n{\npass\n{\naffected_by_light = false\n}\n}\n"
        "technique forward\n{\npass\n{\ndiscard = true\n}\n}\n");
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  // Technique lookup ignores letter case altogether: neither spelling used here is the one in the
  // file.
  const int32_t skinning = shader->find_technique("ForwardSkinningAlphaBlending");
  const int32_t forward = shader->find_technique("FORWARD");
  ASSERT_NE(skinning, -1);
  ASSERT_NE(forward, -1);
  EXPECT_NE(skinning, forward);
  EXPECT_EQ(shader->find_technique("FORWARDSKINNINGALPHABLENDING"), skinning);
  // The technique's name decides its cell. Going by the names, the second index is 1 for skinning
  // and 2 for instancing, as the message below shows, and the third is 1 for alpha blending.
  EXPECT_EQ(shader->get_table_cell(0, 1, 1), skinning);
  EXPECT_EQ(shader->get_table_cell(0, 0, 0), forward);

  // A missing cell reports once, and again after a reload.
  logger.take();
  EXPECT_EQ(shader->get_technique(0, 2, 0), -1);
  EXPECT_EQ(shader->get_technique(0, 2, 0), -1);
  const std::string missing = "Technique ForwardInstancing not found in shader t";
  EXPECT_EQ(count_logged(logger.take(), missing, Logger::ERROR_MINOR), 1);
  // Passing true reloads although the file has not changed, and the reload also forgets which
  // cells were already reported.
  EXPECT_TRUE(shader->reload_if_changed(true));
  EXPECT_EQ(shader->get_technique(0, 2, 0), -1);
  EXPECT_EQ(count_logged(logger.take(), missing, Logger::ERROR_MINOR), 1);

  // Past the end: 0, the current pass kept.
  ASSERT_EQ(shader->begin_technique(forward), 1);
  const PassGL* first = shader->get_current_pass();
  // Two techniques take the indices 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(shader->begin_technique(2), 0);
  EXPECT_EQ(shader->get_current_pass(), first);
  // A discarded pass changes no state.
  cache->reset_counters();
  // The failed call above left forward's pass current, and its "discard = true" is what makes
  // begin_pass return false.
  EXPECT_FALSE(shader->begin_pass(0, nullptr));
  EXPECT_EQ(cache->get_counters().state_changes, 0u);
  shader->end_technique();

  // A name declared in capitals is found in each spelling tried here, whereas MixedCase has to be
  // given exactly as declared.
  EXPECT_EQ(shader->find_material_parameter("TINT"), shader->find_material_parameter("tint"));
  EXPECT_GE(shader->find_material_parameter("Tint"), 0);
  EXPECT_GE(shader->find_material_parameter("MixedCase"), 0);
  EXPECT_EQ(shader->find_material_parameter("mixedcase"), -1);
  EXPECT_EQ(shader->find_material_parameter("MIXEDCASE"), -1);
  EXPECT_EQ(shader->find_parameter("GLOSS"), 0);
  EXPECT_EQ(shader->find_parameter("gloss"), 0);
  // Properties and parameters are looked up separately: TINT is a property, so find_parameter does
  // not know it.
  EXPECT_EQ(shader->find_parameter("TINT"), -1);
  // Material handles also fill the default material.
  CountedPtr<IMaterial> material = shader->get_default_material();
  ASSERT_TRUE(material);
  // TINT and MixedCase make two; gloss is a parameter and has no place in the material.
  EXPECT_EQ(material->get_parameter_count(), 2u);
}

TEST_F(ShaderGLTest, GlslPassUploadsChangedPropertiesOnly) {
  write("v.vert", kVertex);
  write("c.frag", kMaterialColor);
  write("t.gl", kColorShader);
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  // A nonzero program shows that the GLSL path is in use; a pass that falls back to fixed function
  // reports 0.
  ASSERT_NE(shader->get_program(0, 0), 0u);
  // 0.5 * 255 is 127.5, which is cut to 127 here. The drawn pixel below may be rounded the other
  // way, hence its tolerance around 128.
  EXPECT_EQ(shader->get_material_color(), (std::array<uint8_t, 4>{255, 127, 0, 255}));

  Pixel p = draw_pass(*shader);
  EXPECT_EQ(p.r, 255);
  EXPECT_NEAR(p.g, 128, 1);
  EXPECT_EQ(p.b, 0);

  auto* color = dynamic_cast<VectorShaderParameter*>(
      shader->get_material_handle(shader->find_material_parameter("MaterialColor")));
  ASSERT_NE(color, nullptr);
  color->set_value(Vector4D(0, 0, 1, 1));
  p = draw_pass(*shader);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.b, 255);

  // Unchanged: the value set behind the shader's back stays.
  const GLhandleARB program = shader->get_program(0, 0);
  // glUniform works on the program in use, and binding through the cache keeps the cache's idea of
  // that program right.
  cache->use_program(program);
  const float green[4] = {0, 1, 0, 1};
  gl::glUniform4fvARB(gl::glGetUniformLocationARB(program, "MaterialColor"), 1, green);
  // The handle still holds blue. Green in the pixel proves that the pass skipped the upload, since
  // sending the value again would have turned it blue.
  p = draw_pass(*shader);
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.b, 0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderGLTest, UpdateGlobalUploadsTheGlobalsValueBetweenDraws) {
  // Created before the load, so that the global already exists when the shader meets its
  // GlobalColor parameter.
  MaterialParameter* handle = create_shader_global("GlobalColor", ShaderPropertyGL::kVec4);
  auto* global = dynamic_cast<VectorShaderParameter*>(handle);
  ASSERT_NE(global, nullptr);
  ShaderPropertyGL* record = find_shader_global_record("GlobalColor");
  ASSERT_NE(record, nullptr);
  record->enabled = true;
  global->set_value(Vector4D(1, 0, 0, 1));
  write("v.vert", kVertex);
  write("g.frag", "uniform vec4 GlobalColor;\nvoid main() { gl_FragColor = GlobalColor; }\n");
  write("t.gl",
        "parameter vec4 GlobalColor\n{\n}\ntechnique main\n{\npass\n{\nvertex_shader = v\n"
        "fragment_shader = g\ndepth_test = false\n}\n}\n");
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Spelled out instead of using draw_pass, because the update has to happen between begin_pass
  // and end_pass.
  ASSERT_EQ(shader->begin_technique(0), 1);
  ASSERT_TRUE(shader->begin_pass(0, nullptr));
  draw();
  EXPECT_EQ(pixel_at(32, 32).r, 255);
  global->set_value(Vector4D(0, 0, 1, 1));
  // The pass has already begun, so its own upload is over; update_global has to bring the new
  // value to the program for the second draw.
  EXPECT_TRUE(shader->update_global(record));
  draw();
  Pixel p = pixel_at(32, 32);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.b, 255);
  shader->end_pass(nullptr);
  shader->end_technique();
  // The shader is released first, as it was built against the globals that the next call removes.
  shader.reset();
  clear_shader_globals();
}

TEST_F(ShaderGLTest, TranslucentRenderableBlendsUnlessTranslucencyIsForced) {
  write("v.vert", kVertex);
  write("c.frag", kMaterialColor);
  write("t.gl", kColorShader);
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  struct Case {
    const char* what;
    bool transparent;
    bool requested;
    bool blend;
  };
  // The pass in kColorShader has no blending key, so any blending comes from the renderable. A
  // transparent object turns it on unless transparent_requested is set as well.
  const Case cases[] = {{"opaque", false, false, false},
                        {"translucent", true, false, true},
                        {"translucency forced", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceRenderState state;
    state.transparent = c.transparent;
    state.transparent_requested = c.requested;
    ASSERT_EQ(shader->begin_technique(0), 1);
    ASSERT_TRUE(shader->begin_pass(0, &state));
    // Asks GL instead of the cache, so the check covers what really reached the context.
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend);
    if (c.blend) {
      GLint source = 0;
      GLint dest = 0;
      glGetIntegerv(GL_BLEND_SRC, &source);
      glGetIntegerv(GL_BLEND_DST, &dest);
      EXPECT_EQ(source, GL_SRC_ALPHA);
      EXPECT_EQ(dest, GL_ONE_MINUS_SRC_ALPHA);
    }
    shader->end_pass(&state);
    shader->end_technique();
  }
}

// A pass drawn again sends no render state while nothing was set through
// the cache since; anything set in between, or other blending for the
// object, has the pass set its states again.
TEST_F(ShaderGLTest, PassDrawnAgainSetsItsStatesAgainOnlyAfterAChange) {
  write("v.vert", kVertex);
  write("c.frag", kMaterialColor);
  write("t.gl", kColorShader);
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  InstanceRenderState opaque;
  InstanceRenderState translucent;
  translucent.transparent = true;
  auto begin = [&](const InstanceRenderState& state) {
    ASSERT_EQ(shader->begin_technique(0), 1);
    ASSERT_TRUE(shader->begin_pass(0, &state));
  };
  auto end = [&](const InstanceRenderState& state) {
    shader->end_pass(&state);
    shader->end_technique();
  };
  struct Case {
    const char* what;
    std::function<void()> between;
  };
  // Going by the row names, set_server_state takes 0 for the depth test, 1 for blending and 4 for
  // culling. Each setting is the opposite of what the opaque pass needs, so a pass that wrongly
  // skipped its states would be caught by the queries below.
  const Case cases[] = {
      {"depth test on", [&] { cache->set_server_state(true, 0); }},
      {"blending on", [&] { cache->set_server_state(true, 1); }},
      {"culling off", [&] { cache->set_server_state(false, 4); }},
      {"depth writes off", [&] { cache->set_depth_mask(false); }},
      {"alpha writes off", [&] { cache->set_color_mask(true, true, true, false); }},
      {"cache reset", [&] { cache->reset(); }},
      {"translucent object drawn", [&] {
         begin(translucent);
         end(translucent);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // End pass puts back the alpha writes that begin pass found.
    cache->set_color_mask(true, true, true, true);
    // The first round brings GL to the pass's states; the second must then find nothing to send.
    begin(opaque);
    end(opaque);
    // Taken after end_pass, so whatever that call changed is not charged to the next begin.
    const uint32_t before = cache->get_counters().state_changes;
    begin(opaque);
    // Compared before end_pass runs, which leaves the cost of begin alone in the difference.
    EXPECT_EQ(cache->get_counters().state_changes, before);
    end(opaque);
    c.between();
    begin(opaque);
    // These ask GL and not the cache, since after a reset the cache's own record could not prove
    // the real state.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLboolean depth_write = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_write);
    EXPECT_TRUE(depth_write);
    std::array<GLboolean, 4> mask{};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
    EXPECT_TRUE(mask[3]);
    end(opaque);
  }
}

TEST_F(ShaderGLTest, FixedPipelinePassesSetTheTextureEnvironment) {
  const uint32_t white = white_texture();
  ASSERT_NE(white, 0u);
  write("v.vert", kVertex);
  write("c.frag", kMaterialColor);
  struct Case {
    const char* what;
    std::string keys;
    std::array<int, 3> rgb;
  };
  // Makes stage 0 multiply the texture by the stage constant. With a white texture the pixel
  // equals the constant, so 0.5 gives about 128.
  const std::string modulate_constant =
      "blending_mode = blend_ex\nstage[0].combine_rgb = modulate\n"
      "stage[0].source0_rgb = texture\nstage[0].source1_rgb = constant\n"
      "stage[0].operand1_rgb = src_color\n";
  // The two rows that name GLSL sources still expect fixed-function colours: one asks for shader
  // model 5, the other names a vertex source that was never written.
  const Case cases[] = {
      {"numbers", modulate_constant + "stage[0].constant = 0.5, 0.5, 0.5, 1.0\n", {128, 128, 128}},
      {"array element", modulate_constant + "stage[0].constant = tint[1]\n", {0, 255, 0}},
      {"index past the array", modulate_constant + "stage[0].constant = tint[7]\n", {0, 0, 0}},
      {"empty constant", modulate_constant, {0, 0, 0}},
      {"above the shader model",
       modulate_constant + "min_shader_model = 5\n"
                           "vertex_shader = v\nfragment_shader = c\n"
                           "stage[0].constant = 0.5, 0.5, 0.5, 1.0\n",
       {128, 128, 128}},
      {"scrolling without speed",
       modulate_constant + "texture_scroll = true\n"
                           "stage[0].constant = 1, 1, 1, 1\n",
       {255, 255, 255}},
      {"missing vertex source",
       modulate_constant + "vertex_shader = missing\n"
                           "fragment_shader = c\nstage[0].constant = 1, 0, 0, 1\n",
       {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same file name is used again for each row, with the row's keys placed inside the pass.
    write("f.gl",
          "property texture texture_base\n{\n}\n"
          "property vec4[] tint\n{\nsize = 2\n}\n"
          "technique main\n{\npass\n{\naffected_by_light = false\ndepth_test = false\n"
          "fog = false\ntexture_count = 1\n" +
              c.keys + "}\n}\n");
    CountedPtr<ShaderGL> shader = load("f");
    ASSERT_TRUE(shader);
    // Holds for the rows with shader names too: when the program cannot be used, the pass falls
    // back to its texture stages and does not fail the load.
    EXPECT_EQ(shader->get_program(0, 0), 0u);
    auto* texture = dynamic_cast<TextureShaderParameter*>(
        shader->get_material_handle(shader->find_material_parameter("texture_base")));
    ASSERT_NE(texture, nullptr);
    texture->set_texture_by_id(static_cast<int32_t>(white));
    texture->apply();
    auto* tint = dynamic_cast<VectorShaderParameter*>(
        shader->get_material_handle(shader->find_material_parameter("tint")));
    ASSERT_NE(tint, nullptr);
    // "tint[1]" picks the second element, green. "tint[7]" lies past the two elements and yields
    // black.
    const Vector4D elements[2] = {Vector4D(1, 0, 0, 1), Vector4D(0, 1, 0, 1)};
    tint->set_array(2, elements);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(shader->begin_technique(0), 1);
    ASSERT_TRUE(shader->begin_pass(0, nullptr));
    EXPECT_EQ(current_program(), 0);
    // The queries below read the active unit, and stage 0 belongs to unit 0.
    cache->set_active_texture(0);
    EXPECT_EQ(tex_env(GL_TEXTURE_ENV_MODE), GL_COMBINE);
    EXPECT_EQ(tex_env(GL_COMBINE_RGB), GL_MODULATE);
    EXPECT_EQ(tex_env(GL_SOURCE0_RGB), GL_TEXTURE);
    EXPECT_EQ(tex_env(GL_SOURCE1_RGB), GL_CONSTANT);
    EXPECT_EQ(tex_env(GL_OPERAND1_RGB), GL_SRC_COLOR);
    std::array<GLfloat, 16> matrix{};
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, matrix.data());
    // Elements 12 and 13 are the shift in x and y of a column-major matrix. The scrolling row
    // gives no speed, so it must not move the texture either.
    EXPECT_EQ(matrix[12], 0.0f);
    EXPECT_EQ(matrix[13], 0.0f);
    draw();
    shader->end_pass(nullptr);
    shader->end_technique();
    // Picks up errors from the whole row, the direct GL calls included.
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
    Pixel p = pixel_at(32, 32);
    EXPECT_NEAR(p.r, c.rgb[0], 1);
    EXPECT_NEAR(p.g, c.rgb[1], 1);
    EXPECT_NEAR(p.b, c.rgb[2], 1);
  }
}

TEST_F(ShaderGLTest, RectangleTexturesTakeTheirImageFilterOnFirstBind) {
  // Built with plain GL calls and wrapped afterwards, so its filters are still GL's default,
  // linear, when the shader first binds it.
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
  const std::vector<uint8_t> pixels(4 * 4 * 4, 255);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.data());
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  const uint32_t id = renderer->wrap_texture(name, GL_TEXTURE_RECTANGLE_ARB);
  TextureGL* record = renderer->get_texture_gl(id);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->description);
  // Mode 0 stands for nearest filtering here, which differs from the default, so the check can
  // tell that the setting was applied.
  record->description->set_filter_mode(0);
  write("r.gl",
        "property texture texture_base\n{\n}\ntechnique main\n{\npass\n{\n"
        "affected_by_light = false\ntexture_count = 1\n}\n}\n");
  CountedPtr<ShaderGL> shader = load("r");
  ASSERT_TRUE(shader);
  auto* texture = dynamic_cast<TextureShaderParameter*>(
      shader->get_material_handle(shader->find_material_parameter("texture_base")));
  ASSERT_NE(texture, nullptr);
  texture->set_texture_by_id(static_cast<int32_t>(id));
  texture->apply();
  auto filters = [&] {
    GLint min = 0;
    GLint mag = 0;
    // Binds past the state cache, which is why the cache is reset at the end of the test.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, &mag);
    return std::array<GLint, 2>{min, mag};
  };
  draw_pass(*shader);
  EXPECT_TRUE(record->rectangle_filters_set);
  EXPECT_EQ(filters(), (std::array<GLint, 2>{GL_NEAREST, GL_NEAREST}));
  // Once only: a later change of the image's setting is not applied.
  record->description->set_filter_mode(1);
  // Mode 1 is now set on the image, but the flag from the first bind keeps the filters from being
  // sent again.
  draw_pass(*shader);
  EXPECT_EQ(filters(), (std::array<GLint, 2>{GL_NEAREST, GL_NEAREST}));
  cache->reset();
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderGLTest, IncludedFileChangeReloadsAndABrokenEditKeepsTheShader) {
  write("v.vert", kVertex);
  write("c.frag", kMaterialColor);
  write("inc.gl", "property vec4 MaterialColor\n{\nvalue = 1, 0, 0, 1\n}\n");
  const std::string text =
      "#include inc.gl\ntechnique main\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
      "depth_test = false\n}\n}\n";
  write("t.gl", text);
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  EXPECT_EQ(draw_pass(*shader).r, 255);
  // With no file changed the call must not reload; otherwise the true expected further down would
  // prove nothing.
  EXPECT_FALSE(shader->reload_if_changed(false));

  write("inc.gl", "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n");
  // Two writes in quick succession can carry the same file time, so the time is pushed ahead to
  // make the change visible.
  touch_ahead("inc.gl", 5);
  logger.take();
  // Only the included file was edited, so the check has to cover the includes as well as t.gl.
  EXPECT_TRUE(shader->reload_if_changed(false));
  EXPECT_EQ(count_logged(logger.take(), "Reloading shader: t", Logger::INFO), 1);
  Pixel p = draw_pass(*shader);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.g, 255);
  EXPECT_FALSE(shader->reload_if_changed(false));

  // No technique: the builder refuses the edit and the shader stays.
  write("t.gl", "#include inc.gl\n");
  touch_ahead("t.gl", 10);
  // False means here that the edit was seen and refused. The green pixel below shows that the old
  // description and its programs are still in use.
  EXPECT_FALSE(shader->reload_if_changed(false));
  p = draw_pass(*shader);
  EXPECT_EQ(p.g, 255);
  EXPECT_FALSE(shader->reload_if_changed(false));
}

TEST_F(ShaderGLTest, ProgramBinariesRelinkAndFillTheLoadersCache) {
  MemoryMaterialLoader loader;
  use_caching_loader(loader);

  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(shader->get_program_binaries(bytes));
  ShaderCacheEntry entry;
  ASSERT_TRUE(entry.read(bytes.data(), bytes.size()));
  // A program binary fits the driver that made it, so the entry records the driver next to a
  // digest of the sources.
  EXPECT_EQ(entry.get_driver(), shader_driver_text());
  EXPECT_FALSE(entry.get_source_digest().empty());
  ASSERT_EQ(entry.technique_count(), 1u);
  // A binary is found by technique index and the pass's record position, and is absent when the
  // driver supplied none.
  std::optional<ShaderCacheEntry::ProgramBlock> block =
      entry.block(0, shader->data->techniques[0].passes[0].record_position);
  if (!block) GTEST_SKIP() << "the driver keeps no program binaries";
  // Links the stored bytes in a program of its own, without ShaderGL, to show that format, data
  // and size are enough by themselves.
  GLuint program = gl::glCreateProgramObjectARB();
  gl::glProgramBinary(program, block->format, block->binary, static_cast<GLsizei>(block->size));
  GLint linked = 0;
  gl::glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, 1);
  gl::glDeleteObjectARB(program);

  // The load wrote the entry under the file's path; the next load builds
  // from it without compiling.
  ASSERT_EQ(loader.cache.count(path("t.gl")), 1u);
  // The loader received the same bytes that get_program_binaries returns.
  EXPECT_EQ(loader.cache[path("t.gl")], bytes);
  CountedPtr<ShaderGL> again = load("t");
  ASSERT_TRUE(again);
  // Nothing compiled means that the pass came from the binary, and the red pixel below shows that
  // it still receives its uniform values.
  EXPECT_EQ(compiled_objects(*again), 0);
  EXPECT_EQ(draw_pass(*again).r, 255);
}

// Mesa reads the setting when the process makes its first context: this
// case has its own CTest entry with it set, and skips itself elsewhere.
class ShaderGLCacheDisabled : public ShaderGLTest {
 protected:
  void SetUp() override {
    const char* setting = std::getenv("MESA_SHADER_CACHE_DISABLE");
    // Returns before the base SetUp when the setting is absent, so a skipped run does none of the
    // fixture's work.
    if (!setting || std::string(setting) != "true") {
      GTEST_SKIP() << "needs MESA_SHADER_CACHE_DISABLE=true from the start";
    }
    // Comes before the base SetUp so that the flag is already in place while the fixture sets
    // itself up.
    keep_cache_setting = true;
    ShaderGLTest::SetUp();
  }
};

TEST_F(ShaderGLCacheDisabled, EntriesHoldNoBinariesAndEveryLoadCompiles) {
  MemoryMaterialLoader loader;
  use_caching_loader(loader);
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  ASSERT_EQ(loader.cache.count(path("t.gl")), 1u);
  const std::vector<uint8_t>& bytes = loader.cache[path("t.gl")];
  ShaderCacheEntry entry;
  ASSERT_TRUE(entry.read(bytes.data(), bytes.size()));
  // An entry is written and can be read, but it holds no program for the pass, so a reader must
  // handle a missing block.
  EXPECT_FALSE(entry.block(0, shader->data->techniques[0].passes[0].record_position));
  CountedPtr<ShaderGL> again = load("t");
  ASSERT_TRUE(again);
  // The entry gives the second load nothing to link, so the vertex and the fragment source are
  // compiled again, two objects.
  EXPECT_EQ(compiled_objects(*again), 2);
  EXPECT_EQ(draw_pass(*again).r, 255);
}

TEST_F(ShaderGLTest, ClonesShareTheDescriptionWithTheirOwnHandles) {
  write("v.vert", kVertex);
  write("c.frag", kMaterialColor);
  write("t.gl", kColorShader);
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  shader->priority = 7;
  CountedPtr<ShaderGL> copy = shader->clone_shader();
  ASSERT_TRUE(copy);
  // Both point to one description, so programs and techniques are shared and not built twice.
  EXPECT_EQ(copy->data.get(), shader->data.get());
  EXPECT_EQ(copy->get_priority(), 7);
  // The default material does not come along with the clone; a caller has to expect null there.
  EXPECT_FALSE(copy->get_default_material());
  const int32_t index = copy->find_material_parameter("MaterialColor");
  ASSERT_GE(index, 0);
  // Separate handles let a value be set on the clone without changing the shader it came from.
  EXPECT_NE(copy->get_material_handle(index), shader->get_material_handle(index));
  EXPECT_EQ(draw_pass(*copy).r, 255);
  // The description outlives the shader that loaded it.
  shader.reset();
  EXPECT_EQ(draw_pass(*copy).r, 255);
}

TEST_F(ShaderGLTest, RendererSlotsMakeRegisterAndUnloadShaders) {
  CountedPtr<ShaderGL> empty = make_shader();
  ASSERT_TRUE(empty);
  // A shader that has loaded nothing reports no passes instead of failing, and the same holds
  // below after a load that did not succeed.
  EXPECT_EQ(empty->begin_technique(0), 0);
  logger.take();
  EXPECT_FALSE(empty->load("missing"));
  EXPECT_EQ(
      count_logged(logger.take(), "Can't load shader file " + path("missing.gl"), Logger::INFO), 1);
  EXPECT_EQ(empty->begin_technique(0), 0);
  EXPECT_EQ(renderer->get_shader_extension(), ".gl");

  write("t.gl", "property float a\n{\n}\ntechnique main\n{\npass\n{\n}\n}\n");
  CountedPtr<ShaderGL> shader = load("t");
  ASSERT_TRUE(shader);
  const int32_t id = renderer->register_shader(CountedPtr<IShader>(shader.get()));
  EXPECT_EQ(renderer->get_shader(id).get(), static_cast<IShader*>(shader.get()));
  logger.take();
  // A single shader was registered, so the next id belongs to none.
  EXPECT_FALSE(renderer->get_shader(id + 1));
  bool logged = false;
  for (const RecordingLogger::Call& call : logger.take()) {
    // Compares the beginning alone, as the rest of the message is not fixed here.
    logged |= call.message.rfind("Request for unexisting ID ", 0) == 0;
  }
  EXPECT_TRUE(logged);

  // The renderer's reload runs over the registered shaders.
  write("t.gl",
        "property float a\n{\n}\ntechnique main\n{\npass\n{\n}\n}\n"
        "technique second\n{\npass\n{\n}\n}\n");
  touch_ahead("t.gl", 5);
  renderer->reload_back_end_shaders();
  // The renderer reloads the object in place, so the pointer held here sees the technique added to
  // the file.
  EXPECT_GE(shader->find_technique("second"), 0);

  MemoryMaterialLoader loader;
  loader.shaders["t"] = CountedPtr<IShader>(shader.get());
  renderer->material_loader = &loader;
  CountedPtr<IShader> found = renderer->get_material("t");
  // The very object the loader holds comes back, not a copy or a second load.
  EXPECT_EQ(dynamic_cast<ShaderGL*>(found.get()), shader.get());
  // Detached before shutdown, since the loader is a local of this test.
  renderer->material_loader = nullptr;

  ASSERT_TRUE(shader->data);
  EXPECT_TRUE(renderer->shutdown());
  // Shutdown takes the description away from registered shaders even while others still hold them.
  // Such a holder keeps a valid object that reports no passes.
  EXPECT_FALSE(shader->data);
  EXPECT_EQ(shader->begin_technique(0), 0);
  EXPECT_EQ(renderer->get_shader_count(), 0);
}

}  // namespace
