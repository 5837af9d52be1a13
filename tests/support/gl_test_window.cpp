/*
 * Opens one GL window per object and reads pixels and state back from whichever context is
 * current. The static getters take no window, so they need an open one to exist when they are
 * called. Each per-unit getter holds a UnitScope while it queries, so the caller's active units
 * come back on return.
 */
#include "tests/support/gl_test_window.h"

#include <SDL.h>

#include "core_engine/platform/desktop/platform_window.h"

namespace {

using ActiveTextureProc = void (*)(GLenum);

// Looked up here, so the read-backs never call the pointers under test.
ActiveTextureProc active_texture_proc(const char* name) {
  return reinterpret_cast<ActiveTextureProc>(SDL_GL_GetProcAddress(name));
}

// Makes `unit` the active (and client-active) unit for its lifetime.
class UnitScope {
 public:
  // Both selectors are saved before either is switched. GL keeps them apart: glActiveTexture
  // governs server state such as enables and matrices, glClientActiveTexture the texture
  // coordinate array. Unit 2 becomes GL_TEXTURE0 + 2.
  explicit UnitScope(int unit) {
    active = active_texture_proc("glActiveTexture");
    client_active = active_texture_proc("glClientActiveTexture");
    glGetIntegerv(GL_ACTIVE_TEXTURE, &saved_active);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &saved_client_active);
    active(GL_TEXTURE0 + unit);
    client_active(GL_TEXTURE0 + unit);
  }
  ~UnitScope() {
    // The saved values are already full enums, so GL_TEXTURE0 is not added again.
    active(static_cast<GLenum>(saved_active));
    client_active(static_cast<GLenum>(saved_client_active));
  }
  UnitScope(const UnitScope&) = delete;
  UnitScope& operator=(const UnitScope&) = delete;

 private:
  ActiveTextureProc active = nullptr;
  ActiveTextureProc client_active = nullptr;
  GLint saved_active = GL_TEXTURE0;
  GLint saved_client_active = GL_TEXTURE0;
};

}  // namespace

GlTestWindow::GlTestWindow(int width, int height, int samples, bool debug_context)
    : w(width), h(height) {
  set_gl_debug_context(debug_context);
  open = create_window(width, height, 32, 0, samples);
}

GlTestWindow::~GlTestWindow() {
  destroy_window();
  set_gl_debug_context(false);
}

GlTestWindow::Pixel GlTestWindow::read_pixel(int x, int y) const {
  unsigned char p[4] = {};
  // The read buffer stays at GL_BACK afterwards. One RGBA pixel of unsigned bytes fills exactly
  // the four bytes of p, whatever the pack alignment.
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

GLint GlTestWindow::get_integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

std::array<GLfloat, 4> GlTestWindow::get_float4(GLenum name) {
  std::array<GLfloat, 4> value{};
  // The name must be one that yields at most four values, as GL writes as many as the state has.
  glGetFloatv(name, value.data());
  return value;
}

std::array<GLfloat, 16> GlTestWindow::get_matrix(GLenum name) {
  std::array<GLfloat, 16> value{};
  // GL returns matrices column by column, so a translation sits in elements 12 to 14.
  glGetFloatv(name, value.data());
  return value;
}

bool GlTestWindow::is_enabled(GLenum capability) {
  return glIsEnabled(capability) == GL_TRUE;
}

bool GlTestWindow::is_enabled_on_unit(GLenum capability, int unit) {
  UnitScope scope(unit);
  return is_enabled(capability);
}

GLint GlTestWindow::get_integer_on_unit(GLenum name, int unit) {
  UnitScope scope(unit);
  return get_integer(name);
}

std::array<GLfloat, 16> GlTestWindow::get_matrix_on_unit(GLenum name, int unit) {
  UnitScope scope(unit);
  return get_matrix(name);
}

GLfloat GlTestWindow::get_tex_env_float_on_unit(GLenum target, GLenum name, int unit) {
  UnitScope scope(unit);
  GLfloat value = 0;
  glGetTexEnvfv(target, name, &value);
  return value;
}

bool GlTestWindow::is_client_state_enabled_on_unit(GLenum array, int unit) {
  UnitScope scope(unit);
  return is_enabled(array);
}
