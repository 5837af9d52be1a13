// The beam library's file: written and read back in a temporary working
// folder, read from a zip source of the script manager before the disk,
// refused when broken, and the beams it makes by name for the manager.
#include <algorithm>
#include <cstdint>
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
#include "game_engine/fx_system/beam_fx/beam_fx_library.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"
#include "tests/game_engine/fx_system/beam_fx/beam_fx_fixture.h"

namespace beam_test {
namespace {

using Effect::BeamDescriptor;
using Effect::BeamFX;
using Effect::BeamFXLibrary;

// Binary mode leaves line endings alone, so comparing two results compares the bytes on disk; a
// file that cannot be opened reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every field away from its default.
BeamDescriptor rich(const std::string& name) {
  BeamDescriptor d;
  d.name = name;
  d.step_count = 33;
  d.beam_count = 2;
  d.duration = 1.25f;
  d.weight = 0.3f;
  d.parabola_height = 0.7f;
  d.random_factor = 0.11f;
  d.begin_random_factor = 0.22f;
  d.end_random_factor = 0.33f;
  d.source_random_position = 0.44f;
  d.target_random_position = 0.55f;
  d.color = Vector4D(1.0f, 0.5f, 0.25f, 0.75f);
  d.blend_in_time = 0.15f;
  d.blend_out_time = 0.35f;
  d.primary_texture_resource_id = 101;
  d.secondary_texture_resource_id = 102;
  // The float values all differ from one another, so a reader or writer that mixes up two fields
  // shows in expect_same; the negative speed checks that the sign is kept too.
  d.tex_primary_uv_tile_factor = 2.5f;
  d.tex_primary_uv_speed = -1.5f;
  d.tex_primary_uv_start_offset = 0.125f;
  d.tex_secondary_uv_tile_factor = 3.5f;
  d.tex_secondary_uv_speed = 4.5f;
  d.tex_secondary_uv_start_offset = 0.625f;
  d.source_texture_movement_factor = 0.875f;
  d.follow_source = true;
  d.follow_target = true;
  d.tex_primary_clamp = false;
  d.scale_uv_by_distance = true;
  d.use_secondary_texture = true;
  d.tex_secondary_clamp = false;
  d.emit_event_after_time = true;
  d.event_after_time = 0.45f;
  d.on_impact_launch_res_id = 777;
  return d;
}

// Uses EXPECT throughout, so one run reports every field that differs instead of stopping at the
// first.
void expect_same(const BeamDescriptor& a, const BeamDescriptor& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.step_count, b.step_count);
  EXPECT_EQ(a.beam_count, b.beam_count);
  // The failure message prints only the two numbers, not the field; with the distinct values of
  // rich() the number still tells which field it was.
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{
           {a.duration, b.duration},
           {a.weight, b.weight},
           {a.parabola_height, b.parabola_height},
           {a.random_factor, b.random_factor},
           {a.begin_random_factor, b.begin_random_factor},
           {a.end_random_factor, b.end_random_factor},
           {a.source_random_position, b.source_random_position},
           {a.target_random_position, b.target_random_position},
           {a.blend_in_time, b.blend_in_time},
           {a.blend_out_time, b.blend_out_time},
           {a.tex_primary_uv_tile_factor, b.tex_primary_uv_tile_factor},
           {a.tex_primary_uv_speed, b.tex_primary_uv_speed},
           {a.tex_primary_uv_start_offset, b.tex_primary_uv_start_offset},
           {a.tex_secondary_uv_tile_factor, b.tex_secondary_uv_tile_factor},
           {a.tex_secondary_uv_speed, b.tex_secondary_uv_speed},
           {a.tex_secondary_uv_start_offset, b.tex_secondary_uv_start_offset},
           {a.source_texture_movement_factor, b.source_texture_movement_factor},
           {a.event_after_time, b.event_after_time}}) {
    // Floats pass through text with six decimals, such as "1.250000", so they are compared within
    // a tolerance and not bit for bit.
    EXPECT_NEAR(x, y, 1e-6f);
  }
  // 8 bits per channel.
  EXPECT_NEAR(a.color.x, b.color.x, 1.0f / 255.0f);
  // Half intensity is stored as 7F, which reads back as 127/255 = 0.498; the loss of 0.002 stays
  // inside the tolerance of 1/255 = 0.0039.
  EXPECT_NEAR(a.color.y, b.color.y, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.z, b.color.z, 1.0f / 255.0f);
  EXPECT_NEAR(a.color.w, b.color.w, 1.0f / 255.0f);
  EXPECT_EQ(a.primary_texture_resource_id, b.primary_texture_resource_id);
  EXPECT_EQ(a.secondary_texture_resource_id, b.secondary_texture_resource_id);
  EXPECT_EQ(a.follow_source, b.follow_source);
  EXPECT_EQ(a.follow_target, b.follow_target);
  EXPECT_EQ(a.tex_primary_clamp, b.tex_primary_clamp);
  EXPECT_EQ(a.scale_uv_by_distance, b.scale_uv_by_distance);
  EXPECT_EQ(a.use_secondary_texture, b.use_secondary_texture);
  EXPECT_EQ(a.tex_secondary_clamp, b.tex_secondary_clamp);
  EXPECT_EQ(a.emit_event_after_time, b.emit_event_after_time);
  EXPECT_EQ(a.on_impact_launch_res_id, b.on_impact_launch_res_id);
}

// Tests write the library file through write_library() and then construct a BeamFXLibrary, whose
// constructor loads it. The text has to be on disk before the library is made, or load() has to be
// called again.
class BeamLibraryTest : public BeamFXGLTest {
 protected:
  void SetUp() override {
    BeamFXGLTest::SetUp();
    // An ofstream does not create missing folders, so without this write_library() would leave no
    // file and report nothing.
    std::filesystem::create_directories(work.file("scripts/general"));
  }
  // Replaces the whole file on each call. The temporary stream is closed at the end of the
  // statement, so a library may load the text right after.
  void write_library(const std::string& text) {
    std::ofstream(work.file(BeamFXLibrary::kPath), std::ios::binary) << text;
  }
  // The extra text is pasted in as raw attributes: beam("a", "step_count=\"5\"") gives <beam
  // name="a" step_count="5"/>. Nothing is escaped, so names must already be valid inside XML
  // quotes.
  static std::string beam(const std::string& name, const std::string& extra = "") {
    return "<beam name=\"" + name + "\" " + extra + "/>";
  }
  static std::string library_of(const std::string& beams) {
    return "<beam_library>" + beams + "</beam_library>";
  }
};

TEST_F(BeamLibraryTest, ASavedLibraryReadsBackTheSame) {
  start();
  // A fatal assertion inside start() leaves only start(), so the test has to check for it and
  // return itself.
  if (HasFatalFailure()) return;
  logger.take();
  // The constructor tries to load at once; with no file it logs a single failure and stays empty,
  // but can still be filled and saved.
  BeamFXLibrary library;
  // No file yet.
  EXPECT_EQ(logged("cannot load scripts/general/beam_library.xml"), std::vector<std::string>{""});
  EXPECT_TRUE(library.get_entries().empty());
  library.add_descriptor(rich("ray"));
  BeamDescriptor plain_one;
  plain_one.name = "plain";
  library.add_descriptor(plain_one);
  // Holds the same values as "ray", so only its name can be the reason why save() leaves it out:
  // no log line, no text in the file, nothing on rereading.
  BeamDescriptor test_one = rich("beam_test");
  library.add_descriptor(test_one);
  ASSERT_TRUE(library.save());
  std::vector<std::string> stored;
  for (const auto& call : logger.take()) {
    // rfind with position 0 can match only at the start of the message, which makes it a prefix
    // test.
    if (call.message.rfind("    > storing beam '", 0) == 0) {
      EXPECT_EQ(call.module, "");
      EXPECT_EQ(call.level, Logger::INFO);
      stored.push_back(call.message);
    }
  }
  // Sorted because the order in which beams are stored is not part of what is checked here.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored,
            (std::vector<std::string>{"    > storing beam 'plain'", "    > storing beam 'ray'"}));
  const std::string written = read_text(work.file(BeamFXLibrary::kPath));
  // One save() writes two files, the one under kPath and a copy in the working folder, with equal
  // bytes.
  EXPECT_EQ(read_text(work.file("beam_library.xml")), written);
  EXPECT_EQ(written.find("<?xml"), std::string::npos);
  // The beam count is written as a float though the field is a whole number, while step_count
  // below is written as an integer; a change to either format alters the file.
  EXPECT_NE(written.find("beam_count=\"2.000000\""), std::string::npos);
  EXPECT_NE(written.find("duration=\"1.250000\""), std::string::npos);
  EXPECT_NE(written.find("step_count=\"33\""), std::string::npos);
  // Channels are cut down, not rounded: 0.5 * 255 = 127.5 gives 7F, 0.25 * 255 = 63.75 gives 3F
  // and 0.75 * 255 = 191.25 gives BF, in the order x, y, z, w.
  EXPECT_NE(written.find("color=\"#FF7F3FBF\""), std::string::npos);
  EXPECT_EQ(written.find("beam_test"), std::string::npos);
  // The attributes in their order.
  const char* order[] = {"name=",
                         "step_count=",
                         "beam_count=",
                         "duration=",
                         "weight=",
                         "parabola_height=",
                         "random_factor=",
                         "begin_random_factor=",
                         "end_random_factor=",
                         "source_random_position=",
                         "target_random_position=",
                         "color=",
                         "blend_in_time=",
                         "blend_out_time=",
                         "primary_texture_resource_id=",
                         "secondary_texture_resource_id=",
                         "tex_primary_uv_tile_factor=",
                         "tex_primary_uv_speed=",
                         "tex_primary_uv_start_offset=",
                         "tex_secondary_uv_tile_factor=",
                         "tex_secondary_uv_speed=",
                         "tex_secondary_uv_start_offset=",
                         "source_texture_movement_factor=",
                         "follow_source=",
                         "follow_target=",
                         "tex_primary_clamp=",
                         "scale_uv_by_distance=",
                         "use_secondary_texture=",
                         "tex_secondary_clamp=",
                         "emit_event_after_time=",
                         "event_after_time=",
                         "on_impact_launch_res_id="};
  // The walk starts at this beam's name, since "plain" carries attributes of the same names and
  // may stand earlier in the file.
  const size_t ray = written.find("name=\"ray\"");
  ASSERT_NE(ray, std::string::npos);
  size_t at = ray;
  for (const char* attribute : order) {
    // The leading space keeps "random_factor=" from matching inside "begin_random_factor=".
    // Starting at at - 1 takes in the space before the current attribute, so the first round finds
    // the name itself.
    const size_t next = written.find(std::string(" ") + attribute, at - 1);
    ASSERT_NE(next, std::string::npos) << attribute;
    EXPECT_GE(next + 1, at) << attribute;
    at = next + 1;
  }
  // A second save writes the same bytes.
  ASSERT_TRUE(library.save());
  EXPECT_EQ(read_text(work.file(BeamFXLibrary::kPath)), written);

  BeamFXLibrary reread;
  // Two of the three added beams come back; "beam_test" was never written.
  ASSERT_EQ(reread.get_entries().size(), 2u);
  ASSERT_NE(reread.find_descriptor("ray"), nullptr);
  // Compared with a newly built descriptor, so a change that add_descriptor() or save() made to
  // the stored one would show as well.
  expect_same(*reread.find_descriptor("ray"), rich("ray"));
  expect_same(*reread.find_descriptor("plain"), plain_one);
  EXPECT_EQ(reread.find_descriptor("beam_test"), nullptr);
  // Each entry has a material of its own.
  EXPECT_NE(reread.find_entry("ray")->material.get(), nullptr);
}

TEST_F(BeamLibraryTest, LaterNamesWinAndRemovedNamesComeBackWithTheNextLoad) {
  start();
  if (HasFatalFailure()) return;
  // Four elements give three entries: "a" with 5 steps, "b", and "a" with 7. The last one has no
  // name and is dropped.
  write_library(library_of(beam("a", "step_count=\"5\"") + beam("b") +
                           beam("a", "step_count=\"7\"") + "<beam step_count=\"9\"/>"));
  BeamFXLibrary library;
  EXPECT_EQ(library.get_entries().size(), 3u);
  ASSERT_NE(library.find_descriptor("a"), nullptr);
  EXPECT_EQ(library.find_descriptor("a")->step_count, 7u);
  // Both entries named "a" stay in the list, at 0 and 2, and the lookup leads to the later one.
  EXPECT_EQ(library.find_entry("a"), &library.get_entries()[2]);
  // Removing takes away the name, not the entry: the list keeps its size, and the earlier "a" does
  // not come back into view.
  library.remove("a");
  EXPECT_EQ(library.find_descriptor("a"), nullptr);
  EXPECT_EQ(library.get_entries().size(), 3u);
  // Removing a name the library does not have must do nothing.
  library.remove("missing");
  // remove() left the file alone, so loading it again brings the name back, again with the later
  // element's 7 steps.
  ASSERT_TRUE(library.load());
  EXPECT_EQ(library.find_descriptor("a")->step_count, 7u);
}

TEST_F(BeamLibraryTest, FilesWithoutBeamsGiveAnEmptyLibraryAndBrokenOnesKeepTheOld) {
  start();
  if (HasFatalFailure()) return;
  // The flag is the answer load() must give. Readable XML without beams counts as a successful
  // load and empties the library; text that cannot be parsed is a failure and changes nothing.
  struct Case {
    const char* label;
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {"no beams", "<beam_library><other name=\"x\"/></beam_library>", true},
      {"no library", "<something><beam name=\"x\"/></something>", true},
      {"broken", "<beam_library><beam name=\"x\"", false},
      {"too deep", std::string(300, '<').insert(0, "<beam_library>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The library starts with one known beam, so an emptied library can be told from one that kept
    // its old content.
    write_library(library_of(beam("kept")));
    BeamFXLibrary library;
    ASSERT_NE(library.find_descriptor("kept"), nullptr);
    write_library(c.text);
    // Drops the lines logged so far, so the count below covers only the load() that follows.
    logger.take();
    EXPECT_EQ(library.load(), c.loads);
    if (c.loads) {
      EXPECT_TRUE(library.get_entries().empty());
      // An empty library must also be a valid empty range for loops over begin() and end().
      EXPECT_EQ(library.begin(), library.end());
    } else {
      EXPECT_NE(library.find_descriptor("kept"), nullptr);
      std::vector<RecordingLogger::Call> lines;
      for (const auto& call : logger.take()) {
        if (call.message == "cannot load scripts/general/beam_library.xml") lines.push_back(call);
      }
      // A refused file is reported exactly once, at the severe level.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, Logger::ERROR_SEVERE);
    }
  }
}

TEST_F(BeamLibraryTest, CountsFromTheFileAreClamped) {
  start();
  if (HasFatalFailure()) return;
  // The numbers lie far outside the usable range: below zero, too large for a signed 32-bit
  // integer, fractional, or not numbers at all.
  write_library(library_of(beam("wide", "step_count=\"4000000000\" beam_count=\"-3\"") +
                           beam("long", "step_count=\"99999999\" beam_count=\"1.9\"") +
                           beam("junk", "step_count=\"many\" duration=\"nan\" color=\"#12\"")));
  BeamFXLibrary library;
  const BeamDescriptor* wide = library.find_descriptor("wide");
  const BeamDescriptor* longest = library.find_descriptor("long");
  const BeamDescriptor* junk = library.find_descriptor("junk");
  ASSERT_TRUE(wide && longest && junk);
  // A negative count ends at the upper limit of 8, not at one beam.
  EXPECT_EQ(wide->beam_count, 8u);
  // The step limit depends on the beam count. With four vertices per beam and step, 65536 / (8 *
  // 4) leaves 2048 steps for this beam.
  EXPECT_EQ(wide->vertex_count(), 65536u);
  // 1.9 is cut to 1, and a single beam may then use 65536 / 4 = 16384 steps.
  EXPECT_EQ(longest->beam_count, 1u);
  EXPECT_EQ(longest->step_count, 16384u);
  BeamDescriptor defaults;
  // Values that cannot be read fall back to the field's default while the beam itself is kept.
  // That includes "nan", which common float parsers accept, and a colour with too few digits.
  EXPECT_EQ(junk->step_count, defaults.step_count);
  EXPECT_EQ(junk->duration, defaults.duration);
  EXPECT_EQ(junk->color.x, defaults.color.x);
}

TEST_F(BeamLibraryTest, AZipSourceOfTheScriptManagerWinsOverTheDisk) {
  start();
  if (HasFatalFailure()) return;
  write_library(library_of(beam("disk")));
  const std::string zip = work.file("scripts.zip");
  // The archive holds the same path as the disk but another beam, so the name that is found tells
  // which source was read.
  ASSERT_TRUE(zip_files::write(zip, {{BeamFXLibrary::kPath, library_of(beam("zipped"))}}));
  {
    // The library is never handed the manager; it finds the living one itself. The block ends this
    // manager before the second one is made.
    ScriptManager scripts;
    auto source = std::make_unique<ZipArchive>(zip, 0);
    ASSERT_TRUE(source->is_open());
    ASSERT_TRUE(scripts.add_script_source(source.get()));
    // The manager keeps the source from here on. Releasing only after the check means a refused
    // archive is still freed by the unique_ptr.
    source.release();
    BeamFXLibrary library;
    EXPECT_NE(library.find_descriptor("zipped"), nullptr);
    EXPECT_EQ(library.find_descriptor("disk"), nullptr);
  }
  // A broken archive copy is refused, not replaced by the disk's.
  ASSERT_TRUE(zip_files::write(work.file("broken.zip"), {{BeamFXLibrary::kPath, "<beam_lib"}}));
  ScriptManager scripts;
  auto broken = std::make_unique<ZipArchive>(work.file("broken.zip"), 0);
  ASSERT_TRUE(scripts.add_script_source(broken.get()));
  broken.release();
  logger.take();
  BeamFXLibrary library;
  // The disk still holds a readable library with "disk" in it, so an empty result shows that there
  // was no fallback.
  EXPECT_TRUE(library.get_entries().empty());
  EXPECT_EQ(logged("cannot load scripts/general/beam_library.xml").size(), 1u);
}

TEST_F(BeamLibraryTest, AnUnwritableFileMakesSaveAnswerFalse) {
  start();
  if (HasFatalFailure()) return;
  BeamFXLibrary library;
  library.add_descriptor(rich("ray"));
  // Folders where the files belong: no write can replace them.
  for (const std::string& path : {work.file(BeamFXLibrary::kPath), work.file("beam_library.xml")}) {
    // Clears a file that an earlier save may have left at this path, since a folder cannot be
    // created over it; when nothing is there, remove() just returns false.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    // Only one of the two targets is blocked in each round, so either failure alone must make
    // save() answer false.
    EXPECT_FALSE(library.save());
    // Takes the empty folder away again, so the next round and the final save find the path free.
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(library.save());
}

TEST_F(BeamLibraryTest, BeamsAreMadeByNameWithTheEntrysMaterial) {
  start();
  if (HasFatalFailure()) return;
  RecordingBeamRenderer* recording = record_beams();
  auto owned = std::make_unique<BeamFXLibrary>();
  // The plain pointer stays in use after ownership moves to the manager further down; it is valid
  // as long as the manager keeps the library.
  BeamFXLibrary* library = owned.get();
  BeamDescriptor wide = rich("wide");
  wide.beam_count = 3;
  library->add_descriptor(wide);
  logger.take();
  // An unknown name gives an empty effect and one warning, not a default beam; the fallback
  // belongs to test_beam().
  EXPECT_FALSE(library->create_effect("none", nullptr, -1));
  std::vector<RecordingLogger::Call> lines;
  for (const auto& call : logger.take()) {
    if (call.message == " Beam FX Descriptor not found: none") lines.push_back(call);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].module, "FXSystem");
  EXPECT_EQ(lines[0].level, Logger::WARNING);
  Effect::CSPEffect made = library->create_effect("wide", nullptr, 7);
  auto* beam = dynamic_cast<BeamFX*>(made.get());
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->get_id(), 7);
  EXPECT_EQ(beam->get_descriptor().beam_count, 3u);
  // A beam fresh from create_effect() shares the entry's material; only starting it gives it one
  // of its own.
  EXPECT_EQ(beam->get_material(), library->find_entry("wide")->material.get());
  // An edited descriptor reaches the entry's material.
  library->find_descriptor("wide")->random_factor = 0.9f;
  // Editing the descriptor alone does not touch the material, so this call must follow each edit.
  // A name that is not in the library is ignored.
  library->update_material("wide");
  library->update_material("none");
  // The shader turns the parameter name into a handle, and the material gives its own value for
  // that handle.
  auto* random = MaterialParameter::as_kind0(library->find_entry("wide")->material->get_parameter(
      library->find_entry("wide")->material->get_shader()->find_material_parameter(
          "RandomFactor")));
  ASSERT_NE(random, nullptr);
  EXPECT_FLOAT_EQ(random->get_value(), 0.9f);

  // Filed in the manager's slot, the library's beams reach test_beam; other
  // names get the default beam.
  fx->set_library(Effect::FXManager::kBeamLibrary, std::move(owned));
  source = point_at({0, 0, 0});
  target = point_at({3, 0, 0});
  const int32_t named = fx->test_beam("wide", Effect::CSPReferencePoint(source.get()),
                                      Effect::CSPReferencePoint(target.get()));
  ASSERT_GE(named, 0);
  auto* started = dynamic_cast<BeamFX*>(fx->get_effect(named));
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->get_descriptor().beam_count, 3u);
  // Three beams of 33 steps with four vertices each make 396 vertices.
  EXPECT_EQ(started->get_vertices().size(), 3u * 4u * 33u);
  // The start gives the beam a material of its own.
  EXPECT_NE(started->get_material(), library->find_entry("wide")->material.get());
  const int32_t fallback = fx->test_beam("unknown", Effect::CSPReferencePoint(source.get()),
                                         Effect::CSPReferencePoint(target.get()));
  ASSERT_GE(fallback, 0);
  auto* plain_beam = dynamic_cast<BeamFX*>(fx->get_effect(fallback));
  ASSERT_NE(plain_beam, nullptr);
  // The default beam is recognised by its 128 steps, where "wide" has 33.
  EXPECT_EQ(plain_beam->get_descriptor().step_count, 128u);
  // The renderer saw the two started beams in the order of their start; the one made directly by
  // create_effect() was never started and is missing from the list.
  EXPECT_EQ(recording->attached, (std::vector<BeamFX*>{started, plain_beam}));
}

}  // namespace
}  // namespace beam_test
