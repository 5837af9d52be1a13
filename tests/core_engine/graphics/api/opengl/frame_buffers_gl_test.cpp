/*
 * Opens a real renderer per test and checks its off-screen buffers, the name caches behind them
 * and the render path container. Buffer checks compare two sources, the renderer's own records and
 * what GL reports for the same texture or renderbuffer, so stale bookkeeping shows up. Image
 * checks draw into the main framebuffer, resolve it and read back the resolved texture. Tests that
 * need several configurations open a renderer for each round and call `restart()` at its end.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

class FrameBuffersGLTest : public OpenRendererTest {};

// Reads only the red byte of each four-byte pixel, which is enough for white drawn on black.
// Values strictly between 0 and 255 come from pixels whose samples were partly covered.
int count_intermediate(const std::vector<uint8_t>& rgba) {
  int count = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i] != 0 && rgba[i] != 255) ++count;
  }
  return count;
}

}  // namespace

TEST_F(FrameBuffersGLTest, MultisampledMainFrameBufferIsCompleteAndResolvesIntoItsTexture) {
  ASSERT_NE(open(64, 64, 4), nullptr);
  ASSERT_TRUE(renderer->get_capabilities().framebuffer_multisample);
  const GLuint main = renderer->get_main_framebuffer();
  // Name 0 is the window's own framebuffer in GL, so a non-zero name shows that drawing goes to a
  // separate framebuffer object.
  ASSERT_NE(main, 0u);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER, main);
  EXPECT_EQ(renderer->check_framebuffer_status(__FILE__, __LINE__), 0u);
  // GL may allocate more samples than were asked for, so this equality also depends on the driver
  // supporting exactly 4.
  EXPECT_EQ(
      renderbuffer_parameter(renderer->get_main_color_renderbuffer(), GL_RENDERBUFFER_SAMPLES), 4);
  EXPECT_EQ(renderbuffer_parameter(renderer->get_main_depth_renderbuffer(),
                                   GL_RENDERBUFFER_INTERNAL_FORMAT),
            GL_DEPTH_COMPONENT24);

  glViewport(0, 0, 64, 64);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear reaches only the multisampled renderbuffer. Without this resolve the texture read
  // below would not hold the red.
  renderer->resolve_multisample();
  const std::vector<uint8_t> pixels =
      texture_pixels(renderer->get_main_color_texture(), renderer->get_screen_texture_target());
  // Checked before the loop because an empty read-back would pass it without a single comparison.
  // 64 * 64 pixels of 4 bytes make 16384.
  ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], 255) << i;
    ASSERT_EQ(pixels[i + 1], 0) << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The same triangle is drawn with 4 samples and with 1. With one sample a pixel is either written
// or not, so red stays 0 or 255. With four, the resolve averages: two covered samples out of four
// give about 128.
TEST_F(FrameBuffersGLTest, OnlyAMultisampledMainBufferLeavesBlendedEdgePixels) {
  struct Case {
    int antialiasing;
    bool blended;
  };
  for (const Case& c : {Case{4, true}, Case{1, false}}) {
    SCOPED_TRACE(c.antialiasing);
    ASSERT_NE(open(64, 64, c.antialiasing), nullptr);
    plain_drawing_state();
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER, renderer->get_main_framebuffer());
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    // A slanted edge across the whole buffer.
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    // The edge falls 1.7 units over a width of 2, about 0.85 pixel per column. It therefore cuts
    // pixels at varying positions, where an axis-aligned edge on a pixel border would leave
    // nothing to blend.
    glVertex2f(-1, 0.7f);
    glEnd();
    renderer->resolve_multisample();
    const std::vector<uint8_t> pixels =
        texture_pixels(renderer->get_main_color_texture(), renderer->get_screen_texture_target());
    EXPECT_EQ(count_intermediate(pixels) > 0, c.blended);
    restart();
  }
}

// Both resizes keep the aspect ratio, so one factor applies to width and height. From 1024x768 to
// 1280x960 it is 1.25: the relative target goes from 512x256 to 640x320, while the fixed one stays
// at 100x50.
TEST_F(FrameBuffersGLTest, ResizeScalesRelativeTargetsAndRewrapsTheMainTarget) {
  ASSERT_NE(open(1024, 768), nullptr);
  CSPRenderTargetGL relative = add_color_target("relative", 512, 256, true);
  CSPRenderTargetGL fixed = add_color_target("fixed", 100, 50, false);
  ASSERT_TRUE(relative && fixed);
  const int32_t default_slot = renderer->get_texture_id("default");
  ASSERT_GE(default_slot, 0);
  // Keeping the old wrapper referenced across the resize stops its address from being reused,
  // which the pointer comparison further down relies on.
  CSPRenderTarget old_default = renderer->get_texture_record(static_cast<uint32_t>(default_slot));
  ASSERT_TRUE(old_default);
  EXPECT_EQ(renderer->get_main_width(), 1024u);

  renderer->window_resized(1280, 960);

  struct Expect {
    RenderTargetGL* target;
    uint32_t width, height;
  };
  for (const Expect& e : {Expect{relative.get(), 640, 320}, Expect{fixed.get(), 100, 50}}) {
    SCOPED_TRACE(e.target->get_name());
    EXPECT_EQ(e.target->get_width(), e.width);
    EXPECT_EQ(e.target->get_height(), e.height);
    // Asks GL for the size of the texture storage itself, since the target's own width could
    // change without the texture being reallocated.
    EXPECT_EQ(texture_level_parameter(e.target->get_texture(), e.target->get_texture_target(),
                                      GL_TEXTURE_WIDTH),
              static_cast<GLint>(e.width));
    EXPECT_EQ(texture_level_parameter(e.target->get_texture(), e.target->get_texture_target(),
                                      GL_TEXTURE_HEIGHT),
              static_cast<GLint>(e.height));
  }
  // The targets keep their slots; "default" names a new wrapper of the
  // resized main buffers.
  EXPECT_EQ(renderer->get_texture_id("relative"), relative->get_id());
  const int32_t new_slot = renderer->get_texture_id("default");
  ASSERT_GE(new_slot, 0);
  CSPRenderTarget new_default = renderer->get_texture_record(static_cast<uint32_t>(new_slot));
  ASSERT_TRUE(new_default);
  EXPECT_NE(new_default.get(), old_default.get());
  EXPECT_EQ(new_default.get(), renderer->get_main_render_target());
  EXPECT_EQ(renderer->get_main_width(), 1280u);
  EXPECT_EQ(renderer->get_main_height(), 960u);
  EXPECT_EQ(new_default->get_descriptor().width, 1280u);
  EXPECT_EQ(texture_level_parameter(renderer->get_main_color_texture(),
                                    renderer->get_screen_texture_target(), GL_TEXTURE_WIDTH),
            1280);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER, renderer->get_main_framebuffer());
  EXPECT_EQ(renderer->check_framebuffer_status(__FILE__, __LINE__), 0u);

  // A video-mode change reaches the frame buffers with the requested size.
  renderer->change_video_mode(VideoMode{640, 480, 32, 0});
  EXPECT_EQ(renderer->get_main_width(), 640u);
  EXPECT_EQ(renderer->get_main_height(), 480u);
  // Halving 1280x960 gives 640x480, so 640x320 becomes 320x160. Scaling the first size of 512x256
  // by 640/1024 gives the same result, so repeated resizes must not drift.
  EXPECT_EQ(relative->get_width(), 320u);
  EXPECT_EQ(relative->get_height(), 160u);
  EXPECT_EQ(fixed->get_width(), 100u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With neither capability, 300 rounds up to 512 and 200 to 256. Either capability alone is enough
// to keep 300x200.
TEST_F(FrameBuffersGLTest, SizeRuleRoundsUpToPowersOfTwoOnlyWithoutNpotAndRectangleTextures) {
  struct Case {
    bool npot, rectangle;
    uint32_t width, height;
  };
  for (const Case& c :
       {Case{false, false, 512, 256}, Case{true, false, 300, 200}, Case{false, true, 300, 200}}) {
    SCOPED_TRACE(testing::Message() << c.npot << c.rectangle);
    // The override is in place before `open()` creates the renderer. The case is captured by
    // value, so the callback does not depend on the loop variable still existing when it runs.
    RenderizerGL::set_capabilities_override([c](CapabilitiesGL& caps) {
      caps.texture_non_power_of_two = c.npot;
      caps.texture_rectangle = c.rectangle;
    });
    ASSERT_NE(open(64, 64), nullptr);
    uint32_t width = 300;
    uint32_t height = 200;
    // Width and height are passed by reference and overwritten with the adjusted size. The target
    // created afterwards must follow the same rule.
    renderer->get_render_target_size(width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    CSPRenderTargetGL target = add_color_target("sized", 300, 200);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->get_width(), c.width);
    EXPECT_EQ(texture_level_parameter(target->get_texture(), target->get_texture_target(),
                                      GL_TEXTURE_WIDTH),
              static_cast<GLint>(c.width));
    // Gives up this test's reference before the restart, so no target from one round is held into
    // the next.
    target.reset();
    restart();
  }
}

TEST_F(FrameBuffersGLTest, CachesMapNamesToSlotsUntilShutdown) {
  ASSERT_NE(open(64, 64), nullptr);
  // Render targets: the id is the slot, and the slot gives the target back.
  CSPRenderTargetGL target = add_color_target("bloom", 16, 16);
  ASSERT_TRUE(target);
  const int32_t slot = renderer->get_texture_id("bloom");
  EXPECT_EQ(slot, target->get_id());
  EXPECT_EQ(renderer->get_texture_record(static_cast<uint32_t>(slot)).get(), target.get());
  EXPECT_EQ(renderer->get_texture_id("missing"), -1);
  // A slot number far outside the pool yields an empty pointer, not an out-of-range access.
  EXPECT_FALSE(renderer->get_texture_record(9999));
  renderer->remove_render_target("bloom");
  EXPECT_EQ(renderer->get_texture_id("bloom"), -1);
  // `target` still holds the object here, so the empty result shows that the cache let go of the
  // slot, independent of the object's lifetime.
  EXPECT_FALSE(renderer->get_texture_record(static_cast<uint32_t>(slot)));

  // Templates.
  RenderTargetTemplate descriptor;
  descriptor.format = RTF_R32F;
  descriptor.width = 33;
  renderer->add_render_target_template("t", descriptor);
  const int32_t template_slot = renderer->find_render_target_template("t");
  ASSERT_GE(template_slot, 0);
  EXPECT_EQ(renderer->get_render_target_template(template_slot).format, RTF_R32F);
  EXPECT_EQ(renderer->get_render_target_template(template_slot).width, 33u);
  renderer->remove_render_target_template("t");
  EXPECT_EQ(renderer->find_render_target_template("t"), -1);

  // Render modes: a name added again maps to a new slot; the old one stays.
  CSPRenderMode first = renderer->new_render_pass_list();
  CSPRenderMode second = renderer->new_render_pass_list();
  renderer->add_render_path_object("forward", first);
  renderer->add_render_path_object("forward", second);
  EXPECT_EQ(renderer->get_render_mode("forward").get(), second.get());
  EXPECT_EQ(renderer->get_mode_cache().size(), 2u);
  EXPECT_FALSE(renderer->get_render_mode("deferred"));
  // Removing the name drops the newer mode only. The older one still occupies its slot, yet the
  // name does not fall back to it.
  renderer->remove_render_mode("forward");
  EXPECT_FALSE(renderer->get_render_mode("forward"));
  EXPECT_EQ(renderer->get_mode_cache().size(), 1u);

  // A full pool grows by half plus one.
  EXPECT_EQ(renderer->get_template_cache().capacity(), 128u);
  // The pool is empty again after "t" was removed, so t0 takes slot 0 and t127 fills the last of
  // the 128 slots. Adding t128 forces the growth: 128 + 64 + 1 = 193.
  for (int i = 0; i < 129; ++i) {
    renderer->add_render_target_template("t" + std::to_string(i), descriptor);
  }
  EXPECT_EQ(renderer->get_template_cache().capacity(), 193u);
  EXPECT_EQ(renderer->find_render_target_template("t128"), 128);

  // The caches are still readable after shutdown. Zero capacity, beyond zero size, shows that
  // their storage was released too.
  ASSERT_TRUE(renderer->shutdown());
  for (size_t count :
       {renderer->get_template_cache().size(), renderer->get_target_cache().size(),
        renderer->get_mode_cache().size(), renderer->get_template_cache().capacity(),
        renderer->get_target_cache().capacity(), renderer->get_mode_cache().capacity()}) {
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(renderer->get_main_render_target(), nullptr);
}

TEST_F(FrameBuffersGLTest, RenderPathHoldsOneNullPassPerDescriptionAndClonesItsPasses) {
  ASSERT_NE(open(64, 64), nullptr);
  RenderPassList list("forward", 5);
  auto path = CSPRenderPathGL::adopt(new RenderPathGL());
  EXPECT_EQ(path->get_name(), "Unknown");
  // Setting a description takes over its name and makes one empty slot per pass. The passes
  // themselves must be supplied afterwards through `set_pass()`.
  path->set_description(list);
  EXPECT_EQ(path->get_name(), "forward");
  ASSERT_EQ(path->pass_count(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_FALSE(path->get_pass(i)) << i;

  RenderPassDescription description;
  description.name = "second";
  CSPRenderPass pass = renderer->new_render_pass();
  ASSERT_TRUE(pass->init(description, nullptr, -1));
  path->set_pass(1, pass);
  std::unique_ptr<IManagedObject> copied = path->clone();
  // `copied` keeps ownership; `copy` is only a typed view of the same object and must not outlive
  // it.
  auto* copy = dynamic_cast<RenderPathGL*>(copied.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_name(), "forward");
  ASSERT_EQ(copy->pass_count(), 5u);
  EXPECT_FALSE(copy->get_pass(0));
  ASSERT_TRUE(copy->get_pass(1));
  // A different address with the same description name means the pass was cloned, not shared. The
  // empty slots must stay empty in the copy.
  EXPECT_NE(copy->get_pass(1).get(), pass.get());
  EXPECT_EQ(copy->get_pass(1)->get_description().name, "second");

  // Clearing removes the slots themselves, so the count falls to 0 and does not stay at five empty
  // entries.
  path->clear_passes();
  EXPECT_EQ(path->pass_count(), 0u);
}
