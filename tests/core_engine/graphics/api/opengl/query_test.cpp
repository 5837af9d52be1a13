/*
 * Runs QueryGL against a real GL context with the capability record of DetectedContextTest. A
 * query is begun, a quad drawn, the query ended and then polled, since GL delivers results later
 * than the end call. The tests cover counting, reuse of one object, misplaced begin and end calls,
 * and missing capabilities. They finish by expecting no pending GL error, which exposes a stray GL
 * call that the getters would not show.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/query_gl.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"

namespace {

using QueryTest = DetectedContextTest;

// A quad over the whole (single-sampled) window, with every test off.
void draw_full_window_quad() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
}

// Polls until the result is in; a deadline turns a hang into a failure.
bool wait_for_result(QueryGL& query) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!query.is_result_available()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Pushes queued commands to the driver; without it the end of the query could sit in the
    // buffer while this loop spins.
    glFlush();
  }
  return true;
}

}  // namespace

TEST_F(QueryTest, SamplesPassedCountsEveryPixelOfACoveringQuad) {
  // The query counts samples, not pixels, so a multisampled window would give a multiple of 64 x
  // 64.
  ASSERT_EQ(GlTestWindow::get_integer(GL_SAMPLE_BUFFERS), 0);
  QueryGL query(caps);
  query.begin(GL_SAMPLES_PASSED_ARB);
  EXPECT_TRUE(query.is_active());
  EXPECT_NE(query.get_id(), 0u);
  EXPECT_FALSE(query.is_result_available());
  draw_full_window_quad();
  query.end();
  ASSERT_TRUE(wait_for_result(query));
  EXPECT_EQ(query.get_result(), 64u * 64u);

  // The object is reused, and reports the newer query.
  GLuint id = query.get_id();
  // Nothing is drawn in between, so 0 can't be mistaken for the 4096 left from the first query.
  query.begin(GL_SAMPLES_PASSED_ARB);
  query.end();
  ASSERT_TRUE(wait_for_result(query));
  EXPECT_EQ(query.get_result(), 0u);
  EXPECT_EQ(query.get_id(), id);

  query.release();
  EXPECT_EQ(gl::glIsQueryARB(id), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QueryTest, SecondBeginAndLoneEndChangeNothing) {
  QueryGL lone(caps);
  // An end without a begin leaves id 0 and reports a result as available, so a polling loop on it
  // stops at once.
  lone.end();
  EXPECT_EQ(lone.get_id(), 0u);
  EXPECT_FALSE(lone.is_active());
  EXPECT_TRUE(lone.is_result_available());

  QueryGL query(caps);
  query.begin(GL_SAMPLES_PASSED_ARB);
  GLuint id = query.get_id();
  // A different target is used so that a begin that wrongly took effect would show in
  // get_target().
  query.begin(GL_TIME_ELAPSED_EXT);
  EXPECT_EQ(query.get_target(), static_cast<GLenum>(GL_SAMPLES_PASSED_ARB));
  EXPECT_EQ(query.get_id(), id);
  EXPECT_TRUE(query.is_active());
  GLint running = 0;
  gl::glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_CURRENT_QUERY_ARB, &running);
  EXPECT_EQ(running, static_cast<GLint>(id));
  draw_full_window_quad();
  query.end();
  query.end();
  EXPECT_FALSE(query.is_active());
  ASSERT_TRUE(wait_for_result(query));
  EXPECT_EQ(query.get_result(), 64u * 64u);
  query.release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QueryTest, WithoutTheCapabilityNoObjectIsMade) {
  struct Case {
    GLenum target;
    bool CapabilitiesGL::*flag;
  };
  for (const Case& c : {Case{GL_SAMPLES_PASSED_ARB, &CapabilitiesGL::occlusion_query},
                        Case{GL_TIME_ELAPSED_EXT, &CapabilitiesGL::timer_query}}) {
    // Works on a copy, so one flag is cleared per case and the fixture's record stays whole.
    CapabilitiesGL record = caps;
    record.*c.flag = false;
    QueryGL query(record);
    query.begin(c.target);
    EXPECT_EQ(query.get_id(), 0u);
    EXPECT_FALSE(query.is_active());
    query.end();
    EXPECT_TRUE(query.is_result_available());
    EXPECT_EQ(query.get_result(), 0u);
    query.release();
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QueryTest, TimeElapsedYieldsAResult) {
  QueryGL query(caps);
  query.begin(GL_TIME_ELAPSED_EXT);
  draw_full_window_quad();
  query.end();
  ASSERT_TRUE(wait_for_result(query));
  // The elapsed time varies from run to run, so the test asks just for a non-zero value.
  EXPECT_GT(query.get_result(), 0u);
  query.release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
