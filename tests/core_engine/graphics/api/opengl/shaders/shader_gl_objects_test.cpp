/*
 * Exercises the functions that keep GL shaders, programs and assembly programs under names. A test
 * gets an object by name, gives it source from a file, a loader or a parsed text, attaches shaders
 * to a named program and links it; results are read from GL status values, logged messages and a
 * drawn pixel. The names, the defines put before each source, the capabilities and the build name
 * are state shared by all these functions. A parse starts a new set of names and defines, so it
 * has to come before the objects that depend on it.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_objects.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
// RED comes from the shader file's defines, samplerRT from the preamble.
const char kFragment[] =
    "uniform samplerRT unused;\nvoid main() { gl_FragColor = vec4(RED, 0.0, 0.0, 1.0); }\n";

GLint object_parameter(GLhandleARB object, GLenum name) {
  // GL leaves the output alone when a query fails, so a handle that names nothing reads as 0, with
  // the GL error still pending.
  GLint value = 0;
  gl::glGetObjectParameterivARB(object, name, &value);
  return value;
}

std::string program_source(const char* name) {
  // Reads the record of the last parse, so the text with this program must be the one parsed most
  // recently.
  const DynamicDataStruct& program = shader_parse_record()
                                         .get_dynamic_data_struct_var("programs")
                                         .get_dynamic_data_struct_var(name);
  return static_cast<const char*>(program.get_data_var("source"));
}

// A detected llvmpipe context, its capabilities set for the shader code, a
// renderer at its shader model and a shader folder in a temporary folder.
class ShaderObjects : public DetectedContextTest {
 protected:
  void SetUp() override {
    DetectedContextTest::SetUp();
    // ASSERT in the base SetUp returns only from there; without this check the code below would
    // run without a usable context.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(caps.shaders);
    vars.set_str_var("vg_gl_shader_dir", temp.path().c_str());
    renderer = std::make_unique<RecordingRenderizer>();
    renderer->shader_model = caps.shader_model;
    // Without capabilities the object functions return 0 or false, so this precedes any use of
    // them.
    set_shader_capabilities(&caps);
    // This name shows up in parentheses in the logged messages that the tests compare.
    set_shader_build_name("test_shader");
    // Starts with an empty set of names and supplies RED, which kFragment needs. No shader is
    // passed, as only the record and the defines matter here.
    parse_shader_text("test.gl", "#define RED 1.0\n", nullptr);
  }
  void TearDown() override {
    if (window && window->is_open()) {
      // A test that stops halfway may leave a program in use.
      gl::glUseProgramObjectARB(0);
      // A test that provokes a GL error on purpose has to read it itself, or it is reported here.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    set_shader_capabilities(nullptr);
    renderer.reset();
    DetectedContextTest::TearDown();
  }

  void write(const std::string& name, const std::string& text) {
    // Binary mode keeps CR LF and byte-order marks as given. The temporary stream closes at the
    // end of the statement, so the file is complete for the next call.
    std::ofstream(temp.file(name), std::ios::binary) << text;
  }
  Lines messages() {
    Lines out;
    // Taking the calls also empties the logger, so each use returns only what was logged since the
    // last one.
    for (const RecordingLogger::Call& call : logger.take()) out.push_back(call.message);
    return out;
  }
  // Draws a quad over the window with `program` and reads the centre.
  GlTestWindow::Pixel draw_with(GLhandleARB program) {
    // Blue, so a red pixel can only come from the program and not from the clear.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl::glUseProgramObjectARB(program);
    // The corners are clip coordinates: kVertex passes gl_Vertex through unchanged, so -1 to 1
    // spans the viewport.
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    gl::glUseProgramObjectARB(0);
    return window->read_pixel(32, 32);
  }

  GlobalVars vars;
  TempDir temp;
  std::unique_ptr<RecordingRenderizer> renderer;
};

TEST_F(ShaderObjects, SourceFilesCompileLinkAndDraw) {
  write("basic.vert", kVertex);
  write("basic.frag", kFragment);
  GLhandleARB vs = get_vertex_shader_object("basic");
  GLhandleARB fs = get_fragment_shader_object("basic");
  ASSERT_NE(vs, 0u);
  ASSERT_NE(fs, 0u);
  // One name may stand for a vertex and a fragment shader at once; they are separate objects.
  EXPECT_NE(vs, fs);
  // The extension follows from the kind of the object, not from the name: the same "basic" gives
  // .vert here and .frag below.
  EXPECT_EQ(shader_source_path(vs, "basic"), temp.file("basic.vert"));
  EXPECT_EQ(shader_source_path(fs, "basic"), temp.file("basic.frag"));
  EXPECT_TRUE(load_shader_source(vs, "basic", true));
  EXPECT_TRUE(load_shader_source(fs, "basic", true));
  EXPECT_EQ(object_parameter(vs, GL_OBJECT_COMPILE_STATUS_ARB), 1);
  EXPECT_EQ(object_parameter(fs, GL_OBJECT_COMPILE_STATUS_ARB), 1);
  attach_to_program("pass", vs);
  attach_to_program("pass", fs);
  ASSERT_TRUE(link_program("pass"));
  GLhandleARB program = get_program_object("pass");
  EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1);
  EXPECT_TRUE(validate_program("pass", true));
  // Logging was on in every step, so a clean build has to be silent.
  EXPECT_EQ(messages(), Lines{});

  GlTestWindow::Pixel pixel = draw_with(program);
  // RED is 1.0 from the define parsed in SetUp, so vec4(RED, 0.0, 0.0, 1.0) reads back as 255, 0,
  // 0.
  EXPECT_EQ(pixel.r, 255);
  EXPECT_EQ(pixel.g, 0);
  EXPECT_EQ(pixel.b, 0);
}

TEST_F(ShaderObjects, InlineProgramsCompileWithTheirLineNumbers) {
  parse_shader_text(
      "inline.gl",
      "#define RED 1.0\nprogram vertex vs\n{\nvoid main() { gl_Position = gl_Vertex; }\n"
      "}\nprogram fragment fs\n{\nvoid main() { gl_FragColor = vec4(RED); }\n"
      "void broken() { undefined_call(); }\n}\n",
      nullptr);
  GLhandleARB vs = get_vertex_shader_object("vs");
  compile_shader_object(vs, program_source("vs").c_str(), "vs", true);
  EXPECT_EQ(object_parameter(vs, GL_OBJECT_COMPILE_STATUS_ARB), 1);
  GLhandleARB fs = get_fragment_shader_object("fs");
  compile_shader_object(fs, program_source("fs").c_str(), "fs", true);
  EXPECT_EQ(object_parameter(fs, GL_OBJECT_COMPILE_STATUS_ARB), 0);
  Lines logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  const std::string head = "Shader <fs> (test_shader) info log: \n";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(logged[0].rfind(head, 0), 0u) << logged[0];
  // The error is on line 9 of the file: "#line" carries the count.
  EXPECT_NE(logged[0].find(":9("), std::string::npos) << logged[0];
  // After the heading the message is the info log and nothing else.
  EXPECT_EQ(logged[0].substr(head.size()), get_info_log(fs));
}

// The texts go through files on disk, so that byte-order marks and CR LF line ends reach the
// parser as an editor would save them.
TEST_F(ShaderObjects, ShaderFilesAsEditorsWriteThem) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // the first is parsed
    bool compiles;
    Lines logged;  // texts that must appear in the messages, in order
  };
  const Case cases[] = {
      {"a byte-order mark before an include on the first line",
       {{"bom.gl", bom + "#include tint.glsl\nprogram fragment fs\n{\n"
                         "void main() { gl_FragColor = vec4(TINT); }\n}\n"},
        {"tint.glsl", bom + "#define TINT 0.5\n"}},
       true,
       {}},
      {"CR LF line ends",
       {{"crlf.gl",
         "#define GREEN 1.0\r\nproperty float gloss\r\n{\r\nvalue = 0.25\r\n}\r\n"
         "program fragment fs\r\n{\r\nvoid main() {\r\n\r\n"
         "  gl_FragColor = vec4(0.0, GREEN, 0.0, 1.0);\r\n}\r\n}\r\n"}},
       true,
       {}},
      {"an error on line 23 after key lines, passes and an empty line",
       {{"error.gl",
         "#define RED 1.0\n"                           // 1
         "property float gloss\n{\nvalue = 0.25\n"     // 2-4
         "description = \"shine\"\n}\n"                // 5-6
         "technique Main\n{\npass\n{\n"                // 7-10
         "vertex_shader = vs\n}\n}\n"                  // 11-13
         "program vertex vs\n{\n"                      // 14-15
         "void main() { gl_Position = gl_Vertex; }\n"  // 16
         "}\nprogram fragment fs\n{\n"                 // 17-19
         "void main() {\n\n"                           // 20-21
         "  gl_FragColor = vec4(RED);\n"               // 22
         "  undefined_call();\n}\n}\n"}},              // 23
       false,
       {":23("}},
      {"an error on line 5 of a CR LF file",
       {{"crlf_error.gl",
         "// lit\r\nprogram fragment fs\r\n{ void main() {\r\n\r\n  "
         "undefined_call();\r\n}\r\n}\r\n"}},
       false,
       {":5("}},
      {"a top-level #else",
       {{"else.gl",
         "#ifdef NOT_SET\n#define A 1.0\n#else\n#define A 0.5\n#endif\n"
         "program fragment fs\n{\nvoid main() { gl_FragColor = vec4(A); }\n}\n"}},
       false,
       {"else.gl:3: directive dropped", "#else", "info log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All files are written before the parse, so the include of the first one can be found.
    for (const auto& [name, text] : c.files) write(name, text);
    ASSERT_TRUE(parse_shader_file(temp.file(c.files[0].first), nullptr));
    GLhandleARB fs = get_fragment_shader_object("fs");
    compile_shader_object(fs, program_source("fs").c_str(), "fs", true);
    EXPECT_EQ(object_parameter(fs, GL_OBJECT_COMPILE_STATUS_ARB), c.compiles ? 1 : 0)
        << get_info_log(fs);
    const DynamicDataStruct& programs =
        shader_parse_record().get_dynamic_data_struct_var("programs");
    if (programs.is_var("vs")) {
      GLhandleARB vs = get_vertex_shader_object("vs");
      compile_shader_object(vs, program_source("vs").c_str(), "vs", true);
      EXPECT_EQ(object_parameter(vs, GL_OBJECT_COMPILE_STATUS_ARB), 1) << get_info_log(vs);
    }
    std::string all;
    // Joins all messages of the case, since the expected texts may be spread over several of them.
    for (const RecordingLogger::Call& call : logger.take()) {
      all += call.message + "\n";
      if (call.message.find("directive dropped") != std::string::npos) {
        EXPECT_EQ(call.level, Logger::WARNING);
        EXPECT_EQ(call.module, "ShaderGL");
      }
    }
    size_t at = 0;
    for (const std::string& text : c.logged) {
      at = all.find(text, at);
      ASSERT_NE(at, std::string::npos) << text << " in:\n" << all;
    }
    // A case that expects no text must log nothing at all.
    if (c.logged.empty()) {
      EXPECT_EQ(all, "");
    }
  }
}

TEST_F(ShaderObjects, EveryPreambleTakesRenderTargetSamplersWithoutExtensionWarnings) {
  const char text[] =
      "program vertex vs\n{\nvoid main() {\n  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
      "  gl_Position = gl_Vertex;\n}\n}\n"
      "program fragment fs\n{\nuniform samplerRT target;\n"
      "void main() { gl_FragColor = textureRT(target, gl_TexCoord[0].xy); }\n}\n";
  ASSERT_TRUE(caps.texture_rectangle);
  int profiles = 0;
  // Goes through every shader model from 2 up to the detected one, with four profiles each: at
  // model 4 that makes 12.
  for (int model = 2; model <= caps.shader_model; ++model) {
    for (bool npot : {true, false}) {
      // Without multisample support both values are false, and the plain profile simply runs
      // twice.
      for (bool multisample : {false, caps.texture_multisample}) {
        SCOPED_TRACE("model " + std::to_string(model) + (npot ? " npot" : " rectangles") +
                     (multisample ? " multisample" : ""));
        // A copy, so that caps keeps what was detected. It lives for one round only and is
        // replaced as the current capabilities in the next.
        CapabilitiesGL profile = caps;
        profile.texture_non_power_of_two = npot;
        profile.texture_multisample = multisample;
        set_shader_capabilities(&profile);
        renderer->shader_model = model;
        // Parsing again under the new profile forgets the names of the last round, so vs and fs
        // below are new objects.
        parse_shader_text("rt.gl", text, nullptr);
        const std::string name = "rt" + std::to_string(profiles++);
        GLhandleARB vs = get_vertex_shader_object("vs");
        GLhandleARB fs = get_fragment_shader_object("fs");
        compile_shader_object(vs, program_source("vs").c_str(), "vs", true);
        compile_shader_object(fs, program_source("fs").c_str(), "fs", true);
        EXPECT_EQ(object_parameter(vs, GL_OBJECT_COMPILE_STATUS_ARB), 1) << get_info_log(vs);
        EXPECT_EQ(object_parameter(fs, GL_OBJECT_COMPILE_STATUS_ARB), 1) << get_info_log(fs);
        attach_to_program(name, vs);
        attach_to_program(name, fs);
        EXPECT_TRUE(link_program(name));
        // The program's own log is searched as well, since linking may warn too.
        for (GLhandleARB object : {vs, fs, get_program_object(name)}) {
          std::string log = get_info_log(object);
          // Lower case throughout, so that "Extension" and "EXTENSION" are found as well.
          for (char& ch : log) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          EXPECT_EQ(log.find("extension"), std::string::npos) << log;
        }
        EXPECT_EQ(messages(), Lines{});
      }
    }
  }
  // The last profile is out of scope by now, so the detected capabilities are put back.
  set_shader_capabilities(&caps);
  // Model 2 alone gives four profiles; fewer would mean that the loops were skipped.
  EXPECT_GE(profiles, 4);
}

TEST_F(ShaderObjects, CompileErrorsShowOnlyInTheInfoLog) {
  write("bad.frag", "void main() { gl_FragColor = undefined_value; }\n");
  for (bool log : {false, true}) {
    SCOPED_TRACE(log);
    GLhandleARB fs = get_fragment_shader_object(log ? "bad" : "bad_quiet");
    // The file name on disk is the same: only the registry name differs.
    ASSERT_NE(fs, 0u);
    // True although the text does not compile: the result tells that the source was found and
    // handed over, and the compile status tells the rest.
    EXPECT_TRUE(load_shader_source(fs, "bad", log));
    EXPECT_EQ(object_parameter(fs, GL_OBJECT_COMPILE_STATUS_ARB), 0);
    Lines logged = messages();
    if (!log) {
      EXPECT_EQ(logged, Lines{});
      continue;
    }
    ASSERT_EQ(logged.size(), 1u);
    // For a source from disk the message gives the full path, not the name of the object.
    EXPECT_EQ(logged[0], "Shader <" + temp.file("bad.frag") + "> (test_shader) info log: \n" +
                             get_info_log(fs));
    // The comparison above would also hold for two empty logs.
    EXPECT_FALSE(get_info_log(fs).empty());
  }
}

TEST_F(ShaderObjects, LinkErrorIsLoggedAndFails) {
  write("lonely.vert", kVertex);
  // nowhere() is declared but has no body, so the shader compiles by itself and fails only when
  // linked.
  write("lonely.frag", "vec4 nowhere();\nvoid main() { gl_FragColor = nowhere(); }\n");
  GLhandleARB vs = get_vertex_shader_object("lonely");
  GLhandleARB fs = get_fragment_shader_object("lonely");
  ASSERT_TRUE(load_shader_source(vs, "lonely", true));
  ASSERT_TRUE(load_shader_source(fs, "lonely", true));
  attach_to_program("broken", vs);
  attach_to_program("broken", fs);
  EXPECT_FALSE(link_program("broken"));
  Lines logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Program <broken> (test_shader) info log: \n" +
                           get_info_log(get_program_object("broken")));
  // A name that no program was made for gives false.
  EXPECT_FALSE(validate_program("never_made", true));
}

TEST_F(ShaderObjects, MissingSourceFile) {
  GLhandleARB fs = get_fragment_shader_object("missing");
  EXPECT_FALSE(load_shader_source(fs, "missing", true));
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Can't open file " + temp.file("missing.frag") + "\n");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[0].module, "ShaderGL");
  // Zero stands for a file that is not there.
  EXPECT_EQ(shader_source_mtime(fs, "missing"), 0);

  // A name from a shader file never leads out of the shader folder.
  std::ofstream(temp.path().parent_path() / "escape.frag") << kFragment;
  // The file exists one level up and holds valid source, so the failure comes from the path and
  // not from a missing file.
  EXPECT_FALSE(load_shader_source(fs, "../escape", true));
  EXPECT_EQ(messages(), Lines{"Can't open file " + temp.file("../escape.frag") + "\n"});
}

TEST_F(ShaderObjects, LoaderSourcesWinAndAreTheOnlyOnes) {
  MemoryMaterialLoader loader;
  renderer->material_loader = &loader;
  write("disk.frag", kFragment);
  // The copy on disk cannot compile, so a compile status of 1 below proves that the loader's text
  // was used.
  write("shared.vert", "this does not compile");
  loader.files[temp.file("shared.vert")] = kVertex;
  GLhandleARB vs = get_vertex_shader_object("shared");
  EXPECT_TRUE(load_shader_source(vs, "shared", true));
  EXPECT_EQ(object_parameter(vs, GL_OBJECT_COMPILE_STATUS_ARB), 1);
  GLhandleARB fs = get_fragment_shader_object("disk");
  // disk.frag is in the folder but not in the loader. With a loader set, the folder is not tried,
  // and the failure is not logged.
  EXPECT_FALSE(load_shader_source(fs, "disk", true));
  EXPECT_EQ(messages(), Lines{});
  // The loader is local to this test and is gone before TearDown runs, so the renderer must not
  // keep its address.
  renderer->material_loader = nullptr;
}

TEST_F(ShaderObjects, OneNameIsOneObjectUntilTheNextParse) {
  write("common.vert", kVertex);
  write("a.frag", kFragment);
  write("b.frag", kFragment);
  GLhandleARB shared = get_vertex_shader_object("common");
  EXPECT_EQ(get_vertex_shader_object("common"), shared);
  ASSERT_TRUE(load_shader_source(shared, "common", true));
  for (const char* pass : {"a", "b"}) {
    GLhandleARB fs = get_fragment_shader_object(pass);
    ASSERT_TRUE(load_shader_source(fs, pass, true));
    // The vertex shader is compiled once and attached to both programs.
    attach_to_program(pass, shared);
    attach_to_program(pass, fs);
    EXPECT_TRUE(link_program(pass));
  }
  EXPECT_EQ(draw_with(get_program_object("b")).r, 255);
  // A program, a vertex and a fragment shader may share a name.
  EXPECT_TRUE(has_program("a"));
  EXPECT_TRUE(has_fragment_shader("a"));
  EXPECT_FALSE(has_vertex_shader("a"));

  // Even an empty text starts a new set of names.
  parse_shader_text("next.gl", "", nullptr);
  EXPECT_FALSE(has_vertex_shader("common"));
  EXPECT_FALSE(has_program("a"));
  // Forgotten, not deleted.
  EXPECT_EQ(object_parameter(shared, GL_OBJECT_TYPE_ARB), GL_SHADER_OBJECT_ARB);
  // The old object still exists, so the same name now gets a different handle.
  EXPECT_NE(get_vertex_shader_object("common"), shared);
  // Its name is forgotten, so the test has to delete the object through the handle it kept.
  gl::glDeleteObjectARB(shared);
}

TEST_F(ShaderObjects, DeleteRemovesObjectAndName) {
  GLhandleARB vs = get_vertex_shader_object("gone");
  GLhandleARB program = get_program_object("gone");
  delete_vertex_shader("gone");
  delete_program("gone");
  // Deleting a name that was not registered does nothing; a GL error from it would show up in the
  // checks below.
  delete_fragment_shader("never");
  EXPECT_FALSE(has_vertex_shader("gone"));
  EXPECT_FALSE(has_program("gone"));
  // The handles name nothing any more.
  EXPECT_EQ(object_parameter(vs, GL_OBJECT_TYPE_ARB), 0);
  // The query on the deleted handle raised this error. Reading it here clears it for the next
  // query and for TearDown.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(object_parameter(program, GL_OBJECT_TYPE_ARB), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(ShaderObjects, NonShaderHandleIsRefused) {
  // Programs and shaders share one handle type, so a program can be passed where a shader is
  // wanted.
  GLhandleARB program = get_program_object("p");
  compile_shader_object(program, kVertex, "p", true);
  EXPECT_EQ(shader_source_path(program, "p"), "");
  EXPECT_FALSE(load_shader_source(program, "p", true));
  const std::string line = "Object " + std::to_string(program) + " is not a shader object\n";
  // Compiling, asking for the path and loading each refuse the handle with the same line.
  EXPECT_EQ(messages(), (Lines{line, line, line}));
  // Handle 0 is what a failed creation returns, so passing it on must be harmless.
  EXPECT_EQ(shader_source_path(0, "p"), "");
  EXPECT_FALSE(load_shader_source(0, "p", true));
  EXPECT_EQ(get_info_log(0), "");
}

TEST_F(ShaderObjects, MissingCapabilitiesGiveZeroAndFalse) {
  CapabilitiesGL without = caps;
  // Only this flag is cleared, and that is enough to stop every kind of object.
  without.shaders = false;
  set_shader_capabilities(&without);
  EXPECT_EQ(get_program_object("p"), 0u);
  EXPECT_EQ(get_vertex_shader_object("v"), 0u);
  EXPECT_EQ(get_fragment_shader_object("f"), 0u);
  EXPECT_FALSE(link_program("p"));
  EXPECT_FALSE(validate_program("p", true));
  EXPECT_FALSE(has_program("p"));
  EXPECT_FALSE(has_vertex_shader("v"));
  EXPECT_FALSE(has_fragment_shader("f"));

  without = caps;
  without.vertex_shader = false;
  without.vertex_program = false;
  without.fragment_program = false;
  set_shader_capabilities(&without);
  EXPECT_EQ(get_vertex_shader_object("v"), 0u);
  // The kinds are checked one by one: fragment shaders stay available while vertex shaders are
  // off.
  EXPECT_NE(get_fragment_shader_object("f"), 0u);
  EXPECT_EQ(get_arb_vertex_program("vp"), 0u);
  EXPECT_EQ(get_arb_fragment_program("fp"), 0u);
  // A vertex shader made while the capability was there is not compiled.
  set_shader_capabilities(&caps);
  GLhandleARB vs = get_vertex_shader_object("v");
  // Takes the capability away again after the object was made, so the handle itself is valid.
  set_shader_capabilities(&without);
  compile_shader_object(vs, kVertex, "v", true);
  EXPECT_EQ(shader_source_path(vs, "v"), "");
  // Put back before the local copy goes out of scope, as TearDown comes after that.
  set_shader_capabilities(&caps);
  EXPECT_EQ(object_parameter(vs, GL_OBJECT_COMPILE_STATUS_ARB), 0);
  // A missing capability is silent, unlike the wrong kind of handle, which is logged.
  EXPECT_EQ(messages(), Lines{});
}

TEST_F(ShaderObjects, AssemblyPrograms) {
  ASSERT_TRUE(caps.vertex_program);
  GLuint good = get_arb_vertex_program("good");
  ASSERT_NE(good, 0u);
  // As with shaders, asking for the same name again returns the same object.
  EXPECT_EQ(get_arb_vertex_program("good"), good);
  load_assembly_program(GL_VERTEX_PROGRAM_ARB, good,
                        "!!ARBvp1.0 MOV result.position, vertex.position; END", "good", true);
  GLint position = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  // GL reports position -1 when the last assembly program loaded without an error.
  EXPECT_EQ(position, -1);
  EXPECT_EQ(messages(), Lines{});

  GLuint bad = get_arb_fragment_program("bad");
  ASSERT_NE(bad, 0u);
  load_assembly_program(GL_FRAGMENT_PROGRAM_ARB, bad, "!!ARBfp1.0 NOPE result.color; END", "bad",
                        true);
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  // NOPE is no instruction, so the position now points into the text.
  EXPECT_NE(position, -1);
  const char* error = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
  ASSERT_NE(error, nullptr);
  // Assembly programs use the same heading as shaders, followed by GL's error string in place of
  // an info log.
  EXPECT_EQ(messages(), Lines{"Shader <bad> (test_shader) info log: \n" + std::string(error)});
  // The failed load leaves a GL error behind by design of the extension.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace
