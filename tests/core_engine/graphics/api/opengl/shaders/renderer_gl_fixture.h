/*
 * Gives each test an open OpenGL renderer and takes it down again. Configuration comes first, then
 * the registrations, then the renderer, whose capabilities and state cache are passed on last; a
 * test that changes this order starves a later step of its input. A test writes shader files with
 * `write`, gets a shader from `load`, paints with `draw` and checks colours with `pixel_at`.
 * Drawing goes through the shared state cache and one vertex buffer that the first `draw` creates.
 */
#pragma once

#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

// An opened 64 × 64 OpenGL renderer with the shader factories, its
// capabilities given to the shader code and a shader folder in a temporary
// folder; shader and material tests draw on it and read the pixels back.
class RendererGLFixture : public ::testing::Test {
 public:
  // Channels run from 0 to 255, so a full red with full alpha is {255, 0, 0, 255}; equality
  // compares all four.
  struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
  };
  // What `draw` covers.
  enum class Area { WHOLE, LEFT_HALF, RIGHT_HALF };

 protected:
  // Reports success without writing, so settings changed by a test stay in memory.
  class QuietGlobalVars : public GlobalVars {
   public:
    bool save(const std::string&) override { return true; }
  };

  // A failed ASSERT leaves this method early, yet gtest still runs TearDown; that is why TearDown
  // tests its pointers.
  void SetUp() override {
    // Mesa lists no program binary formats while its shader cache is
    // disabled; the case that needs it disabled keeps the setting.
    if (!keep_cache_setting) setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    vars->set_int_var("vg_texture_lod", 0);
    // `write` opens its files inside this folder, and an output stream does not create missing
    // folders.
    std::filesystem::create_directory(dir());
    vars->set_str_var("vg_gl_shader_dir", dir().c_str());
    register_opengl_back_end();
    register_opengl_shaders();
    // The cast gives null if the created renderer is of another type. The pointer does not own the
    // renderer; TearDown destroys it through the static instance.
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));
    ASSERT_TRUE(renderer->get_capabilities().shaders);
    // The shader code is handed the address of data inside the renderer, so it must be cleared
    // before the renderer goes.
    set_shader_capabilities(&renderer->get_capabilities());
    cache = renderer->get_state_cache();
    cache->load_identity(GL_PROJECTION);
    cache->load_identity(GL_MODELVIEW);
    // Drops what was logged during set-up, so a test that counts messages starts from none.
    logger.take();
  }
  // The vertex buffer goes while the renderer and its context still exist, and the capabilities
  // pointer is cleared before the instance is destroyed.
  void TearDown() override {
    triangles.reset();
    if (renderer) renderer->material_loader = nullptr;
    clear_shader_globals();
    set_shader_capabilities(nullptr);
    // Asks for the instance instead of using `renderer`, which stays null when the cast in SetUp
    // fails.
    if (Renderizer* r = Renderizer::get_instance()) r->stop_worker();
    RenderizerGL::destroy_instance();
    destroy_window();
    vars.reset();
  }

  std::string dir() const { return temp.file("shaders"); }
  std::string path(const std::string& name) const { return dir() + "/" + name; }
  // The temporary stream closes at the end of the statement, so the text is complete on disk when
  // this returns.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // File times are whole seconds: a rewritten file is dated `seconds` ahead
  // instead of waiting.
  void touch_ahead(const std::string& name, int seconds) {
    // The first entry is the access time and the second the modification time; both get the same
    // whole second, with zero nanoseconds.
    struct timespec times[2] = {};
    times[0].tv_sec = time(nullptr) + seconds;
    times[1].tv_sec = times[0].tv_sec;
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  // `made` keeps the object alive until the returned pointer holds its own reference. The result
  // is null if the object is not a ShaderGL.
  CountedPtr<ShaderGL> make_shader() {
    CountedPtr<IShader> made = renderer->new_shader();
    return CountedPtr<ShaderGL>(dynamic_cast<ShaderGL*>(made.get()));
  }
  // A failed load marks the test as failed but does not stop it, and the caller may get a null
  // pointer.
  CountedPtr<ShaderGL> load(const std::string& name) {
    CountedPtr<ShaderGL> shader = make_shader();
    EXPECT_TRUE(shader && shader->load(name.c_str()));
    return shader;
  }

  // Draws triangles over `area`, every texture coordinate (0.5, 0.5).
  void draw(Area area = Area::WHOLE) {
    struct Vertex {
      float x, y, z;
      float n[3];
      float t[2];
    };
    // Three position, three normal and two texture floats make 32 bytes, the stride passed on as
    // `element_size`.
    static_assert(sizeof(Vertex) == 32);
    auto at = [](float x, float y) { return Vertex{x, y, 0, {0, 0, 1}, {0.5f, 0.5f}}; };
    // One triangle past the whole viewport, then two per half.
    const Vertex v[15] = {at(-1, -1), at(3, -1), at(-1, 3),                                   //
                          at(-1, -1), at(0, -1), at(0, 1),  at(-1, -1), at(0, 1), at(-1, 1),  //
                          at(0, -1),  at(1, -1), at(1, 1),  at(0, -1),  at(1, 1), at(0, 1)};
    if (!triangles) {
      CountedPtr<VertexBuffer> made = renderer->new_vertex_buffer();
      triangles = dynamic_cast<VertexBufferGL*>(made.get());
      ASSERT_TRUE(triangles);
      StreamInfo info;
      info.element_size = sizeof(Vertex);
      info.vertex_count = 15;
      info.kind = 2;
      ASSERT_TRUE(triangles->init(info, v, 0));
    }
    // Indexed by the value of Area, so both tables must follow the enum's order: LEFT_HALF is 1
    // and draws 6 vertices from 3, RIGHT_HALF draws 6 from 9, ending at 15.
    const GLint first[] = {0, 3, 9};
    const GLsizei count[] = {3, 6, 6};
    const auto i = static_cast<size_t>(area);
    cache->set_vertex_buffer(triangles.get(), 0, 0);
    cache->set_draw_range(0, 0, 15, 0, 0);
    glDrawArrays(GL_TRIANGLES, first[i], count[i]);
    cache->set_vertex_buffer(nullptr, 0, 0);
  }
  static Pixel pixel_at(int x, int y) {
    unsigned char p[4] = {};
    // Nothing here swaps buffers, so the drawn image is still in the back buffer. GL counts y from
    // the bottom row.
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  static void clear_to_black() {
    // This clear goes straight to GL, so a scissor box or colour mask left on would limit it.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Set before SetUp by the case that runs with Mesa's shader cache off.
  bool keep_cache_setting = false;
  ManualClock clock;
  CentralTimer timer{""};
  RecordingLogger logger;
  TempDir temp;
  std::unique_ptr<QuietGlobalVars> vars;
  RenderizerGL* renderer = nullptr;
  StateCacheGL* cache = nullptr;
  CountedPtr<VertexBufferGL> triangles;
};
