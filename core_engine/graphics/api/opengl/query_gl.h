#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"

// One OpenGL query object: samples passed (GL_SAMPLES_PASSED_ARB) or GPU
// time (GL_TIME_ELAPSED_EXT). The GL object is made on the first begin;
// without the matching capability every operation does nothing. Main
// thread only, with the context current.
class QueryGL {
 public:
  // `caps` (the renderer's record) must outlive the query.
  explicit QueryGL(const CapabilitiesGL& caps) : caps(caps) {}
  QueryGL(const QueryGL&) = delete;
  QueryGL& operator=(const QueryGL&) = delete;

  // Deletes the GL object; owners call it before they go.
  void release();
  // A running query is never restarted or nested.
  void begin(GLenum target);
  void end();
  // True when there is nothing to wait for; false while running.
  bool is_result_available();
  // Samples, or nanoseconds; does not wait (ask is_result_available first).
  uint64_t get_result();

  GLuint get_id() const { return id; }
  GLenum get_target() const { return target; }
  bool is_active() const { return active; }

 private:
  const CapabilitiesGL& caps;
  GLuint id = 0;
  GLenum target = 0;
  bool active = false;
};
