#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

// An OpenGL renderer opened on an offscreen window, with the shader
// factories and a shader folder in a temporary folder; GL state read back
// without going through the renderer.
class OpenRendererTest : public ::testing::Test {
 protected:
  // The engine level, so that tests reach its bound fields.
  class QuietGlobalVars : public EngineGlobalVars {
   public:
    bool save(const std::string&) override { return true; }
  };

  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    std::filesystem::create_directory(shader_dir());
    vars->set_str_var("vg_gl_shader_dir", shader_dir().c_str());
    register_opengl_back_end();
    register_opengl_shaders();
  }
  void TearDown() override {
    if (renderer) renderer->material_loader = nullptr;
    clear_shader_globals();
    set_shader_capabilities(nullptr);
    if (Renderizer* r = Renderizer::get_instance()) r->stop_worker();
    RenderizerGL::destroy_instance();
    RenderizerGL::set_capabilities_override({});
    renderer = nullptr;
    destroy_window();
    vars.reset();
  }
  // Plain scene frames: no atlas draw sets, shadow maps or volume meshes,
  // objects drawn up to `far_plane`.
  void use_plain_scene(float far_plane) {
    vars->set_int_var("vg_force_atlas_drawsets", 0);
    vars->set_int_var("vg_enable_shadowmaps", 0);
    vars->set_int_var("vg_show_visibility_volumes", 0);
    vars->set_float_var("vg_camera_objects_far_plane", far_plane);
  }
  // A fresh renderer for the next case of a table.
  void restart() {
    TearDown();
    SetUp();
  }

  // `antialiasing` above 0 sets vg_antialiasing and a shader-model limit
  // of 2, so that the window and the frame buffers get that many samples.
  RenderizerGL* open(uint32_t width, uint32_t height, int antialiasing = 0) {
    if (antialiasing > 0) {
      vars->set_int_var("vg_antialiasing", antialiasing);
      vars->set_int_var("vg_max_current_shader_model", 2);
    }
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    if (renderer == nullptr || !renderer->open_display(width, height, 32, false, false)) {
      return nullptr;
    }
    set_shader_capabilities(&renderer->get_capabilities());
    logger.take();
    return renderer;
  }

  // The shadow-map switch: the registry's field, bound to its variable.
  void set_shadow_maps(int on) {
    vars->set_int_var("vg_enable_shadowmaps", on, GlobalVars::VAR, 0, &vars->vg_enable_shadowmaps);
  }

  std::string shader_dir() const { return temp.file("shaders"); }
  void write_shader_file(const std::string& name, const std::string& text) {
    std::ofstream(shader_dir() + "/" + name, std::ios::binary) << text;
  }

  // A colour target of the renderer, added to its cache under `name`.
  CSPRenderTargetGL add_color_target(const std::string& name, uint32_t width, uint32_t height,
                                     bool screen_relative = false) {
    CSPRenderTarget made = renderer->new_render_target();
    CSPRenderTargetGL target(dynamic_cast<RenderTargetGL*>(made.get()));
    if (!target) return {};
    RenderTargetTemplate descriptor;
    descriptor.format = RTF_A8R8G8B8;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.is_texture = true;
    descriptor.screen_relative = screen_relative;
    if (!target->create(descriptor, name.c_str())) return {};
    renderer->add_render_target(name, made);
    return target;
  }

  static GLint texture_level_parameter(GLuint texture, GLenum target, GLenum name) {
    GLint value = 0;
    glBindTexture(target, texture);
    glGetTexLevelParameteriv(target, 0, name, &value);
    return value;
  }
  static GLint texture_parameter(GLuint texture, GLenum target, GLenum name) {
    GLint value = 0;
    glBindTexture(target, texture);
    glGetTexParameteriv(target, name, &value);
    return value;
  }
  static GLint renderbuffer_parameter(GLuint renderbuffer, GLenum name) {
    GLint value = 0;
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    gl::glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, name, &value);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return value;
  }
  // Level 0 as RGBA bytes, bottom row first.
  static std::vector<uint8_t> texture_pixels(GLuint texture, GLenum target) {
    const GLint w = texture_level_parameter(texture, target, GL_TEXTURE_WIDTH);
    const GLint h = texture_level_parameter(texture, target, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  // Identity matrices, no program, texture, blend or depth test: raw GL
  // draws cover what their clip coordinates say.
  void plain_drawing_state() {
    gl::glUseProgramObjectARB(0);
    renderer->get_state_cache()->use_program(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
  }

  RecordingLogger logger;
  TempDir temp;
  std::unique_ptr<QuietGlobalVars> vars;
  RenderizerGL* renderer = nullptr;
};
