/*
 * Packs Lua scripts into zip archives and checks that the result depends only on names and
 * contents. The first test compares whole archives byte for byte, the second opens one with libzip
 * and then scans its raw headers, and the third feeds in names that must be refused. Each test
 * works in its own temporary folder, and the helpers list the scripts and return an archive's
 * bytes for comparison.
 */
#include "tools/internal/scripts_archive/scripts_archive_writer.h"

#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Without ORV_SOURCE_DIR the path is relative, so the test must then be run from the source root.
fs::path scripts_folder() {
  const char* source = std::getenv("ORV_SOURCE_DIR");
  return fs::path(source ? source : ".") / "games/orvane_online/scripts";
}

// The files the build packs: all below the folder but its CMakeLists.txt.
std::vector<std::string> script_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // Generic form gives forward slashes on every platform. The name is relative to the folder, so
    // only a CMakeLists.txt at the top is left out, not one in a subfolder.
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (name != "CMakeLists.txt") names.push_back(name);
  }
  return names;
}

// A failed write is recorded without ending the test, so callers still get whatever the output
// path holds.
std::string pack(const fs::path& folder, const std::vector<std::string>& names,
                 const std::string& output) {
  std::string error;
  EXPECT_TRUE(ScriptsArchiveWriter::write(output, folder.string(), names, "scripts", error))
      << error;
  return read_whole_file(output);
}

TEST(ScriptsArchiveWriter, SameFilesGiveTheSameBytesHoweverTouched) {
  TempDir temp;
  const fs::path copy = temp.path() / "scripts";
  fs::copy(scripts_folder(), copy, fs::copy_options::recursive);
  std::vector<std::string> names = script_names(copy);
  ASSERT_GE(names.size(), 5u);

  const std::string first = pack(copy, names, temp.file("first.opk"));
  // Without this check, two empty results would count as equal further down.
  ASSERT_FALSE(first.empty());
  // What the build packed from the tree itself.
  EXPECT_EQ(first, read_whole_file(ORV_SCRIPTS_ARCHIVE));

  // Every script touched, with other permissions, and listed backwards.
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(30);
  for (const std::string& name : names) {
    // Thirty hours ahead is always another calendar day, so a leaked file time would change the
    // stored date as well as the time.
    fs::last_write_time(copy / name, later);
    fs::permissions(copy / name, fs::perms::owner_all);
  }
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(pack(copy, names, temp.file("second.opk")), first);
}

TEST(ScriptsArchiveWriter, EntriesAreSortedWithFixedTimeCompressionAndNoExtraFields) {
  TempDir temp;
  const fs::path folder = temp.path() / "in";
  fs::create_directories(folder / "b");
  for (const char* name : {"b/z.lua", "a.lua", "b/a.lua"})
    std::ofstream(folder / name) << "-- " << name << "\nreturn 1\n";
  // The names are unsorted and "a.lua" is given twice; three sorted entries must come out, each
  // under the "scripts" prefix.
  pack(folder, {"b/z.lua", "a.lua", "b/a.lua", "a.lua"}, temp.file("out.opk"));

  int error = 0;
  zip_t* archive = zip_open(temp.file("out.opk").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  const std::vector<std::string> expected = {"scripts/a.lua", "scripts/b/a.lua", "scripts/b/z.lua"};
  ASSERT_EQ(zip_get_num_entries(archive, 0), static_cast<zip_int64_t>(expected.size()));
  for (zip_uint64_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, i, 0, &stat), 0);
    EXPECT_EQ(std::string(stat.name), expected[i]);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    EXPECT_EQ(zip_file_extra_fields_count(archive, i, ZIP_FL_CENTRAL), 0);
    EXPECT_EQ(zip_file_extra_fields_count(archive, i, ZIP_FL_LOCAL), 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(archive, i, 0, &system, &attributes), 0);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    // The upper 16 bits hold the Unix mode: 0100000 marks a regular file and 0644 is its
    // permissions, whatever the file on disk has.
    EXPECT_EQ(attributes, 0100644u << 16);
  }
  zip_close(archive);

  // The DOS time and date of each local and central header, read from the
  // bytes: 1980-01-01 00:00.
  const std::string bytes = read_whole_file(temp.file("out.opk"));
  // Zip fields are little-endian; going through uint8_t keeps bytes above 127 from being
  // sign-extended.
  const auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])) |
           static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  int headers = 0;
  // The bound keeps the furthest read, the byte at offset 15, inside the data.
  for (size_t at = 0; at + 16 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") == 0) {
      EXPECT_EQ(u16(at + 10), ScriptsArchiveWriter::kEntryDosTime);
      EXPECT_EQ(u16(at + 12), ScriptsArchiveWriter::kEntryDosDate);
      ++headers;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0) {
      // A central header has one more two-byte version field than a local one, so time and date
      // sit two bytes later.
      EXPECT_EQ(u16(at + 12), ScriptsArchiveWriter::kEntryDosTime);
      EXPECT_EQ(u16(at + 14), ScriptsArchiveWriter::kEntryDosDate);
      ++headers;
    }
  }
  // Three entries with one local and one central header each; the count also shows that the scan
  // did find them.
  EXPECT_EQ(headers, 6);
}

TEST(ScriptsArchiveWriter, NamesOutsideTheFolderAndMissingFilesFail) {
  TempDir temp;
  std::ofstream(temp.file("a.lua")) << "return 1";
  // "./a.lua" points at the file just written, so it must be refused for its form, while
  // "missing.lua" is well formed and fails only because nothing is there.
  for (const char* name : {"../a.lua", "/etc/passwd", "x/../a.lua", "./a.lua", "", "missing.lua"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(
        ScriptsArchiveWriter::write(temp.file("out.opk"), temp.path().string(), {name}, "", error));
    EXPECT_FALSE(error.empty());
    // A refused write must leave no archive. All the names share this output path, so a leftover
    // would fail the later rounds too.
    EXPECT_FALSE(fs::exists(temp.file("out.opk")));
  }
}

}  // namespace
