/*
 * Runs include directives through the shader parser and checks what ends up in the parse record,
 * the collected defines and the logged messages. A test puts files into the environment's folder,
 * or into a memory loader, then parses a text or a file that names them. The defines show how
 * often and from which source a file was expanded, while the "includes" record shows which files
 * came from the disk. That record is reached through a global accessor, so it has to be read after
 * the parse it describes.
 */
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/shader_gl_preamble.h"
#include "tests/core_engine/graphics/api/opengl/shaders/shader_test_environment.h"
#include "tests/support/memory_material_loader.h"

namespace {

using Lines = std::vector<std::string>;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Sets access and modification time alike. A failed ASSERT leaves only this helper, so the calling
// test still runs on.
void set_mtime(const std::string& path, time_t seconds) {
  utimbuf times{seconds, seconds};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// The full expected log text, including the terminal colour escape it opens with, since the tests
// compare whole messages.
std::string not_found(const std::string& path) {
  return "\033[01;32;31m#include " + path + ": file not found";
}

long count_of(const Lines& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

class ShaderIncludes : public ::testing::Test {
 protected:
  // Looks the record up anew on each call, so an assertion sees the state left by the latest
  // parse.
  const DynamicDataStruct& includes() {
    return shader_parse_record().get_dynamic_data_struct_var("includes");
  }
  ShaderTestEnvironment env;
};

TEST_F(ShaderIncludes, DiskIncludeIsReadAndRecordedOnce) {
  write_file(env.path("common.glsl"), "#define COMMON 1\nproperty float shared\n{\nvalue = 2\n}\n");
  // A fixed time makes the recorded value predictable: the entry for a path holds the file's
  // modification time in seconds.
  set_mtime(env.path("common.glsl"), 1500000000);
  env.parse(
      "#include common.glsl\n#include common.glsl\nprogram vertex vs\n{\nvoid main() {}\n}\n");

  ASSERT_EQ(includes().get_var_count(), 1u);
  EXPECT_EQ(includes().get_int_var(env.path("common.glsl")), 1500000000);
  // Both directives expand the text, hence two defines, though the record keeps one entry per
  // path.
  EXPECT_EQ(count_of(env.defines(), "#define COMMON 1"), 2);
  const DynamicDataStruct& properties =
      shader_parse_record().get_dynamic_data_struct_var("properties");
  EXPECT_TRUE(properties.is_var("shared"));
  // The second expansion declares the property "shared" again, and that must pass without a
  // message.
  EXPECT_EQ(env.messages(), Lines{});
}

TEST_F(ShaderIncludes, LineCounterRestartsInAnIncludeAndComesBack) {
  write_file(env.path("inc.gl"), "\n\n\nprogram vertex inner\n{\nvoid main() {}\n}\n");
  env.parse("#include inc.gl\nprogram vertex outer\n{\nvoid main() {}\n}\n");
  const DynamicDataStruct& programs = shader_parse_record().get_dynamic_data_struct_var("programs");
  auto source = [&](const char* name) {
    int32_t size = 0;
    const char* bytes = static_cast<const char*>(
        programs.get_dynamic_data_struct_var(name).get_data_var("source", size));
    // The source is stored as bytes with a length, so the string is built from that size and not
    // from a terminator.
    return std::string(bytes, static_cast<size_t>(size));
  };
  EXPECT_NE(source("inner").find("#line 5\n"), std::string::npos);
  EXPECT_NE(source("outer").find("#line 3\n"), std::string::npos);
}

TEST_F(ShaderIncludes, MissingIncludeLogsAndAddsNothing) {
  write_file(env.path("empty.glsl"), "");
  env.parse("#include missing.glsl\n#include empty.glsl\n#define AFTER\n");
  std::vector<RecordingLogger::Call> calls = env.logger.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, not_found(env.path("missing.glsl")));
  EXPECT_EQ(calls[0].module, "ShaderGL");
  EXPECT_EQ(calls[0].level, Logger::INFO);
  // An empty file gives the same message as a missing one; only the record tells them apart.
  EXPECT_EQ(calls[1].message, not_found(env.path("empty.glsl")));
  // Read from the disk, so recorded, though empty.
  EXPECT_EQ(includes().get_var_count(), 1u);
  EXPECT_TRUE(includes().is_var(env.path("empty.glsl")));
  // The last define comes after both failed includes, which proves that parsing went on.
  EXPECT_EQ(env.defines().back(), "#define AFTER");
}

TEST_F(ShaderIncludes, SelfIncludeStopsAtTheDepthLimit) {
  // The include stands before the define, so the defines are reached only as the nested copies
  // return.
  write_file(env.path("self.gl"), "#include self.gl\n#define SELF\n");
  EXPECT_TRUE(parse_shader_file(env.path("self.gl"), nullptr));
  // The file itself and sixteen nested copies.
  EXPECT_EQ(count_of(env.defines(), "#define SELF"), kMaxShaderIncludeDepth + 1);
  std::vector<RecordingLogger::Call> calls = env.logger.take();
  // Only the innermost copy asks for a level too many, so there is a single warning.
  ASSERT_EQ(calls.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(calls[0].message.rfind("#include " + env.path("self.gl") + ": includes nest deeper", 0),
            0u)
      << calls[0].message;
  EXPECT_EQ(calls[0].level, Logger::WARNING);
}

TEST_F(ShaderIncludes, IncludesPerParseAreBounded) {
  // Each level includes the next twice: without a bound 2^16 reads.
  for (int i = 0; i < 16; ++i) {
    std::string next = "level" + std::to_string(i + 1) + ".gl";
    // Requests double per level: level1 is asked for twice, level2 four times, level3 eight times.
    write_file(env.path("level" + std::to_string(i) + ".gl"),
               "#include " + next + "\n#include " + next + "\n");
  }
  write_file(env.path("level16.gl"), "#define LEAF\n");
  env.parse("#include level0.gl\n");
  EXPECT_LE(count_of(env.defines(), "#define LEAF"), kMaxShaderIncludes);
  Lines messages = env.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("includes in one shader, skipped"), std::string::npos);
}

TEST_F(ShaderIncludes, NamesLeavingTheFolderAreRefused) {
  // Where each name would lead if it were taken as written.
  std::filesystem::create_directory(env.path("a"));
  // This file is the target of "../x" and "a/../../x"; the one below is the target of "/x" once it
  // is joined to the folder.
  write_file(env.temp.file("x"), "#define OUTSIDE\n");
  write_file(env.path("x"), "#define OUTSIDE\n");
  for (const char* name : {"../x", "a/../../x", "/x", ".."}) {
    SCOPED_TRACE(name);
    env.parse(std::string("#include ") + name + "\n");
    EXPECT_EQ(count_of(env.defines(), "#define OUTSIDE"), 0);
    EXPECT_EQ(includes().get_var_count(), 0u);
    // The message quotes the name as written, without resolving it, so "/x" shows up with a double
    // slash.
    EXPECT_EQ(env.messages(), Lines{not_found(env.dir() + "/" + name)});
  }
  // Dots inside a name are no segment.
  write_file(env.path("a/..x"), "#define DOTS\n");
  env.parse("#include a/..x\n");
  EXPECT_EQ(count_of(env.defines(), "#define DOTS"), 1);
}

TEST_F(ShaderIncludes, RegisteredLoaderIsTheOnlySource) {
  MemoryMaterialLoader loader;
  // The renderer gets the address of a local, so parses that use the loader must happen within
  // this test body.
  env.renderer->material_loader = &loader;
  write_file(env.path("disk_only.gl"), "#define DISK_ONLY\n");
  // The same path has different text on the disk and in the loader, so the define that appears
  // tells which one was read.
  write_file(env.path("both.gl"), "#define DISK\n");
  loader.files[env.path("both.gl")] = "#define LOADER\n#include disk_only.gl\n";
  loader.files[env.path("inc.glsl")] = "#define FROM_LOADER\n";

  // The file exists on the disk, but the loader lacks it, so the parse fails. Unlike a missing
  // include, a missing top-level file logs nothing.
  EXPECT_FALSE(parse_shader_file(env.path("disk_only.gl"), nullptr));
  EXPECT_EQ(env.messages(), Lines{});

  ASSERT_TRUE(parse_shader_file(env.path("both.gl"), nullptr));
  Lines defines = env.defines();
  EXPECT_EQ(count_of(defines, "#define LOADER"), 1);
  EXPECT_EQ(count_of(defines, "#define DISK"), 0);
  EXPECT_EQ(count_of(defines, "#define DISK_ONLY"), 0);
  EXPECT_EQ(env.messages(), Lines{not_found(env.path("disk_only.gl"))});
  EXPECT_EQ(shader_parse_record().get_str_var("shader_source"), env.path("both.gl"));

  env.parse("#include inc.glsl\n");
  EXPECT_EQ(count_of(env.defines(), "#define FROM_LOADER"), 1);
  // Only files read from the disk are recorded.
  EXPECT_EQ(includes().get_var_count(), 0u);
}

TEST_F(ShaderIncludes, FileFromTheDiskWithoutALoader) {
  write_file(env.path("disk.gl"), "property float a\n{\nvalue = 1\n}\n");
  EXPECT_TRUE(parse_shader_file(env.path("disk.gl"), nullptr));
  EXPECT_TRUE(shader_parse_record().get_dynamic_data_struct_var("properties").is_var("a"));
  EXPECT_FALSE(parse_shader_file(env.path("none.gl"), nullptr));
  // A folder may open like a file on some systems, yet it must be refused just as a missing path
  // is.
  EXPECT_FALSE(parse_shader_file(env.dir(), nullptr));
  EXPECT_EQ(env.messages(), Lines{});
}

}  // namespace
