#pragma once

#include <GL/gl.h>

#include <array>

// The offscreen window with a current compatibility context that GL tests
// draw into, and read-backs of its pixels and state that do not go through
// the code under test. One at a time; the window closes with the object.
class GlTestWindow {
 public:
  struct Pixel {
    int r, g, b, a;
  };

  // `samples` above 1 asks for a multisampled format; `debug_context` for a
  // debug context. is_open() tells whether it worked.
  GlTestWindow(int width, int height, int samples = 0, bool debug_context = false);
  ~GlTestWindow();
  GlTestWindow(const GlTestWindow&) = delete;
  GlTestWindow& operator=(const GlTestWindow&) = delete;

  bool is_open() const { return open; }
  int width() const { return w; }
  int height() const { return h; }

  // A pixel of the back buffer, (0, 0) bottom left.
  Pixel read_pixel(int x, int y) const;

  static GLint get_integer(GLenum name);
  static std::array<GLfloat, 4> get_float4(GLenum name);
  static std::array<GLfloat, 16> get_matrix(GLenum name);
  static bool is_enabled(GLenum capability);
  // Unit-dependent state of texture unit `unit`; the active unit is restored.
  static bool is_enabled_on_unit(GLenum capability, int unit);
  static GLint get_integer_on_unit(GLenum name, int unit);
  static std::array<GLfloat, 16> get_matrix_on_unit(GLenum name, int unit);
  static GLfloat get_tex_env_float_on_unit(GLenum target, GLenum name, int unit);
  static bool is_client_state_enabled_on_unit(GLenum array, int unit);

 private:
  bool open = false;
  int w = 0;
  int h = 0;
};
