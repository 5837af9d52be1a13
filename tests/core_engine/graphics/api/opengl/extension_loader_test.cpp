#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl_extensions_loader.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"

namespace {

using ExtensionDetection = DetectedContextTest;

// Keeps empty parts, and an empty text gives one empty part. The separator must not be empty, or
// start would not advance. For "a, b" and ", " the first find gives 1, so "a" is stored and start
// becomes 3, where "b" begins.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // On the last part end is npos; the count is then larger than what is left and substr stops at
    // the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + separator.size();
  }
}

// Drops module and level but keeps the order, for tests that look at the wording alone.
std::vector<std::string> messages(const std::vector<RecordingLogger::Call>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) out.push_back(call.message);
  return out;
}

}  // namespace

TEST_F(ExtensionDetection, LlvmpipeHasTheShaderPipelineWithFramebuffers) {
  EXPECT_TRUE(caps.shaders);
  EXPECT_EQ(caps.shader_model, 4);
  EXPECT_TRUE(caps.framebuffer_object);
  EXPECT_TRUE(caps.framebuffer_blit);
  EXPECT_TRUE(caps.framebuffer_multisample);
  EXPECT_FALSE(caps.bindable_uniform);
  EXPECT_FALSE(caps.draw_instanced);
  EXPECT_TRUE(caps.texture_compression_s3tc);
  // The driver lists GL_S3_s3tc too, but its group runs only without the
  // EXT variant.
  EXPECT_FALSE(caps.s3_s3tc);
  EXPECT_TRUE(caps.fbo_texture_rectangle);
  EXPECT_EQ(caps.render_texture_target, 0x0DE1u);
  EXPECT_TRUE(caps.direct_state_access);
  EXPECT_TRUE(caps.vertex_array_object);
  EXPECT_TRUE(caps.occlusion_query);
  EXPECT_TRUE(caps.timer_query);
  // No group sets these.
  EXPECT_FALSE(caps.vsync_control);
  EXPECT_FALSE(caps.depth_clamp);
  EXPECT_FALSE(caps.nv_vertex_buffer_unified_memory);

  // The limits are compared with the driver's live answers, not with fixed numbers, because they
  // differ between drivers.
  EXPECT_EQ(caps.max_texture_size, GlTestWindow::get_integer(GL_MAX_TEXTURE_SIZE));
  EXPECT_EQ(caps.max_samples, GlTestWindow::get_integer(GL_MAX_SAMPLES_EXT));
  // The fixture asks for 4 samples, so the multisample group ran and filled the limit in.
  EXPECT_GT(caps.max_samples, 1);
  // Neither detection nor the queries above may leave an error pending, or later code would take
  // it for its own.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ExtensionDetection, StartUpLinesListEachFoundNameOnceInOrder) {
  ExtensionLoaderGL fresh;
  CapabilitiesGL found;
  ASSERT_TRUE(fresh.load_extensions(found, false, 4));
  // SetUp already took the lines of its own detection, so these come from this run alone.
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(messages(calls));
  for (const auto& call : calls) {
    EXPECT_EQ(call.module, "RenderizerGL");
    EXPECT_EQ(call.level, Logger::INFO);
  }

  // The number in the line must equal the size of the recorded set.
  const std::string prefix =
      "Detected " + std::to_string(fresh.get_extensions().size()) + " OpenGL extensions: ";
  // rfind with position 0 can match only at the start, so this tests for a prefix. It is an ASSERT
  // because the substr below relies on the message being at least that long.
  ASSERT_EQ(calls[0].message.rfind(prefix, 0), 0u) << calls[0].message;
  std::vector<std::string> listed = split(calls[0].message.substr(prefix.size()), ", ");
  EXPECT_EQ(listed,
            std::vector<std::string>(fresh.get_extensions().begin(), fresh.get_extensions().end()));
  // Searches for a neighbouring pair whose left name is not smaller than the right one. "B, A" and
  // "A, A" would both be hits, so no hit means sorted and without repeats.
  EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end(), std::greater_equal<>()) ==
              listed.end())
      << "not sorted or repeated";
  std::vector<std::string> driver = driver_extensions();
  // One direction only: the driver may offer names that no group asks about.
  for (const std::string& name : listed) {
    EXPECT_NE(std::find(driver.begin(), driver.end(), name), driver.end()) << name;
  }
  // Tested by more than one group, listed once.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "GL_ARB_vertex_buffer_object"), 1);

  EXPECT_EQ(calls[1].message, "OpenGL Shading Language version: 4.50");
  EXPECT_EQ(calls[2].message, "Shader model 4 capable card detected");
}

TEST_F(ExtensionDetection, OneSampleLeavesFramebufferMultisampleOff) {
  // Both 0 and 1 mean no multisampling. The group is skipped, so max_samples keeps its 0 even
  // though the driver has a limit, while blit is detected independently.
  for (int samples : {0, 1}) {
    ExtensionLoaderGL fresh;
    CapabilitiesGL found;
    fresh.load_extensions(found, false, samples);
    EXPECT_FALSE(found.framebuffer_multisample) << samples;
    EXPECT_EQ(found.max_samples, 0) << samples;
    EXPECT_TRUE(found.framebuffer_blit) << samples;
  }
}

TEST_F(ExtensionDetection, SafeModeRunsOnlyTheBasicGroups) {
  ExtensionLoaderGL fresh;
  CapabilitiesGL found;
  // The second argument turns safe mode on. The flags expected false below include ones this
  // driver supports, such as shaders and vertex_array_object, so they are false because their
  // groups did not run.
  fresh.load_extensions(found, true, 4);
  std::vector<RecordingLogger::Call> calls = logger.take();

  EXPECT_TRUE(found.multitexture);
  EXPECT_TRUE(found.texture_compression_s3tc);
  EXPECT_TRUE(found.vertex_buffer_object);
  EXPECT_TRUE(found.texture_env_add);
  EXPECT_TRUE(found.texture_env_combine);
  EXPECT_TRUE(found.texture_env_dot3);
  EXPECT_TRUE(found.multisample);
  EXPECT_FALSE(found.shaders);
  EXPECT_FALSE(found.framebuffer_object);
  EXPECT_FALSE(found.texture_non_power_of_two);
  EXPECT_FALSE(found.texture_rectangle);
  EXPECT_FALSE(found.stencil_wrap);
  EXPECT_FALSE(found.direct_state_access);
  EXPECT_FALSE(found.vertex_array_object);
  EXPECT_EQ(found.shader_model, 0);
  EXPECT_EQ(found.render_texture_target, 0u);
  // Groups 13 and later tested nothing.
  EXPECT_EQ(fresh.get_extensions().count("GL_ARB_texture_cube_map"), 0u);
  EXPECT_EQ(fresh.get_extensions().count("GL_ARB_multisample"), 1u);

  // Only the list of names is logged; the lines on the shading language and the shader model
  // belong to the skipped part.
  ASSERT_EQ(calls.size(), 1u) << ::testing::PrintToString(messages(calls));
  EXPECT_EQ(calls[0].message.rfind("Detected ", 0), 0u);
}

TEST_F(ExtensionDetection, DisabledShadersOnlyForTheValueOne) {
  struct Case {
    int value;
    bool shaders;
  };
  // The 2 shows that the rule is equality with 1 and not any nonzero value.
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{0, true}}) {
    SCOPED_TRACE(c.value);
    // The variables are not passed to the loader, so they must exist and be set before
    // load_extensions. A new object in each turn keeps one value from reaching the next.
    GlobalVars vars;
    vars.set_int_var("dbg_disable_shaders", c.value);
    ExtensionLoaderGL fresh;
    CapabilitiesGL found;
    fresh.load_extensions(found, false, 4);
    EXPECT_EQ(found.shaders, c.shaders);
    EXPECT_EQ(found.shader_model, c.shaders ? 4 : 0);
    EXPECT_EQ(found.vertex_shader, c.shaders);
    // Framebuffer objects follow the shader setting, although the driver offers them in all three
    // turns.
    EXPECT_EQ(found.framebuffer_object, c.shaders);
    // The groups before the shader rules still run.
    EXPECT_TRUE(found.vertex_array_object);
    EXPECT_TRUE(found.occlusion_query);
    EXPECT_TRUE(found.texture_non_power_of_two);
  }
}

// For tests that make lookups fail; it differs from its base in the clean-up alone.
class MissingEntryPoint : public DetectedContextTest {
 protected:
  void TearDown() override {
    // The list of failing names outlives the test object, so it is emptied here, which also
    // happens after a failed ASSERT. Otherwise later tests would miss the same functions.
    set_failing_gl_proc_names({});
    DetectedContextTest::TearDown();
  }
};

TEST_F(MissingEntryPoint, DropsItsGroupAndLeavesTheStandIn) {
  gl::reset_entry_points();
  set_failing_gl_proc_names({"glBlitFramebufferEXT"});
  ExtensionLoaderGL fresh;
  CapabilitiesGL found;
  fresh.load_extensions(found, false, 4);

  std::vector<RecordingLogger::Call> calls = logger.take();
  // Finds the first error wherever it stands among the information lines.
  auto first = std::find_if(calls.begin(), calls.end(),
                            [](const auto& call) { return call.level == Logger::ERROR_MINOR; });
  ASSERT_NE(first, calls.end());
  // The two lines must be neighbours: the lookup names the function first, then its group reports
  // the failure. This check allows first + 1 to be read.
  ASSERT_LT(first + 1, calls.end());
  EXPECT_EQ(first->message, "glBlitFramebufferEXT function not found");
  EXPECT_EQ(first->module, "RenderizerGL");
  EXPECT_EQ((first + 1)->message, "Error loading framebuffer blit extension\n");
  EXPECT_EQ((first + 1)->module, "RenderizerGL");
  EXPECT_EQ((first + 1)->level, Logger::ERROR_MINOR);
  // Nothing beyond these two lines may be reported, so one lost function does not disturb other
  // groups.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const auto& call) { return call.level != Logger::INFO; }),
            2);

  // The name is left out of the recorded set although the driver lists it: the set holds what can
  // be used.
  EXPECT_EQ(fresh.get_extensions().count("GL_EXT_framebuffer_blit"), 0u);
  EXPECT_EQ(fresh.get_extensions().count("GL_EXT_framebuffer_object"), 1u);
  EXPECT_FALSE(found.framebuffer_blit);
  EXPECT_TRUE(found.framebuffer_object);
  // Detection carries on with the next group.
  EXPECT_TRUE(found.framebuffer_multisample);
  EXPECT_EQ(gl::glBlitFramebufferEXT, gl::stand_in<PFNGLBLITFRAMEBUFFEREXTPROC>);

  ::testing::internal::CaptureStderr();
  gl::glBlitFramebufferEXT(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
  calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "glFakeProc called! Program will probably crash now");
  EXPECT_EQ(calls[0].module, "ERROR");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
}

TEST_F(MissingEntryPoint, StopsTheLookupsOfItsGroupWhereItFails) {
  gl::reset_entry_points();
  // This function sits in the middle of its group's lookups, so the group has pointers loaded
  // before it and others not reached.
  set_failing_gl_proc_names({"glGenBuffersARB"});
  ExtensionLoaderGL fresh;
  CapabilitiesGL found;
  fresh.load_extensions(found, false, 4);
  std::vector<std::string> lines = messages(logger.take());
  ASSERT_GE(lines.size(), 2u);
  // The failure is logged while the groups run, ahead of the line that lists the names.
  EXPECT_EQ(lines[0], "glGenBuffersARB function not found");
  EXPECT_EQ(lines[1], "Error loading hardware buffers extension\n");

  EXPECT_FALSE(found.vertex_buffer_object);
  // The groups that need buffer objects did not run.
  EXPECT_FALSE(found.vertex_array_object);
  EXPECT_FALSE(found.pixel_buffer_object);
  EXPECT_FALSE(found.bindable_uniform);
  EXPECT_EQ(fresh.get_extensions().count("GL_ARB_vertex_buffer_object"), 0u);
  // Loaded before the failure: kept. At and after it: stand-ins, which
  // answer a zero of their own type.
  EXPECT_NE(gl::glBindBufferARB, gl::stand_in<PFNGLBINDBUFFERARBPROC>);
  EXPECT_EQ(gl::glGenBuffersARB, gl::stand_in<PFNGLGENBUFFERSARBPROC>);
  EXPECT_EQ(gl::glMapBufferARB, gl::stand_in<PFNGLMAPBUFFERARBPROC>);
  EXPECT_EQ(gl::glIsBufferARB, gl::stand_in<PFNGLISBUFFERARBPROC>);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(gl::glMapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  EXPECT_EQ(gl::glIsBufferARB(1), GL_FALSE);
  ::testing::internal::GetCapturedStderr();
  // One line for each of the two calls above.
  EXPECT_EQ(logger.take().size(), 2u);
}

TEST_F(ExtensionDetection, ExtensionTestMatchesTheNameFollowedByASpace) {
  struct Case {
    const char* name;
    bool found;
  };
  // The last name has no space after it in this text and must still be found, so the end of the
  // list has to count as one.
  loader.inject_gl_string(GL_EXTENSIONS, "GL_ARB_multitexture GL_ARB_shadow");
  // Only the end of a name is checked. "GL_ARB_sha" fails because a "d" follows it, while
  // "ARB_shadow" is found inside a longer name.
  for (const Case& c : {Case{"GL_ARB_shadow", true}, Case{"GL_ARB_sha", false},
                        Case{"ARB_shadow", true}, Case{"GL_ARB_multitexture", true},
                        Case{"GL_ARB_multitex", false}, Case{"GL_ARB_shadow_ambient", false}}) {
    EXPECT_EQ(loader.has_extension(c.name), c.found) << c.name;
  }
  loader.inject_gl_string(GL_EXTENSIONS, nullptr);
  EXPECT_FALSE(loader.has_extension("GL_ARB_shadow"));
  // Removal works on the recorded set, so it does not need the string, which is null at this
  // point.
  loader.remove_extension("GL_ARB_shadow");
  EXPECT_EQ(loader.get_extensions().count("GL_ARB_shadow"), 0u);
}

TEST_F(ExtensionDetection, NullExtensionStringGivesTheFixedPipeline) {
  ExtensionLoaderGL fresh;
  // Replaces the extension list alone; version strings and limits still come from the driver.
  fresh.inject_gl_string(GL_EXTENSIONS, nullptr);
  CapabilitiesGL found;
  fresh.load_extensions(found, false, 4);
  EXPECT_FALSE(found.multitexture);
  EXPECT_FALSE(found.shaders);
  EXPECT_FALSE(found.framebuffer_object);
  EXPECT_EQ(found.shader_model, 0);
  // The core 3D entry points need no extension.
  EXPECT_TRUE(found.texture_3d);
  EXPECT_TRUE(fresh.get_extensions().empty());
  // Reading the limits does not depend on any extension, so the real size is there even with an
  // empty set.
  EXPECT_EQ(found.max_texture_size, GlTestWindow::get_integer(GL_MAX_TEXTURE_SIZE));
}

TEST_F(ExtensionDetection, DrawBuffersComeFromEitherExtension) {
  struct Case {
    std::vector<std::string> left_out;
    bool draw_buffers;
    const char* entry_point;
  };
  const Case cases[] = {
      {{}, true, "glDrawBuffersARB"},
      {{"GL_ARB_draw_buffers"}, true, "glDrawBuffersATI"},
      {{"GL_ARB_draw_buffers", "GL_ATI_draw_buffers"}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.left_out));
    // The pointers keep their values between turns; without the reset the third case would still
    // see the ATI function from the second.
    gl::reset_entry_points();
    ExtensionLoaderGL fresh;
    // Kept in a named variable so that the pointer from c_str() stays valid during the load.
    std::string list = driver_extensions_without(c.left_out);
    fresh.inject_gl_string(GL_EXTENSIONS, list.c_str());
    CapabilitiesGL found;
    fresh.load_extensions(found, false, 4);
    EXPECT_EQ(found.draw_buffers, c.draw_buffers);
    if (c.entry_point) {
      // The pointer's address reveals which name was looked up. The cast to void* makes the two
      // comparable.
      EXPECT_EQ(reinterpret_cast<void*>(gl::glDrawBuffersARB), get_gl_proc_address(c.entry_point));
    } else {
      EXPECT_EQ(gl::glDrawBuffersARB, gl::stand_in<PFNGLDRAWBUFFERSARBPROC>);
    }
  }
}

// Two groups write glGetProgramiv. When the program binary group runs, its core function must win;
// without it the ARB function of the shader objects stays.
TEST_F(ExtensionDetection, ProgramBinaryGroupTakesOverTheGetProgramPointer) {
  struct Case {
    std::vector<std::string> left_out;
    const char* entry_point;
  };
  const Case cases[] = {
      {{}, "glGetProgramiv"},
      {{"GL_ARB_get_program_binary"}, "glGetProgramivARB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry_point);
    ExtensionLoaderGL fresh;
    std::string list = driver_extensions_without(c.left_out);
    fresh.inject_gl_string(GL_EXTENSIONS, list.c_str());
    CapabilitiesGL found;
    fresh.load_extensions(found, false, 4);
    // The second turn finds the core function left by the first and must overwrite it, as there is
    // no reset between them.
    EXPECT_EQ(reinterpret_cast<void*>(gl::glGetProgramiv), get_gl_proc_address(c.entry_point));
  }
}

// Losing the extension differs from switching shaders off: shader_model keeps its 4 here, while
// the disabling variable and an old language version bring it to 0. Code that wants to know
// whether shaders work must therefore ask the shaders flag.
TEST_F(ExtensionDetection, WithoutShaderObjectsTheShaderModelStays) {
  ExtensionLoaderGL fresh;
  std::string list = driver_extensions_without({"GL_ARB_shader_objects"});
  fresh.inject_gl_string(GL_EXTENSIONS, list.c_str());
  CapabilitiesGL found;
  fresh.load_extensions(found, false, 4);
  EXPECT_FALSE(found.shaders);
  EXPECT_FALSE(found.get_program_binary);
  EXPECT_FALSE(found.framebuffer_object);
  EXPECT_EQ(found.shader_model, 4);
  std::vector<std::string> lines = messages(logger.take());
  // The language version line is absent, which leaves the list of names and the model line.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "Shader model 4 capable card detected");
}

TEST_F(ExtensionDetection, GlslOlderThan120SwitchesToTheFixedPipeline) {
  struct Case {
    const char* version;
    bool fallback;
  };
  // 1.20 is the lowest version accepted, and text after the number, as in "1.10 Mesa", does not
  // matter. "2.00" guards against comparing the minor part alone, since 00 is below 20.
  for (const Case& c : {Case{"1.10", true}, Case{"1.10 Mesa", true}, Case{"1.20", false},
                        Case{"1.30", false}, Case{"2.00", false}, Case{"4.50", false}}) {
    SCOPED_TRACE(c.version);
    ExtensionLoaderGL fresh;
    // Only the version text changes; the extension list stays real, so the fallback is caused by
    // the version alone.
    fresh.inject_gl_string(GL_SHADING_LANGUAGE_VERSION, c.version);
    CapabilitiesGL found;
    fresh.load_extensions(found, false, 4);
    std::vector<std::string> lines = messages(logger.take());
    // Allows lines[1] to be read in both branches below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(found.shaders, !c.fallback);
    EXPECT_EQ(found.framebuffer_object, !c.fallback);
    EXPECT_EQ(found.shader_model, c.fallback ? 0 : 4);
    // What the frame-buffer groups found stays.
    EXPECT_TRUE(found.framebuffer_blit);
    EXPECT_TRUE(found.framebuffer_multisample);
    // The fixture ran on the same driver with the same 4 samples, so its limit is the one to
    // expect.
    EXPECT_EQ(found.max_samples, caps.max_samples);
    EXPECT_TRUE(found.fbo_texture_rectangle);
    if (c.fallback) {
      // The fallback line takes the place of the version line and no model line follows, hence two
      // lines instead of three.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], std::string(log_color_codes[Logger::LIGHT_RED]) +
                              "OpenGL Shading Language version 1.20 not supported. Switching to "
                              "fixed pipeline.");
    } else {
      ASSERT_EQ(lines.size(), 3u);
      // The version is logged as the driver gives it, not rebuilt from parsed numbers.
      EXPECT_EQ(lines[1], std::string("OpenGL Shading Language version: ") + c.version);
    }
  }
}
