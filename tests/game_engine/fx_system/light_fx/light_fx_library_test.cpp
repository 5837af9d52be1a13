// The light library's file: written and read back in a temporary working
// folder, the flicker read rules, a zip source of the script manager read
// before the disk, broken files refused, failed writes reported, and the
// lights it makes by name.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "game_engine/fx_system/light_fx/light_fx.h"
#include "game_engine/fx_system/light_fx/light_fx_library.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace light_fx_test {
namespace {

using Effect::LightDescriptor;
using Effect::LightFXLibrary;

// Binary mode keeps the bytes as written, which the comparison of the two saved files relies on. A
// file that cannot be opened gives an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The durations, ranges and flicker numbers are exact both in binary and in six decimals, so they
// survive being written as text. The color is the exception, see expect_same.
LightDescriptor rich(const std::string& name) {
  LightDescriptor d;
  d.name = name;
  d.blend_in_duration = 0.25f;
  d.main_duration = 2.5f;
  d.blend_out_duration = 0.75f;
  d.color = Vector4D(1.0f, 0.5f, 0.25f, 1.0f);
  d.range_start = 1.5f;
  d.range_end = 7.25f;
  d.intensity = 3.5f;
  d.flickering_texture_resource_id = 4242;
  d.flickering_speed = 2.0f;
  d.flickering_offset = 0.125f;
  d.loop = true;
  // This has to agree with the texture id above: the file holds no flickering attribute, and
  // reading sets the flag from the id, true for a positive one such as 4242.
  d.flickering = true;
  return d;
}

void expect_same(const LightDescriptor& a, const LightDescriptor& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_FLOAT_EQ(a.blend_in_duration, b.blend_in_duration);
  EXPECT_FLOAT_EQ(a.main_duration, b.main_duration);
  EXPECT_FLOAT_EQ(a.blend_out_duration, b.blend_out_duration);
  // Colors are stored with 8 bits per channel, so up to one step of 1/255 may be lost. For example
  // 0.25 is written as 3F, or 63/255 = 0.247, about 0.003 below the original.
  EXPECT_NEAR(a.color.x, b.color.x, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.y, b.color.y, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.z, b.color.z, 1.0f / 255.0f);
  EXPECT_FLOAT_EQ(a.range_start, b.range_start);
  EXPECT_FLOAT_EQ(a.range_end, b.range_end);
  EXPECT_FLOAT_EQ(a.intensity, b.intensity);
  EXPECT_EQ(a.flickering_texture_resource_id, b.flickering_texture_resource_id);
  EXPECT_FLOAT_EQ(a.flickering_speed, b.flickering_speed);
  EXPECT_FLOAT_EQ(a.flickering_offset, b.flickering_offset);
  EXPECT_EQ(a.loop, b.loop);
  EXPECT_EQ(a.flickering, b.flickering);
}

class LightLibraryTest : public ::testing::Test {
 protected:
  // Writing a file does not create its folders, so the one that holds the library has to be there
  // before a test writes or saves.
  void SetUp() override { std::filesystem::create_directories(work.file("scripts/general")); }
  void write_library(const std::string& lights) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // a library reads it next.
    std::ofstream(work.file(LightFXLibrary::kPath), std::ios::binary)
        << "<light_fx_library>" << lights << "</light_fx_library>";
  }
  // Lines logged with `part` in their message, as module names.
  std::vector<std::string> logged(const std::string& part) {
    std::vector<std::string> out;
    // Taking the calls empties the logger, including the lines that do not match. A second call
    // therefore sees just what was logged in between.
    for (const auto& call : logger.take()) {
      if (call.message.find(part) != std::string::npos) out.push_back(call.module);
    }
    return out;
  }

  RecordingLogger logger;
  TempDir work;
  // Declared after the folder because it needs its path, and so destroyed before it: the folder
  // still exists while the guard ends.
  WorkingFolderGuard guard{work.path()};
};

TEST_F(LightLibraryTest, ASavedLibraryReadsBackTheSameFromTwoIdenticalFiles) {
  LightFXLibrary library;
  // Construction already tries to load the file. None exists yet, so there is one message, logged
  // with an empty module name.
  EXPECT_EQ(logged("cannot load scripts/general/light_fx_library.xml"),
            std::vector<std::string>{""});
  // The reported name is not the path used on disk, which lies under scripts/general.
  EXPECT_EQ(library.get_file_name(), "effects/light_fx_library.xml");
  EXPECT_EQ(library.get_library_number(), 7);
  library.add_descriptor(rich("light_torch"));
  LightDescriptor plain;
  plain.name = "light_plain";
  library.add_descriptor(plain);
  // Saving leaves this one out: it is missing from the log, from the text and from the library
  // read back, which has two entries. Apart from its name it equals "light_torch".
  library.add_descriptor(rich("light_test"));
  ASSERT_TRUE(library.save());
  std::vector<std::string> stored;
  for (const auto& call : logger.take()) {
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for the prefix.
    if (call.message.rfind("    > storing light '", 0) == 0) {
      EXPECT_EQ(call.module, "");
      EXPECT_EQ(call.level, Logger::INFO);
      stored.push_back(call.message);
    }
  }
  // Sorted so that the check does not depend on the order in which the lights are stored.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"    > storing light 'light_plain'",
                                              "    > storing light 'light_torch'"}));
  const std::string written = read_text(work.file(LightFXLibrary::kPath));
  EXPECT_EQ(read_text(work.file("light_fx_library.xml")), written);
  EXPECT_EQ(written.find("<?xml"), std::string::npos);
  EXPECT_EQ(written.find("light_test"), std::string::npos);
  // The quote after the equals sign matters: it keeps the search to an attribute named exactly
  // flickering, apart from flickering_speed and the others that are written.
  EXPECT_EQ(written.find("flickering=\""), std::string::npos);
  EXPECT_NE(written.find("main_duration=\"2.500000\""), std::string::npos);
  // Channels are cut, not rounded: 0.5 * 255 = 127.5 gives 7F and 0.25 * 255 = 63.75 gives 3F,
  // where rounding would give 40.
  EXPECT_NE(written.find("color=\"#FF7F3FFF\""), std::string::npos);
  // This comes from "light_plain": the default id is written out rather than omitted.
  EXPECT_NE(written.find("flickering_texture_resource_id=\"-1\""), std::string::npos);
  const char* order[] = {"name=",
                         "loop=",
                         "blend_in_duration=",
                         "main_duration=",
                         "blend_out_duration=",
                         "color=",
                         "range_start=",
                         "range_end=",
                         "intensity=",
                         "flickering_texture_resource_id=",
                         "flickering_speed=",
                         "flickering_offset="};
  const size_t torch = written.find("name=\"light_torch\"");
  ASSERT_NE(torch, std::string::npos);
  size_t at = torch;
  for (const char* attribute : order) {
    // Walks through the attributes, each search starting where the last one matched. The leading
    // space ties the match to the start of an attribute name, and since `at` points just past that
    // space, the search steps back by one to include it.
    const size_t next = written.find(std::string(" ") + attribute, at - 1);
    ASSERT_NE(next, std::string::npos) << attribute;
    at = next + 1;
  }

  // A second library reads the saved file on construction, so what it holds comes from the disk
  // and not from the first one.
  LightFXLibrary reread;
  ASSERT_EQ(reread.get_entries().size(), 2u);
  ASSERT_NE(reread.find_descriptor("light_torch"), nullptr);
  expect_same(*reread.find_descriptor("light_torch"), rich("light_torch"));
  expect_same(*reread.find_descriptor("light_plain"), plain);
  EXPECT_EQ(reread.find_descriptor("light_test"), nullptr);
}

struct FlickerCase {
  // Raw attribute text, placed in the light tag after the name. The other fields are the values
  // expected once it is read.
  const char* attributes;
  float speed;
  float offset;
  int32_t texture;
  bool flickering;
};

TEST_F(LightLibraryTest, FlickerKeysCountOnlyBesideATextureId) {
  // Without a texture id the speed and offset are ignored and stay at 1 and 0. Any readable id
  // lets them count, even 0 or -3, but of these ids just the positive 9 turns flickering on. The
  // unreadable "x" is treated like an absent id, so speed 5 is ignored there too.
  const std::vector<FlickerCase> cases = {
      {"flickering_speed=\"5\" flickering_offset=\"2\"", 1.0f, 0.0f, -1, false},
      {"flickering_texture_resource_id=\"0\" flickering_speed=\"5\" flickering_offset=\"2\"", 5.0f,
       2.0f, 0, false},
      {"flickering_texture_resource_id=\"-3\" flickering_speed=\"5\"", 5.0f, 0.0f, -3, false},
      {"flickering_texture_resource_id=\"9\" flickering_speed=\"5\" flickering_offset=\"2\"", 5.0f,
       2.0f, 9, true},
      {"flickering_texture_resource_id=\"x\" flickering_speed=\"5\"", 1.0f, 0.0f, -1, false},
  };
  for (const FlickerCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    // Each round replaces the file before making its library, because the library reads it when
    // constructed.
    write_library(std::string("<light name=\"light_a\" ") + c.attributes + "/>");
    LightFXLibrary library;
    const LightDescriptor* d = library.find_descriptor("light_a");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flickering_speed, c.speed);
    EXPECT_EQ(d->flickering_offset, c.offset);
    EXPECT_EQ(d->flickering_texture_resource_id, c.texture);
    EXPECT_EQ(d->flickering, c.flickering);
  }
}

TEST_F(LightLibraryTest, AbsentOrBrokenAttributesKeepTheDefaults) {
  // Four lights, with one kind of input each to survive: a loop of 2 counts as true, while "abc"
  // and "nan" leave main_duration at 1 and range_end at 0.
  write_library(
      "<light name=\"light_a\" loop=\"2\" main_duration=\"abc\" range_end=\"nan\" "
      "color=\"#10203040\"/><light range_end=\"4\"/><light name=\"light_b\" loop=\"0\"/>"
      "<light name=\"light_a\" intensity=\"9\"/>");
  LightFXLibrary library;
  // The unnamed light is skipped; the later "light_a" wins.
  EXPECT_EQ(library.get_entries().size(), 3u);
  // Entries keep the order of the file, so index 0 is the first "light_a", which a lookup by name
  // no longer reaches.
  const LightDescriptor& first = library.get_entries()[0].descriptor;
  EXPECT_TRUE(first.loop);
  EXPECT_EQ(first.main_duration, 1.0f);
  EXPECT_EQ(first.range_end, 0.0f);
  // The color's hex pairs are read in the order x, y, z: 10 is 16 and 30 is 48, each divided by
  // 255.
  EXPECT_NEAR(first.color.x, 16.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(first.color.z, 48.0f / 255.0f, 1e-6f);
  EXPECT_FALSE(library.find_descriptor("light_b")->loop);
  EXPECT_EQ(library.find_descriptor("light_a")->intensity, 9.0f);
  // Removal takes the name out of the lookup, and the earlier "light_a" does not come back in its
  // place. The entry list itself still has three elements, so its size is not the number of lights
  // that can be found.
  library.remove("light_a");
  EXPECT_EQ(library.find_descriptor("light_a"), nullptr);
  EXPECT_EQ(library.get_entries().size(), 3u);

  // A broken file keeps the entries and says so.
  std::ofstream(work.file(LightFXLibrary::kPath), std::ios::binary) << "<light_fx_library><light";
  logger.take();
  EXPECT_FALSE(library.load());
  EXPECT_EQ(logged("cannot load "), std::vector<std::string>{""});
  EXPECT_EQ(library.get_entries().size(), 3u);
  EXPECT_NE(library.find_descriptor("light_b"), nullptr);
  // A file without lights empties the library.
  write_library("");
  EXPECT_TRUE(library.load());
  EXPECT_TRUE(library.get_entries().empty());
}

TEST_F(LightLibraryTest, AZipSourceOfTheScriptManagerWinsOverTheDisk) {
  write_library("<light name=\"light_disk\"/>");
  const std::string zip = work.file("scripts.zip");
  ASSERT_TRUE(zip_files::write(
      zip, {{LightFXLibrary::kPath,
             "<light_fx_library><light name=\"light_zipped\"/></light_fx_library>"}}));
  ScriptManager scripts;
  auto source = std::make_unique<ZipArchive>(zip, 0);
  ASSERT_TRUE(source->is_open());
  // Ownership is given up after the manager has accepted the archive. Were it refused, the
  // assertion would leave the test with the pointer still held, and the archive would be freed.
  ASSERT_TRUE(scripts.add_script_source(source.get()));
  source.release();
  // Made last, since it loads on construction and finds the script manager without being handed
  // it. Both files exist at this point, so the lookups show which one was read.
  LightFXLibrary library;
  EXPECT_NE(library.find_descriptor("light_zipped"), nullptr);
  EXPECT_EQ(library.find_descriptor("light_disk"), nullptr);
}

TEST_F(LightLibraryTest, AFailedWriteAnswersFalse) {
  LightFXLibrary library;
  library.add_descriptor(rich("light_torch"));
  // Removed after construction, so the library in memory is intact and the save has no folder for
  // its file under scripts.
  std::filesystem::remove_all(work.file("scripts"));
  EXPECT_FALSE(library.save());
  // The working folder's copy is still written.
  EXPECT_NE(read_text(work.file("light_fx_library.xml")).find("light_torch"), std::string::npos);
}

TEST_F(LightLibraryTest, LightsByNameAndTheirWarnings) {
  LightFXLibrary library;
  library.add_descriptor(rich("light_torch"));
  // Drops the message about the absent file that construction logged.
  logger.take();
  // An unknown name gives a null effect and a warning. That warning carries the module name
  // "FXSystem", unlike the file messages, which have an empty one.
  EXPECT_EQ(library.create_effect("light_missing", nullptr, 4).get(), nullptr);
  EXPECT_EQ(logged(" Light FX Descriptor not found: light_missing"),
            std::vector<std::string>{"FXSystem"});
  Effect::CSPEffect made = library.create_effect("light_torch", nullptr, 5);
  // Borrowed from `made`, which holds the reference and has to stay alive while the light is
  // checked.
  auto* light = dynamic_cast<Effect::LightFX*>(made.get());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->get_id(), 5);
  EXPECT_EQ(light->get_descriptor().main_duration, 2.5f);
  int names = 0;
  // Iteration yields pairs with the light's name first. The comparison adds 1 for a match and 0
  // otherwise, so the sum counts the entries of that name.
  for (const auto& entry : library) names += entry.first == "light_torch";
  EXPECT_EQ(names, 1);
}

}  // namespace
}  // namespace light_fx_test
