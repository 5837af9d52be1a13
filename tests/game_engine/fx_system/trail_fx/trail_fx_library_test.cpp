// The trail library's file: read from a temporary working folder or a zip
// source of the script manager, its defaults, clamps and duplicates,
// written back to both files, and the trails it makes by name for the
// manager.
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
#include "game_engine/fx_system/trail_fx/trail_fx_library.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"
#include "tests/game_engine/fx_system/trail_fx/trail_fx_fixture.h"

namespace trail_test {
namespace {

using Effect::TrailFX;
using Effect::TrailFXDescriptor;
using Effect::TrailFXLibrary;

// Binary mode keeps the bytes as they are on disk, so two files can be compared exactly. A file
// that cannot be opened gives an empty string, on which a check that some text is absent would
// pass; pair such a check with one that finds text.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every field away from its default.
TrailFXDescriptor rich(const std::string& name) {
  // The float values are short in decimal, so they survive being written as text with six
  // decimals. The colour is the exception: 0.5 * 255 is 127.5, which fits no byte, and expect_same
  // allows for that.
  TrailFXDescriptor d;
  d.name = name;
  d.duration = 1500.0f;
  d.uv_speed = 0.25f;
  d.texture_resource_id = 4321;
  d.color = Vector4D(1.0f, 0.5f, 0.25f, 0.75f);
  d.emit_distance_far = 2.5f;
  d.emit_distance_near = 0.5f;
  d.step_time = 12.5f;
  d.blend_time_start = 50.0f;
  d.blend_time_range = 250.0f;
  d.max_step_count = 64;
  d.max_vertex_count = 99;
  d.reset_uv_on_event_show = true;
  return d;
}

// Colours get a wider tolerance than the other floats because the file holds one byte per channel.
// 0.25 is stored as 3F, that is 63 / 255 = 0.2471, which is off by 0.0029 and inside the allowed 1
// / 255 = 0.0039.
void expect_same(const TrailFXDescriptor& a, const TrailFXDescriptor& b) {
  EXPECT_EQ(a.name, b.name);
  for (const auto& [x, y] :
       std::vector<std::pair<float, float>>{{a.duration, b.duration},
                                            {a.uv_speed, b.uv_speed},
                                            {a.emit_distance_far, b.emit_distance_far},
                                            {a.emit_distance_near, b.emit_distance_near},
                                            {a.step_time, b.step_time},
                                            {a.blend_time_start, b.blend_time_start},
                                            {a.blend_time_range, b.blend_time_range}}) {
    EXPECT_NEAR(x, y, 1e-6f);
  }
  EXPECT_NEAR(a.color.x, b.color.x, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.y, b.color.y, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.z, b.color.z, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.w, b.color.w, 1.0f / 255.0f);
  EXPECT_EQ(a.texture_resource_id, b.texture_resource_id);
  EXPECT_EQ(a.max_step_count, b.max_step_count);
  EXPECT_EQ(a.max_vertex_count, b.max_vertex_count);
  EXPECT_EQ(a.reset_uv_on_event_show, b.reset_uv_on_event_show);
}

// The library needs no renderer: a temporary working folder only.
class TrailLibraryTest : public ::testing::Test {
 protected:
  // The libraries in these tests are given no folder, so the guard has to be in place before one
  // is constructed. The subfolders are made here because opening an output stream creates no
  // folders.
  void SetUp() override {
    guard.emplace(work.path());
    std::filesystem::create_directories(work.file("scripts/general"));
  }
  void TearDown() override { guard.reset(); }
  // The stream is a temporary that closes at the end of the statement, so the whole text is on
  // disk before the next line constructs or loads a library. Earlier content is replaced.
  void write_library(const std::string& text) {
    std::ofstream(work.file(TrailFXLibrary::kPath), std::ios::binary) << text;
  }
  // The extra text goes into the tag as it stands, so it must bring its own attribute names and
  // quotes.
  static std::string trail(const std::string& name, const std::string& extra = "") {
    return "<trail name=\"" + name + "\" " + extra + "/>";
  }
  static std::string library_of(const std::string& trails) {
    return "<trail_library>" + trails + "</trail_library>";
  }
  // Taking the calls empties the recorder, including those that do not match. A test that needs
  // two different messages from one action must take the calls once and search them itself.
  std::vector<RecordingLogger::Call> logged(const std::string& part) {
    std::vector<RecordingLogger::Call> out;
    for (const auto& call : logger.take()) {
      if (call.message.find(part) != std::string::npos) out.push_back(call);
    }
    return out;
  }

  RecordingLogger logger;
  TempDir work;
  // Optional so that it can begin in SetUp and end in TearDown, while the temporary folder still
  // exists.
  std::optional<WorkingFolderGuard> guard;
};

TEST_F(TrailLibraryTest, ANameOnlyTrailHasTheDefaults) {
  // The constructor loads the file, so the text must be written before the library is declared;
  // the other tests rely on the same order.
  write_library(library_of(trail("plain") + trail("opaque", "color=\"#336699\"")));
  TrailFXLibrary library;
  // This name is not the path the trails came from: the file was written at kPath.
  EXPECT_EQ(library.get_file_name(), "effects/trail_fx_library.xml");
  EXPECT_EQ(library.get_library_number(), 6);
  const TrailFXDescriptor* d = library.find("plain");
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->duration, -1.0f);
  EXPECT_FLOAT_EQ(d->uv_speed, 0.001f);
  EXPECT_EQ(d->texture_resource_id, 69868);
  EXPECT_FLOAT_EQ(d->blend_time_range, 400.0f);
  EXPECT_EQ(d->max_step_count, 128);
  EXPECT_EQ(d->max_vertex_count, 256);
  EXPECT_FALSE(d->reset_uv_on_event_show);
  EXPECT_EQ(library.find("missing"), nullptr);
  // A colour text without alpha reads as opaque.
  const TrailFXDescriptor* opaque = library.find("opaque");
  ASSERT_NE(opaque, nullptr);
  // 0x33 is 51, so red is 51 / 255 = 0.2; 0x99 is 153, so blue is 0.6.
  EXPECT_NEAR(opaque->color.x, 0x33 / 255.0f, 1e-6f);
  EXPECT_NEAR(opaque->color.z, 0x99 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(opaque->color.w, 1.0f);
}

// Loading keeps each entry in file order, duplicates included, and the choice between them falls
// to find and save. With a = 5, b, a = 7 the list has three entries, find gives the one at index
// 2, and saving leaves two.
TEST_F(TrailLibraryTest, DuplicatesGiveTheLaterOneAndOnlyItIsSaved) {
  write_library(
      library_of(trail("a", "duration=\"5\"") + trail("b") + trail("a", "duration=\"7\"")));
  TrailFXLibrary library;
  EXPECT_EQ(library.get_descriptors().size(), 3u);
  ASSERT_NE(library.find("a"), nullptr);
  EXPECT_FLOAT_EQ(library.find("a")->duration, 7.0f);
  // Comparing addresses shows that find points into the library's own list and does not hand out a
  // copy.
  EXPECT_EQ(library.find("a"), &library.get_descriptors()[2].second);
  EXPECT_EQ(library.get_descriptors()[2].first, "a");
  ASSERT_TRUE(library.save());
  const std::string written = read_text(work.file(TrailFXLibrary::kPath));
  EXPECT_NE(written.find("duration=\"7.000000\""), std::string::npos);
  EXPECT_EQ(written.find("duration=\"5.000000\""), std::string::npos);
  // A second library reads the saved file afresh, which proves that the duplicate is gone from the
  // file and not merely hidden by find.
  TrailFXLibrary reread;
  EXPECT_EQ(reread.get_descriptors().size(), 2u);
  EXPECT_FLOAT_EQ(reread.find("a")->duration, 7.0f);
}

TEST_F(TrailLibraryTest, ASavedLibraryReadsBackTheSameWithoutTheTestTrail) {
  // Drops whatever was logged before, so the count below covers this constructor alone.
  logger.take();
  TrailFXLibrary library;
  // No file yet.
  const auto missing = logged("cannot load scripts/general/trail_library.xml");
  // A missing file is reported once, and the library stays usable: it starts empty and takes
  // descriptors by hand.
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].level, Logger::ERROR_SEVERE);
  library.add_descriptor(rich("blade"));
  TrailFXDescriptor plain;
  plain.name = "plain";
  library.add_descriptor(plain);
  // A trail of this name is held in memory like the others but left out by save, so neither the
  // log nor the file may mention it.
  library.add_descriptor(rich("trail_test"));
  ASSERT_TRUE(library.save());
  std::vector<std::string> stored;
  for (const auto& call : logger.take()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (call.message.rfind("    > storing trail '", 0) == 0) {
      EXPECT_EQ(call.level, Logger::INFO);
      stored.push_back(call.message);
    }
  }
  // Sorting keeps the check independent of the order in which save walks the trails.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"    > storing trail 'blade'",
                                              "    > storing trail 'plain'"}));
  const std::string written = read_text(work.file(TrailFXLibrary::kPath));
  // One save writes two files, the library's path and a copy in the working folder, with the same
  // bytes.
  EXPECT_EQ(read_text(work.file("trail_library.xml")), written);
  EXPECT_EQ(written.find("<?xml"), std::string::npos);
  EXPECT_EQ(written.find("trail_test"), std::string::npos);
  // The channels run red, green, blue, alpha and are cut down, not rounded: 0.5 gives 127 (7F),
  // 0.25 gives 63 (3F) and 0.75 gives 191 (BF).
  EXPECT_NE(written.find("color=\"#FF7F3FBF\""), std::string::npos);
  EXPECT_NE(written.find("max_step_count=\"64\""), std::string::npos);
  EXPECT_NE(written.find("reset_uv_on_event_show=\"1\""), std::string::npos);
  // The attributes in the order of the load.
  const char* order[] = {"name=",
                         "duration=",
                         "uv_speed=",
                         "texture_resource_id=",
                         "color=",
                         "emit_distance_far=",
                         "emit_distance_near=",
                         "step_time=",
                         "blend_time_start=",
                         "blend_time_range=",
                         "max_step_count=",
                         "max_vertex_count=",
                         "reset_uv_on_event_show="};
  const size_t blade = written.find("name=\"blade\"");
  ASSERT_NE(blade, std::string::npos);
  size_t at = blade;
  for (const char* attribute : order) {
    // The leading space makes a match begin at an attribute's start. Starting at one before the
    // current position includes the space in front of name= on the first pass; afterwards each
    // search starts at the attribute just found, so one written too early is not matched there.
    const size_t next = written.find(std::string(" ") + attribute, at - 1);
    ASSERT_NE(next, std::string::npos) << attribute;
    at = next + 1;
  }
  TrailFXLibrary reread;
  ASSERT_EQ(reread.get_descriptors().size(), 2u);
  ASSERT_NE(reread.find("blade"), nullptr);
  expect_same(*reread.find("blade"), rich("blade"));
  expect_same(*reread.find("plain"), plain);
  EXPECT_EQ(reread.find("trail_test"), nullptr);
}

TEST_F(TrailLibraryTest, StepCountsFromTheFileAreClamped) {
  struct Case {
    const char* value;
    int32_t steps;
  };
  // 0 would leave the ring without room and the index count negative;
  // above 32768 steps the 16-bit indices overflow.
  const Case cases[] = {{"0", 2},          {"1", 2},         {"-5", 2},        {"2", 2},
                        {"100000", 32768}, {"32768", 32768}, {"32769", 32768}, {"many", 128}};
  // Numbers are pulled into the range 2 to 32768, with both ends kept as they are. Text that is no
  // number is not clamped but ignored, so "many" leaves the default of 128.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    write_library(library_of(trail("t", std::string("max_step_count=\"") + c.value + "\"")));
    TrailFXLibrary library;
    ASSERT_NE(library.find("t"), nullptr);
    EXPECT_EQ(library.find("t")->max_step_count, c.steps);
  }
  // Junk elsewhere keeps the defaults.
  write_library(library_of(trail("j", "duration=\"nan\" color=\"#12\" uv_speed=\"fast\"")));
  TrailFXLibrary library;
  const TrailFXDescriptor defaults;
  ASSERT_NE(library.find("j"), nullptr);
  // Exact comparison is intended: a NaN let through from the file would equal nothing and fail
  // here.
  EXPECT_EQ(library.find("j")->duration, defaults.duration);
  EXPECT_EQ(library.find("j")->uv_speed, defaults.uv_speed);
  EXPECT_EQ(library.find("j")->color.x, defaults.color.x);
}

// What counts is whether the text parses. Well-formed text without trails loads and replaces the
// old list with an empty one; text that does not parse makes load answer false and leaves the list
// as it was.
TEST_F(TrailLibraryTest, BrokenFilesKeepTheOldTrails) {
  struct Case {
    const char* label;
    std::string text;
    bool loads;
  };
  // The last text is an opening tag followed by 300 '<' characters, so nesting is attempted far
  // beyond any sensible library.
  const Case cases[] = {
      {"no trails", "<trail_library><beam name=\"x\"/></trail_library>", true},
      {"no library", "<something><trail name=\"x\"/></something>", true},
      {"broken", "<trail_library><trail name=\"x\"", false},
      {"too deep", std::string(300, '<').insert(0, "<trail_library>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_library(library_of(trail("kept")));
    TrailFXLibrary library;
    ASSERT_NE(library.find("kept"), nullptr);
    // The file changes under a library that has already loaded "kept", so the load below is a
    // reload of the same object.
    write_library(c.text);
    logger.take();
    EXPECT_EQ(library.load(), c.loads);
    if (c.loads) {
      EXPECT_TRUE(library.get_descriptors().empty());
      EXPECT_EQ(library.begin(), library.end());
    } else {
      EXPECT_NE(library.find("kept"), nullptr);
      EXPECT_EQ(logged("cannot load scripts/general/trail_library.xml").size(), 1u);
    }
  }
}

TEST_F(TrailLibraryTest, AZipSourceOfTheScriptManagerWinsOverTheDisk) {
  // The disk file is there too, so the absence of "disk" below shows that the zip replaces it and
  // the two are not merged.
  write_library(library_of(trail("disk")));
  const std::string zip = work.file("scripts.zip");
  ASSERT_TRUE(zip_files::write(zip, {{TrailFXLibrary::kPath, library_of(trail("zipped"))}}));
  ScriptManager scripts;
  auto source = std::make_unique<ZipArchive>(zip, 0);
  ASSERT_TRUE(source->is_open());
  ASSERT_TRUE(scripts.add_script_source(source.get()));
  // The pointer is given up only after the manager has accepted the source; if the assertion
  // before it fails, the unique_ptr still frees the archive.
  source.release();
  // The library is not handed the manager; it is enough that the manager exists when the
  // constructor loads.
  TrailFXLibrary library;
  EXPECT_NE(library.find("zipped"), nullptr);
  EXPECT_EQ(library.find("disk"), nullptr);
}

TEST_F(TrailLibraryTest, AnUnwritableFileMakesSaveAnswerFalse) {
  TrailFXLibrary library;
  library.add_descriptor(rich("blade"));
  // Folders where the files belong: no write can replace them.
  for (const std::string& path :
       {work.file(TrailFXLibrary::kPath), work.file(TrailFXLibrary::kLocalCopy)}) {
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    logger.take();
    EXPECT_FALSE(library.save());
    EXPECT_EQ(logged("cannot save scripts/general/trail_library.xml").size(), 1u);
    // Frees the path again, so the next pass has only its own obstacle.
    std::filesystem::remove(path);
  }
  // A folder that cannot be written at all.
  std::filesystem::remove_all(work.file("scripts"));
  EXPECT_FALSE(library.save());
  std::filesystem::create_directories(work.file("scripts/general"));
  // The failed saves did not spoil the library: the same object saves once the folder is back.
  EXPECT_TRUE(library.save());
}

// Made by name: the library's trails and the two refusals; filed in the
// manager's slot, the manager's named trails come from it and other names
// get the default trail.
class TrailLibraryGLTest : public TrailFXGLTest {};

TEST_F(TrailLibraryGLTest, TrailsAreMadeByNameAndUnknownNamesGetTheDefaultTrail) {
  start();
  // A failed assertion inside start() returns only from start(), so the test has to stop itself
  // here.
  if (HasFatalFailure()) return;
  auto owned = std::make_unique<TrailFXLibrary>();
  // Kept for the calls before the library moves into the manager; after the move the manager owns
  // the object.
  TrailFXLibrary* library = owned.get();
  library->add_descriptor(rich("blade_trail"));
  logger.take();
  EXPECT_FALSE(library->create("none", nullptr, -1));
  const auto lines = logged(" Trail FX Descriptor not found: none");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, " Trail FX Descriptor not found: none");
  EXPECT_EQ(lines[0].module, "FXSystem");
  EXPECT_EQ(lines[0].level, Logger::WARNING);
  Effect::CSPEffect made = library->create_effect("blade_trail", nullptr, 7);
  auto* trail = dynamic_cast<TrailFX*>(made.get());
  ASSERT_NE(trail, nullptr);
  // The id passed to create_effect reaches the trail unchanged.
  EXPECT_EQ(trail->get_id(), 7);
  expect_same(trail->get_descriptor(), rich("blade_trail"));

  fx->set_library(Effect::FXManager::kTrailLibrary, std::move(owned));
  auto point = point_at({0, 0, 0});
  const int32_t named =
      fx->add_effect("blade_trail", nullptr, Effect::CSPReferencePoint(point.get()), nullptr, 0.0f);
  ASSERT_GE(named, 0);
  auto* started = dynamic_cast<TrailFX*>(fx->get_effect(named));
  ASSERT_NE(started, nullptr);
  // The step count tells the two sources apart: 64 comes from the library's descriptor, 128
  // further down from the default trail.
  EXPECT_EQ(started->get_descriptor().max_step_count, 64);
  EXPECT_EQ(point->queued("trail_show"), 1u);
  const int32_t fallback =
      fx->add_effect("other_tfx", nullptr, Effect::CSPReferencePoint(point.get()), nullptr, 0.0f);
  ASSERT_GE(fallback, 0);
  auto* plain = dynamic_cast<TrailFX*>(fx->get_effect(fallback));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->get_descriptor().max_step_count, 128);
  // The count adds up on the shared point: one show from each of the two trails.
  EXPECT_EQ(point->queued("trail_show"), 2u);
}

}  // namespace
}  // namespace trail_test
