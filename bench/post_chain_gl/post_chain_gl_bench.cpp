// A post chain at 640 x 360 through render_frame_to: a bright pass from the
// scene target into a half-size target, a blur pass into another, and a
// colour-grading composite of the scene and the blur into the main buffer,
// each a render path pass of usage post process (framebuffer switch, the
// pass's textures bound from its targets, the screen quad drawn with the
// pass's program), then the final composite into the window. The anchor is
// a raw FBO loop with the same programs, textures and targets: bind the
// framebuffer, set the viewport, use the program, bind the textures, draw
// the quad; then the same present into the window. Both timed to glFinish,
// after a check that both draw the same picture.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/gl_bench_draws.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_target_template.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/folder_material_loader.h"

namespace {

// PostChain writes its shaders and materials to a temporary folder, opens a renderer on it, and
// builds from kSteps both a render path and a matching set of raw framebuffers. run_ours draws
// through the renderer and run_raw through plain OpenGL calls, and same_picture compares their
// window pixels. The two share one OpenGL context, so leave_cache has to run between a renderer
// frame and a raw one. A chain may be drawn only if its open flag is true, and its destructor
// takes down the renderer and window, so chains must live one after another.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

// The quad's corners are already in clip space, and the texture coordinates are derived from them:
// -1 becomes 0 and 1 becomes 1. The steps therefore need no texture coordinate array.
const char kQuadVertex[] =
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_TexCoord[0] = vec4(gl_Vertex.xy * 0.5 + 0.5, 0.0, 1.0);\n"
    "}\n";
const char kBright[] =
    "uniform sampler2D texture_base;\n"
    "void main() {\n"
    "  vec4 c = texture2D(texture_base, gl_TexCoord[0].xy);\n"
    "  gl_FragColor = max(c - vec4(0.6), vec4(0.0)) * 2.5;\n"
    "}\n";
// Averages the four diagonal neighbours. The offsets are one texel of the half-size target,
// written out as 320 and 180, so they must follow any change of kWidth or kHeight.
const char kBlur[] =
    "uniform sampler2D texture_base;\n"
    "void main() {\n"
    "  vec2 t = gl_TexCoord[0].xy;\n"
    "  vec2 d = vec2(1.0 / 320.0, 1.0 / 180.0);\n"
    "  gl_FragColor = 0.25 * (texture2D(texture_base, t + d) + texture2D(texture_base, t - d) +\n"
    "                         texture2D(texture_base, t + vec2(d.x, -d.y)) +\n"
    "                         texture2D(texture_base, t + vec2(-d.x, d.y)));\n"
    "}\n";
const char kGrade[] =
    "uniform sampler2D texture_base;\n"
    "uniform sampler2D texture_bloom;\n"
    "void main() {\n"
    "  vec2 t = gl_TexCoord[0].xy;\n"
    "  vec4 c = texture2D(texture_base, t) + texture2D(texture_bloom, t);\n"
    "  gl_FragColor = vec4(c.rgb * vec3(1.05, 1.0, 0.92), 1.0);\n"
    "}\n";

// Unlike the quad shader, this one takes its coordinates from an array and the texture matrix, and
// run_raw has to set up both before presenting.
const char kPresentVertex[] =
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "}\n";
const char kPresentFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n";
// The names pv and pf match the shader files the PostChain constructor writes beside this
// material.
const char kPresent[] =
    "property float grayscale_factor\n{\nvalue = 0\n}\n"
    "property texture texture_base\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = pv\nfragment_shader = pf\n"
    "depth_test = false\n}\n}\n";

// The fragment name must match a .frag file in the folder. The second texture parameter is added
// only for a shader that has the texture_bloom sampler.
std::string post_material(const char* fragment, bool bloom) {
  std::string text = "parameter texture texture_base\n{\n}\n";
  if (bloom) text += "parameter texture texture_bloom\n{\n}\n";
  text += std::string("technique main\n{\npass\n{\nvertex_shader = qv\nfragment_shader = ") +
          fragment + "\ndepth_test = false\n}\n}\n";
  return text;
}

// Saving reports success without writing, so a benchmark run leaves no settings behind.
class QuietGlobalVars : public EngineGlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// Both ways of drawing are built from these entries. The order of inputs matters: the raw loop
// gives the first one texture unit 0, the next one unit 1.
struct Step {
  const char* name;
  const char* material;
  const char* target;
  std::vector<std::pair<const char*, const char*>> inputs;  // parameter, source target
};

// A step may read only targets filled before it: blur reads what bright drew, and grade reads what
// blur drew. The name "default" is no target of the chain and stands for the main buffer.
const Step kSteps[] = {
    {"bright", "bright", "bright", {{"texture_base", "scene"}}},
    {"blur", "blur", "blur", {{"texture_base", "bright"}}},
    {"grade", "grade", "default", {{"texture_base", "scene"}, {"texture_bloom", "blur"}}},
};

struct PostChain {
  // Each early return leaves open false and the object partly built; the destructor checks for the
  // pieces that may be missing.
  PostChain() {
    folder = gl_bench::make_temp_folder("post_chain_bench");
    if (folder.empty()) return;
    std::ofstream(folder + "/qv.vert") << kQuadVertex;
    std::ofstream(folder + "/bright.frag") << kBright;
    std::ofstream(folder + "/blur.frag") << kBlur;
    std::ofstream(folder + "/grade.frag") << kGrade;
    std::ofstream(folder + "/bright.gl") << post_material("bright", false);
    std::ofstream(folder + "/blur.gl") << post_material("blur", false);
    std::ofstream(folder + "/grade.gl") << post_material("grade", true);
    std::ofstream(folder + "/pv.vert") << kPresentVertex;
    std::ofstream(folder + "/pf.frag") << kPresentFragment;
    std::ofstream(folder + "/material.present.gl") << kPresent;
    vars = std::make_unique<QuietGlobalVars>();
    renderer = gl_bench::open_shader_renderer(*vars, folder, kWidth, kHeight);
    if (!renderer) return;
    loader = std::make_unique<FolderMaterialLoader>(*renderer, folder);
    // The renderer keeps a plain pointer to the loader, which the destructor clears before it
    // frees the loader.
    renderer->material_loader = loader.get();
    // The final composite copies the main buffer into the window.
    renderer->create_standard_materials();
    present = loader->create_material("material.present");
    if (!present) return;
    if (!add_target("scene", kWidth, kHeight) || !add_target("bright", kWidth / 2, kHeight / 2) ||
        !add_target("blur", kWidth / 2, kHeight / 2)) {
      return;
    }
    // A gradient scene with bright corners.
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = &pixels[(size_t{y} * kWidth + x) * 4];
        // Integer division keeps red between 0 and 254: at x = 639 it is 162,945 / 640 = 254. Blue
        // wraps round every 256 pixels along a row.
        p[0] = static_cast<uint8_t>(x * 255 / kWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kHeight);
        p[2] = static_cast<uint8_t>((x + y) & 255);
        p[3] = 255;
      }
    }
    const RenderTargetGL& scene = *targets[0];
    glBindTexture(scene.get_texture_target(), scene.get_texture());
    // This fills the texture's existing storage once. No step draws into the scene target, so the
    // picture stays the same for every frame.
    glTexSubImage2D(scene.get_texture_target(), 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());

    auto camera = CountedPtr<Camera>::adopt(new Camera());
    camera->set_matrices(IDENTITY, IDENTITY);
    auto state = CountedPtr<FrameState>::adopt(new FrameState());
    state->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(state));

    std::vector<RenderPassDescription> descriptions;
    for (const Step& step : kSteps) {
      RenderPassDescription d;
      d.name = step.name;
      d.usage = POST_PROCESS;
      // Only the step into the main buffer names a depth target; the half-size steps go without
      // one.
      d.depth_target = std::string(step.target) == "default" ? "default" : "";
      // There are four colour slots, and the unused ones are filled with "none".
      d.color_targets = {step.target, "none", "none", "none"};
      d.technique = "main";
      for (const auto& [parameter, source] : step.inputs) d.add_texture_binding(parameter, source);
      descriptions.push_back(d);
      // Materials are added in step order, so the same index finds a step's description, its
      // material and later its raw program.
      materials.push_back(loader->create_material(step.material));
      if (!materials.back()) return;
    }
    CSPRenderMode mode = renderer->new_render_pass_list();
    auto* path = dynamic_cast<RenderPathGL*>(mode.get());
    if (!path) return;
    path->set_description(descriptions, "post");
    for (size_t i = 0; i < descriptions.size(); ++i) {
      CSPRenderPass pass = renderer->new_render_pass();
      // The pass gets the same shader object from which make_raw later takes its program, so both
      // ways run the same code on the GPU.
      if (!pass || !pass->init(descriptions[i], materials[i]->get_shader().get(), -1)) return;
      path->set_pass(static_cast<uint32_t>(i), pass);
    }
    renderer->add_render_path_object("post", mode);
    // The passes' textures come from their targets, as after a display
    // size change.
    renderer->rebind_render_path_textures();
    // The frame finds its render path by this name, so it must equal the one the path was
    // registered under.
    set->render_path = "post";
    // open becomes true only here, after everything before has succeeded and the raw side is ready
    // as well.
    open = make_raw();
  }
  // The order matters: OpenGL objects are deleted while the context still exists, and references
  // to materials, targets and the list set are dropped before the renderer that made them. The
  // window goes after the renderer.
  ~PostChain() {
    for (GLuint fbo : raw_framebuffers) {
      if (fbo != 0) gl::glDeleteFramebuffersEXT(1, &fbo);
    }
    if (raw_main_texture != 0) glDeleteTextures(1, &raw_main_texture);
    present.reset();
    set.reset();
    materials.clear();
    targets.clear();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    // The shader globals and capabilities are shared by the whole process, so they are reset here
    // for the next chain.
    clear_shader_globals();
    set_shader_capabilities(nullptr);
    if (renderer) RenderizerGL::destroy_instance();
    destroy_window();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  // The target is kept twice, in the renderer under its name for the render path and in targets
  // for the raw loop. It is registered only after it was created, so a failure leaves no half-made
  // entry in either.
  bool add_target(const char* name, uint32_t width, uint32_t height) {
    CSPRenderTarget made = renderer->new_render_target();
    CSPRenderTargetGL target(dynamic_cast<RenderTargetGL*>(made.get()));
    if (!target) return false;
    RenderTargetTemplate descriptor;
    descriptor.format = RTF_A8R8G8B8;
    descriptor.width = width;
    descriptor.height = height;
    // The target has to be a texture because other steps sample it.
    descriptor.is_texture = true;
    if (!target->create(descriptor, name)) return false;
    renderer->add_render_target(name, made);
    targets.push_back(target);
    return true;
  }

  // A null result is a normal answer: for "default" it tells the callers to use the main buffer
  // instead.
  const RenderTargetGL* target_named(const std::string& name) const {
    for (const CSPRenderTargetGL& t : targets) {
      if (t->get_name() == name) return t.get();
    }
    return nullptr;
  }

  // The anchor's own framebuffers on the same target textures, and each
  // step's program and sampler units.
  bool make_raw() {
    for (const Step& step : kSteps) {
      GLuint fbo = 0;
      const RenderTargetGL* target = target_named(step.target);
      // The last step draws into a main buffer of the anchor's own, which
      // is then presented, as ours draws into its main buffer and composites.
      GLenum texture_target = GL_TEXTURE_2D;
      GLuint texture = 0;
      if (target) {
        texture_target = target->get_texture_target();
        texture = target->get_texture();
      } else {
        glGenTextures(1, &raw_main_texture);
        glBindTexture(GL_TEXTURE_2D, raw_main_texture);
        // The default minifying filter expects mipmaps, and this texture has only level 0; without
        // a plain filter it would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The null pointer allocates the storage without filling it; the grade step covers every
        // pixel before the present reads it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        texture = raw_main_texture;
      }
      gl::glGenFramebuffersEXT(1, &fbo);
      gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
      // The render path's own textures are attached, so both ways write to the same memory in the
      // two half-size steps.
      gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture_target,
                                    texture, 0);
      if (gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        return false;
      }
      raw_framebuffers.push_back(fbo);
    }
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    for (size_t i = 0; i < materials.size(); ++i) {
      auto* shader = dynamic_cast<ShaderGL*>(materials[i]->get_shader().get());
      if (!shader) return false;
      const GLhandleARB program = shader->get_program(shader->find_technique("main"), 0);
      programs.push_back(program);
      // glUniform1iARB writes to the program in use, so each program is made current before its
      // samplers are set.
      gl::glUseProgramObjectARB(program);
      int unit = 0;
      for (const auto& input : kSteps[i].inputs) {
        // Units are numbered in input order: for grade, texture_base gets 0 and texture_bloom gets
        // 1. A program remembers these values, so the timed loop does not set them again.
        gl::glUniform1iARB(gl::glGetUniformLocationARB(program, input.first), unit++);
      }
    }
    auto* shader = dynamic_cast<ShaderGL*>(present->get_shader().get());
    if (!shader) return false;
    present_program = shader->get_program(shader->find_technique("main"), 0);
    gl::glUseProgramObjectARB(present_program);
    gl::glUniform1iARB(gl::glGetUniformLocationARB(present_program, "texture_base"), 0);
    gl::glUseProgramObjectARB(0);
    return true;
  }

  void run_ours() { renderer->render_frame_to(*set); }

  // A few window pixels after the last step.
  static std::vector<uint8_t> window_samples() {
    std::vector<uint8_t> out;
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // The back buffer is read because the picture has not been swapped to the front.
    glReadBuffer(GL_BACK);
    // The points lie near the lower left, at the centre and near the upper right, since OpenGL
    // counts rows from the bottom. They give 12 bytes in all.
    for (const auto& [x, y] : {std::pair{40, 30}, std::pair{320, 180}, std::pair{600, 340}}) {
      uint8_t p[4] = {};
      glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
      out.insert(out.end(), p, p + 4);
    }
    return out;
  }

  // Both ways draw the same picture into the window, not black. The raw
  // loop leaves state the cache does not know of: ours is timed on a
  // fresh chain.
  bool same_picture() {
    // The renderer has to go first, while its cache still agrees with OpenGL. The cache is then
    // emptied before the raw loop changes state directly.
    run_ours();
    glFinish();
    const std::vector<uint8_t> ours = window_samples();
    leave_cache();
    run_raw();
    glFinish();
    const std::vector<uint8_t> raw = window_samples();
    bool lit = false;
    for (size_t i = 0; i < ours.size(); ++i) {
      // A difference of up to 2 of 255 is accepted as rounding.
      if (std::abs(int{ours[i]} - int{raw[i]}) > 2) return false;
      // Every fourth byte is alpha and would pass even for a black picture, so only colour bytes
      // can show that something was drawn.
      lit = lit || (i % 4 != 3 && ours[i] > 16);
    }
    return lit;
  }

  void run_raw() {
    static const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With no vertex array object and no buffer bound, glVertexPointer takes a real memory
    // address. With a buffer bound it would read the pointer as an offset into it.
    gl::glBindVertexArray(0);
    gl::glBindBufferARB(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    for (size_t i = 0; i < programs.size(); ++i) {
      const Step& step = kSteps[i];
      const RenderTargetGL* target = target_named(step.target);
      gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, raw_framebuffers[i]);
      if (target) {
        // The viewport is not part of a framebuffer and has to be set at each switch: 320 by 180
        // for the half-size steps, 640 by 360 for the last.
        glViewport(0, 0, static_cast<GLsizei>(target->get_width()),
                   static_cast<GLsizei>(target->get_height()));
      } else {
        glViewport(0, 0, kWidth, kHeight);
      }
      gl::glUseProgramObjectARB(programs[i]);
      GLenum unit = GL_TEXTURE0_ARB;
      for (const auto& input : step.inputs) {
        const RenderTargetGL* source = target_named(input.second);
        // The units count up in the same order make_raw used for the samplers; a different order
        // here would swap scene and blur in the grade step.
        gl::glActiveTextureARB(unit++);
        // The source is used without a null check, so every input in kSteps must name a target
        // created by add_target.
        glBindTexture(source->get_texture_target(), source->get_texture());
      }
      // Four corners as a strip make the two triangles of the full-screen quad.
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // The present: the main buffer onto the window.
    static const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, kWidth, kHeight);
    gl::glUseProgramObjectARB(present_program);
    gl::glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, raw_main_texture);
    // The present shader multiplies by the texture matrix of unit 0, so it must be the identity.
    // Texture matrices belong to the active unit, which is why unit 0 is selected first.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // This selects which unit's coordinate array the next calls set up; the present shader reads
    // that of unit 0.
    gl::glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The arrays are switched off again so that they do not stay enabled for later draws.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl::glUseProgramObjectARB(0);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }

  // The anchor works behind the state cache's back: the cache forgets
  // what it bound first.
  void leave_cache() {
    StateCacheGL* cache = renderer->get_state_cache();
    // Setting everything to nothing through the cache keeps its record and OpenGL in step, and the
    // raw loop can then bind what it likes.
    cache->set_vertex_buffer(nullptr, 0, 0);
    cache->set_vertex_buffer(nullptr, 1, 0);
    cache->set_index_buffer(nullptr);
    cache->bind_vertex_array(0);
    cache->use_program(0);
    cache->bind_framebuffer(0);
    // Two units are enough because no step has more than two inputs. The loop ends on unit 1,
    // hence the return to unit 0 after it.
    for (int unit = 0; unit < 2; ++unit) cache->bind_texture(unit, 0, GL_TEXTURE_2D);
    cache->set_active_texture(0);
  }

  std::string folder;
  std::unique_ptr<QuietGlobalVars> vars;
  // Not owned through this pointer: the renderer is a single instance, taken down by
  // destroy_instance.
  RenderizerGL* renderer = nullptr;
  std::unique_ptr<FolderMaterialLoader> loader;
  std::vector<CSPRenderTargetGL> targets;
  std::vector<CountedPtr<IMaterial>> materials;
  // Framebuffers and programs hold one entry per step in kSteps order, and run_raw walks them with
  // one index.
  std::vector<GLuint> raw_framebuffers;
  std::vector<GLhandleARB> programs;
  CountedPtr<IMaterial> present;
  GLuint raw_main_texture = 0;
  GLhandleARB present_program = 0;
  CountedPtr<RenderListSet> set;
  bool open = false;
};

}  // namespace

static void BM_PostChainRenderPath(benchmark::State& state) {
  {
    // The check has a scope of its own, so its renderer and window are gone before the timed chain
    // opens new ones.
    PostChain check;
    if (!check.open || !check.same_picture()) {
      state.SkipWithError("the render path and the raw loop draw different pictures");
      return;
    }
  }
  PostChain chain;
  if (!chain.open) {
    state.SkipWithError("no OpenGL post chain");
    return;
  }
  // One frame is drawn before timing so that first-use costs stay out of the result.
  chain.run_ours();
  glFinish();
  for (auto _ : state) {
    chain.run_ours();
    // Drawing calls may return before the GPU has done the work; glFinish makes the iteration
    // include it.
    glFinish();
  }
  // An item is one of the three steps; the present into the window is not counted.
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PostChainRenderPath)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_PostChainRawFbo(benchmark::State& state) {
  PostChain chain;
  if (!chain.open) {
    state.SkipWithError("no OpenGL post chain");
    return;
  }
  // The programs' first states compiled as in our warm-up frame.
  if (!chain.same_picture()) {
    state.SkipWithError("the render path and the raw loop draw different pictures");
    return;
  }
  // One chain can serve both the check and the timing here, because after the check only raw
  // frames follow and the renderer draws no more.
  chain.leave_cache();
  chain.run_raw();
  glFinish();
  for (auto _ : state) {
    chain.run_raw();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PostChainRawFbo)->UseRealTime()->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_PostChainRenderPath", "BM_PostChainRawFbo", RatioReporter::TIME, 0);
