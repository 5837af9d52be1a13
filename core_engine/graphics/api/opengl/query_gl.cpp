/*
 * Runs one GL query through a cycle of begin, end, poll and read. The object name is generated
 * once and reused by later cycles, while the stored target tells end what to close and get_result
 * which type to read.
 */
#include "core_engine/graphics/api/opengl/query_gl.h"

#include <GL/glext.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"

void QueryGL::release() {
  if (id != 0) gl::glDeleteQueriesARB(1, &id);
}

void QueryGL::begin(GLenum query_target) {
  if (query_target == GL_TIME_ELAPSED_EXT && !caps.timer_query) return;
  if (query_target == GL_SAMPLES_PASSED_ARB && !caps.occlusion_query) return;
  if (id == 0) gl::glGenQueriesARB(1, &id);
  // A second begin leaves the running query and its target as they are.
  if (active) return;
  target = query_target;
  active = true;
  gl::glBeginQueryARB(target, id);
}

void QueryGL::end() {
  if (!active) return;
  gl::glEndQueryARB(target);
  active = false;
}

bool QueryGL::is_result_available() {
  // A query that never began counts as finished, and get_result gives 0 for it.
  if (id == 0) return true;
  if (active) return false;
  GLuint available = 0;
  gl::glGetQueryObjectuivARB(id, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
  return available == 1;
}

uint64_t QueryGL::get_result() {
  if (id == 0) return 0;
  if (target == GL_TIME_ELAPSED_EXT) {
    GLuint64EXT nanoseconds = 0;
    gl::glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT_ARB, &nanoseconds);
    return nanoseconds;
  }
  if (target == GL_SAMPLES_PASSED_ARB) {
    GLuint samples = 0;
    gl::glGetQueryObjectuivARB(id, GL_QUERY_RESULT_ARB, &samples);
    return samples;
  }
  return 0;
}
