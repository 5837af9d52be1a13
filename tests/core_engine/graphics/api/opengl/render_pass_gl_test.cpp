/*
 * Checks how RenderPassGL turns a pass description into GL state: technique, target ids, texture
 * bindings, framebuffer attachments, resolve and sample counts. The fixture opens a 64 x 64
 * renderer and writes small shader files, and passes are then built from descriptions whose names
 * are looked up in the renderer's cache, so targets are added before the passes that use them. A
 * pass gets its framebuffer from prepare_render_pass or from being added to the renderer inside a
 * render mode. Results are read back through GL, the shader parameters or the recorded log.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
const char kFragment[] = "void main() { gl_FragColor = vec4(1.0); }\n";
const char kPass[] = "{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";
// The shader code samples neither texture; the parameters exist so that bindings have something to
// find by name.
const char kParameters[] =
    "parameter texture tex_a\n{\n}\n"
    "parameter texture tex_b\n{\n}\n";

class RenderPassGLTest : public OpenRendererTest {
 protected:
  // Returns null when no renderer or window can be opened, so callers assert on it before going
  // on. The files are written again after a restart, which is harmless because the stream replaces
  // their contents.
  RenderizerGL* open_with_shaders(int antialiasing = 0) {
    if (open(64, 64, antialiasing) == nullptr) return nullptr;
    write_shader_file("v.vert", kVertex);
    write_shader_file("c.frag", kFragment);
    // The two files differ just in the PostProcess technique, which is what the fallback test
    // needs.
    write_shader_file("both.gl", std::string(kParameters) + "technique main\n" + kPass +
                                     "technique PostProcess\n" + kPass);
    write_shader_file("main_only.gl", std::string(kParameters) + "technique main\n" + kPass);
    return renderer;
  }
  // Takes the name without its extension, "both" for both.gl. A failed load is recorded as a
  // non-fatal failure and the shader is still returned.
  CountedPtr<ShaderGL> load(const char* name) {
    CountedPtr<IShader> made = renderer->new_shader();
    CountedPtr<ShaderGL> shader(dynamic_cast<ShaderGL*>(made.get()));
    EXPECT_TRUE(shader && shader->load(name)) << name;
    return shader;
  }
  // Goes through the renderer's factory and casts to the GL class to reach its getters. The shader
  // may be null, for passes that are about targets alone.
  CSPRenderPassGL make_pass(const RenderPassDescription& description, IShader* shader) {
    CSPRenderPass made = renderer->new_render_pass();
    CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(made.get()));
    EXPECT_TRUE(pass && pass->init(description, shader, -1));
    return pass;
  }
  // Gives null when the parameter is not a texture parameter, which the callers check.
  TextureShaderParameter* parameter(ShaderGL& shader, const char* name) {
    return dynamic_cast<TextureShaderParameter*>(shader.get_parameter(shader.find_parameter(name)));
  }
  // A registered 2 x 2 texture's id.
  uint32_t registered_texture() {
    auto texture = CSPTexture::adopt(new Texture());
    // 2 x 2 pixels of 4 bytes make the 16 bytes passed on as the frame size.
    std::vector<uint8_t> pixels(16, 200);
    texture->set_size(2, 2);
    texture->set_frame_data(TF_RGBA, 1, pixels.data(), 16, false, 0);
    return renderer->add_texture(texture);
  }
  // Takes the recorded calls out of the logger, so messages of other levels are dropped too and a
  // second call sees just what was logged since.
  std::vector<RecordingLogger::Call> warnings() {
    std::vector<RecordingLogger::Call> kept;
    for (RecordingLogger::Call& call : logger.take()) {
      if (call.level == Logger::WARNING) kept.push_back(call);
    }
    return kept;
  }
};

}  // namespace

TEST_F(RenderPassGLTest, TechniqueFallsBackToPostProcessAndWarnsWithoutIt) {
  ASSERT_NE(open_with_shaders(), nullptr);
  CountedPtr<ShaderGL> both = load("both");
  CountedPtr<ShaderGL> main_only = load("main_only");
  ASSERT_TRUE(both && main_only);
  struct Case {
    ShaderGL* shader;
    const char* technique;
    int32_t expected;
    bool warned;
  };
  // A known technique is used as it is, an unknown one becomes PostProcess, and when that is
  // absent too the result is -1 with a warning. Expected ids come from the shader itself, so the
  // order in the file doesn't matter.
  const Case cases[] = {
      {both.get(), "main", both->find_technique("main"), false},
      {both.get(), "missing", both->find_technique("PostProcess"), false},
      {main_only.get(), "missing", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    // Drops what was logged so far, so that the count below covers the making of this pass alone.
    logger.take();
    RenderPassDescription description;
    description.name = "p";
    description.technique = c.technique;
    CSPRenderPassGL pass = make_pass(description, c.shader);
    EXPECT_EQ(pass->get_technique(), c.expected);
    std::vector<RecordingLogger::Call> logged = warnings();
    if (c.warned) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].message, "Can't find valid technique <missing> in render pass: p");
      EXPECT_EQ(logged[0].module, "RenderPassGL");
    } else {
      EXPECT_TRUE(logged.empty());
    }
  }
  // Without this, the second row could pass by comparing -1 with -1 if PostProcess had not been
  // found.
  EXPECT_GE(both->find_technique("PostProcess"), 0);
}

TEST_F(RenderPassGLTest, TargetNamesResolveThroughTheCacheAndFlagsSetDirectAttachment) {
  ASSERT_NE(open_with_shaders(), nullptr);
  CSPRenderTargetGL bloom = add_color_target("bloom", 16, 16);
  ASSERT_TRUE(bloom);
  RenderPassDescription description;
  description.depth_target = "";
  // Slot 0 is the depth target and slots 1 to 4 are these names in order. Just "bloom" is in the
  // cache; "none", an empty name and an unregistered name all come out as -1.
  description.color_targets = {"bloom", "none", "", "unknown"};
  CSPRenderPassGL pass = make_pass(description, nullptr);
  EXPECT_EQ(pass->get_target_id(0), -1);
  EXPECT_EQ(pass->get_target_id(1), bloom->get_id());
  EXPECT_EQ(pass->get_target_id(2), -1);
  EXPECT_EQ(pass->get_target_id(3), -1);
  EXPECT_EQ(pass->get_target_id(4), -1);
  EXPECT_EQ(pass->get_technique(), -1);

  struct Case {
    RenderPassType usage;
    int32_t reserved_value;
    bool direct;
  };
  // For RENDER_SCENE the values 4, 5 and 7 give direct attachment and 1 does not. 12 also contains
  // bit 4 yet gives false, so testing that bit alone would not satisfy the table.
  // SHADOWMAP_GENERATION is direct even with 0.
  for (const Case& c : {Case{RENDER_SCENE, 5, true}, Case{RENDER_SCENE, 4, true},
                        Case{RENDER_SCENE, 7, true}, Case{RENDER_SCENE, 1, false},
                        Case{RENDER_SCENE, 12, false}, Case{SHADOWMAP_GENERATION, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.usage << " " << c.reserved_value);
    RenderPassDescription flags;
    flags.usage = c.usage;
    flags.reserved_value = c.reserved_value;
    EXPECT_EQ(make_pass(flags, nullptr)->is_direct_attachment(), c.direct);
  }

  // Scale passes name their source and destination in separate fields, which follow the same
  // lookup, with "none" giving -1.
  RenderPassDescription scale;
  scale.usage = SCALE;
  scale.scale_source = "bloom";
  scale.scale_destination = "none";
  CSPRenderPassGL scale_pass = make_pass(scale, nullptr);
  EXPECT_EQ(scale_pass->get_scale_source_id(), bloom->get_id());
  EXPECT_EQ(scale_pass->get_scale_destination_id(), -1);
}

TEST_F(RenderPassGLTest, ActivationBindsTexturesByTargetIdOrNumber) {
  ASSERT_NE(open_with_shaders(), nullptr);
  CountedPtr<ShaderGL> shader = load("both");
  ASSERT_TRUE(shader);
  CSPRenderTargetGL bloom = add_color_target("bloom", 16, 16);
  const uint32_t texture_id = registered_texture();
  // Id 0 is what the unusable source "abc" is expected to give, so the real texture must have
  // another id for the rows to differ.
  ASSERT_NE(texture_id, 0u);
  TextureShaderParameter* a = parameter(*shader, "tex_a");
  TextureShaderParameter* b = parameter(*shader, "tex_b");
  ASSERT_TRUE(a && b);

  struct Case {
    TextureBinding binding;
    bool render_target;
    int32_t texture_id;
  };
  // The source is tried as a target name and as a number in text; "abc" is neither and leaves
  // texture 0. With an empty source, the number at the front of the binding is used instead.
  const Case cases[] = {
      {{-1, "bloom", "tex_a"}, true, 0},
      {{-1, std::to_string(texture_id), "tex_a"}, false, static_cast<int32_t>(texture_id)},
      {{-1, "abc", "tex_a"}, false, 0},
      {{static_cast<int32_t>(texture_id), "", "tex_a"}, false, static_cast<int32_t>(texture_id)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding.source);
    // Something else first, so each binding shows.
    a->set_render_target_by_id(-1);
    a->set_texture_by_id(static_cast<int32_t>(renderer->get_default_texture_id()));
    RenderPassDescription description;
    description.name = "p";
    description.texture_bindings = {c.binding};
    CSPRenderPassGL pass = make_pass(description, shader.get());
    pass->set_active(true);
    EXPECT_EQ(a->is_render_target(), c.render_target);
    if (c.render_target) {
      EXPECT_EQ(a->get_render_target(), bloom.get());
    } else {
      EXPECT_EQ(a->get_texture_id(), c.texture_id);
    }
  }

  logger.take();
  RenderPassDescription missing;
  missing.name = "p";
  // The source "bloom" is valid in both bindings and just the parameter "nope" is absent, so the
  // name in the warning is the parameter's. The good binding comes second to show that the loop
  // carries on.
  missing.texture_bindings = {{-1, "bloom", "nope"}, {-1, "bloom", "tex_b"}};
  CSPRenderPassGL pass = make_pass(missing, shader.get());
  pass->set_active(true);
  std::vector<RecordingLogger::Call> logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Can't find texture <nope> in render pass p");
  EXPECT_EQ(logged[0].module, "RenderizerGL");
  // The bindings after the missing one still happen.
  EXPECT_TRUE(b->is_render_target());
}

TEST_F(RenderPassGLTest, ResolveBlitsOncePerBegin) {
  // Four samples make the colour target multisampled; with a single-sampled one there would be
  // nothing to resolve.
  ASSERT_NE(open_with_shaders(4), nullptr);
  CSPRenderTargetGL target = add_color_target("msaa", 16, 16);
  ASSERT_TRUE(target && target->is_multisampled());
  RenderPassDescription description;
  description.depth_target = "none";
  description.color_targets = {"msaa", "none", "none", "none"};
  CSPRenderPassGL pass = make_pass(description, nullptr);
  // 1000 is the count a pass reports before a query has been answered.
  EXPECT_EQ(pass->get_visible_samples(), 1000u);
  // Creates and attaches the framebuffer that the lambda below binds, and leaves the pass waiting
  // for its first resolve.
  renderer->prepare_render_pass(*pass);
  ASSERT_TRUE(pass->is_set_up());
  ASSERT_TRUE(pass->needs_resolve());
  EXPECT_EQ(renderer->check_framebuffer_status(__FILE__, __LINE__), 0u);

  // Clears the multisampled framebuffer, then reads the texture that resolve() blits into. The
  // returned colour therefore tells whether a blit took place, not what was cleared last.
  auto clear_and_resolve = [&](float red, float green) {
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER, pass->get_framebuffer());
    glViewport(0, 0, 16, 16);
    glClearColor(red, green, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pass->resolve();
    return texture_pixels(target->get_texture(), target->get_texture_target());
  };
  std::vector<uint8_t> first = clear_and_resolve(1, 0);
  EXPECT_FALSE(pass->needs_resolve());
  EXPECT_EQ(first[0], 255);
  EXPECT_EQ(first[1], 0);
  // No begin in between: the second resolve blits nothing.
  std::vector<uint8_t> second = clear_and_resolve(0, 1);
  EXPECT_EQ(second[0], 255);
  EXPECT_EQ(second[1], 0);
  // A begin makes the pass due for a resolve again, so this time the green clear reaches the
  // texture and the first pixel goes from 255, 0 to 0, 255.
  pass->begin();
  std::vector<uint8_t> third = clear_and_resolve(0, 1);
  EXPECT_EQ(third[0], 0);
  EXPECT_EQ(third[1], 255);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderPassGLTest, ResolveWithoutAColourTargetOnlyAsksAboutDepth) {
  ASSERT_NE(open_with_shaders(4), nullptr);
  RenderPassDescription description;
  description.color_targets = {"none", "none", "none", "none"};
  CSPRenderPassGL pass = make_pass(description, nullptr);
  // begin() marks the pass as needing a resolve, without which the first resolve() below would do
  // nothing.
  pass->begin();
  testing::internal::CaptureStderr();
  pass->resolve();
  // The text is expected once for two calls, so the first resolve must clear the flag even though
  // there was no colour to blit.
  pass->resolve();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "resolve depth?\n");
  EXPECT_FALSE(pass->needs_resolve());
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
}

TEST_F(RenderPassGLTest, OcclusionQueryCountsTheSamplesOfAFullQuad) {
  struct Case {
    int antialiasing;
    uint64_t samples;
  };
  // The quad covers 64 x 64 = 4096 pixels, and with 4 samples per pixel the query counts 4 x 4096
  // = 16384. The first row uses 1 and not 0 because open() leaves the antialiasing variable alone
  // at 0.
  for (const Case& c : {Case{1, 4096}, Case{4, 16384}}) {
    SCOPED_TRACE(c.antialiasing);
    ASSERT_NE(open_with_shaders(c.antialiasing), nullptr);
    ASSERT_TRUE(renderer->get_capabilities().occlusion_query);
    CSPRenderTargetGL target = add_color_target("counted", 64, 64);
    ASSERT_TRUE(target);
    RenderPassDescription description;
    description.depth_target = "none";
    description.color_targets = {"counted", "none", "none", "none"};
    description.occlusion_query = true;
    CSPRenderPassGL pass = make_pass(description, nullptr);
    renderer->prepare_render_pass(*pass);
    pass->set_active(true);
    // Comes after set_active so that state left by the activation can't hide part of the quad or
    // replace its plain transform.
    plain_drawing_state();
    glViewport(0, 0, 64, 64);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    pass->end();
    glFinish();
    uint64_t samples = 0;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The assignment in the condition keeps the last answer, so running past the deadline leaves
    // it false and the assertion below reports it instead of the test hanging.
    while (!(answered = pass->poll_query(samples)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(samples, c.samples);
    // The pass keeps the polled count for later readers as well as handing it out.
    EXPECT_EQ(pass->get_visible_samples(), c.samples);
    // Both handles must go before restart() destroys the renderer and window that their GL objects
    // belong to.
    pass.reset();
    target.reset();
    restart();
  }
}

TEST_F(RenderPassGLTest, AddingARenderModeAttachesEachPassOnce) {
  ASSERT_NE(open_with_shaders(), nullptr);
  CSPRenderTargetGL color = add_color_target("scene", 32, 32);
  ASSERT_TRUE(color);
  RenderTargetTemplate depth_template;
  depth_template.is_depth = 1;
  depth_template.format = RTF_Z24_S8;
  depth_template.width = 32;
  depth_template.height = 32;
  // A depth target that is not a texture is held in a renderbuffer, which is why the check at the
  // end asks for get_depth_renderbuffer().
  depth_template.is_texture = false;
  CSPRenderTarget depth = renderer->new_render_target();
  ASSERT_TRUE(depth && depth->create(depth_template, "scene_depth"));
  renderer->add_render_target("scene_depth", depth);

  // Both passes draw into "scene" but just the first has depth, so shared and differing
  // attachments are covered together.
  RenderPassList list("forward", 2);
  list.passes[0].name = "first";
  list.passes[0].depth_target = "scene_depth";
  list.passes[0].color_targets = {"scene", "none", "none", "none"};
  list.passes[1].name = "second";
  list.passes[1].depth_target = "none";
  list.passes[1].color_targets = {"scene", "none", "none", "none"};
  CSPRenderMode mode = renderer->new_render_pass_list();
  mode->set_description(list);
  std::vector<CSPRenderPassGL> passes;
  for (uint32_t i = 0; i < 2; ++i) {
    passes.push_back(make_pass(list.passes[i], nullptr));
    // Wraps the same pass object in another counted handle, so the mode and the local list share
    // it and the checks below see what the mode did.
    mode->set_pass(i, CSPRenderPass(passes.back().get()));
  }
  // No prepare_render_pass call is made in this test; adding the mode is what has to set up the
  // framebuffers of its passes.
  renderer->add_render_path_object("forward", mode);

  for (const CSPRenderPassGL& pass : passes) {
    SCOPED_TRACE(pass->get_description().name);
    EXPECT_TRUE(pass->is_set_up());
    // The width comes from the 32 pixel target, not from the 64 pixel window.
    EXPECT_EQ(pass->get_width(), 32);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER, pass->get_framebuffer());
    EXPECT_EQ(renderer->check_framebuffer_status(__FILE__, __LINE__), 0u);
    GLint attached = 0;
    gl::glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), color->get_texture());
  }
  GLint depth_name = 0;
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER, passes[0]->get_framebuffer());
  gl::glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth_name);
  EXPECT_EQ(static_cast<GLuint>(depth_name),
            dynamic_cast<RenderTargetGL*>(depth.get())->get_depth_renderbuffer());
  EXPECT_EQ(renderer->get_render_mode("forward").get(), mode.get());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderPassGLTest, BindingTagRebindsRenderModeTexturesOnlyWhenItChanges) {
  ASSERT_NE(open_with_shaders(), nullptr);
  CountedPtr<ShaderGL> shader = load("both");
  ASSERT_TRUE(shader);
  CSPRenderTargetGL bloom = add_color_target("bloom", 16, 16);
  const uint32_t texture_id = registered_texture();
  TextureShaderParameter* a = parameter(*shader, "tex_a");
  TextureShaderParameter* b = parameter(*shader, "tex_b");
  ASSERT_TRUE(a && b);

  RenderPassList list("post", 1);
  list.passes[0].name = "p";
  // The last binding names a parameter the shader lacks, so one rebind logs one warning and the
  // number of warnings shows how often the bindings ran.
  list.passes[0].texture_bindings = {
      {-1, "bloom", "tex_a"}, {-1, std::to_string(texture_id), "tex_b"}, {-1, "bloom", "nope"}};
  CSPRenderMode mode = renderer->new_render_pass_list();
  mode->set_description(list);
  CSPRenderPassGL pass = make_pass(list.passes[0], shader.get());
  mode->set_pass(0, CSPRenderPass(pass.get()));
  renderer->add_render_path_object("post", mode);

  // Moves both parameters away from the values the pass would bind, so that a skipped rebind stays
  // visible as texture 0 and no render target.
  auto scramble = [&] {
    a->set_render_target_by_id(-1);
    b->set_render_target_by_id(-1);
    b->set_texture_by_id(0);
  };
  struct Step {
    const char* tag;
    bool rebound;
  };
  // A new tag binds the textures, the same tag again leaves the scrambled values alone, and a
  // changed tag binds them once more.
  for (const Step& step : {Step{"first", true}, Step{"first", false}, Step{"second", true}}) {
    SCOPED_TRACE(step.tag);
    scramble();
    logger.take();
    renderer->set_texture_binding_tag(step.tag);
    EXPECT_EQ(a->is_render_target(), step.rebound);
    EXPECT_EQ(b->get_texture_id(), step.rebound ? static_cast<int32_t>(texture_id) : 0);
    EXPECT_EQ(warnings().size(), step.rebound ? 1u : 0u);
    EXPECT_EQ(renderer->get_texture_binding_tag(), step.tag);
  }
  // The textures were bound through the tag alone, without the pass having been activated.
  EXPECT_FALSE(pass->is_active());
}

TEST_F(RenderPassGLTest, PassIntoTheMainTargetLandsInTheMainColourTexture) {
  // The single-sampled and the multisampled renderer must end with the same pixels, although the
  // second gets them there by a resolve.
  for (int antialiasing : {1, 4}) {
    SCOPED_TRACE(antialiasing);
    ASSERT_NE(open_with_shaders(antialiasing), nullptr);
    RenderPassDescription description;
    CSPRenderPassGL pass = make_pass(description, nullptr);
    // A description left at its defaults sends colour slot 1 to the target registered as
    // "default".
    ASSERT_EQ(pass->get_target_id(1), renderer->get_texture_id("default"));
    renderer->prepare_render_pass(*pass);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER, pass->get_framebuffer());
    EXPECT_EQ(renderer->check_framebuffer_status(__FILE__, __LINE__), 0u);
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pass->end();
    // With 4 samples the clear reaches the texture through this blit, so it has to come before the
    // read.
    pass->resolve();
    const std::vector<uint8_t> pixels =
        texture_pixels(renderer->get_main_color_texture(), renderer->get_screen_texture_target());
    ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[2], 255);
    // The size is 16384, so index 16382 is the blue byte of the last pixel. Together with the
    // first pixel it checks two opposite corners.
    EXPECT_EQ(pixels[pixels.size() - 2], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Released while its renderer still exists, since restart() takes that down.
    pass.reset();
    restart();
  }
}
