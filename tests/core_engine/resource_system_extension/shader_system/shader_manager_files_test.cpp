// The shader manager's files: the shader source ("shaders.opk" as libzip
// writes it, else the working folder), the shader cache and the preload
// list.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"

namespace {

std::string text_of(const std::unique_ptr<DynamicBuffer>& bytes) {
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->size) : "<none>";
}

// An archive of other code: it hands out buffers over its own bytes, which
// the caller must not write to.
class BorrowingArchive : public Archive {
 public:
  explicit BorrowingArchive(std::string text) : bytes(std::move(text)) {}
  std::unique_ptr<DynamicBuffer> read_file(const std::string& name) override {
    if (name != kName) return nullptr;
    return std::make_unique<DynamicBuffer>(bytes.data(), bytes.size());
  }
  bool exists(const std::string& name) override { return name == kName; }
  // The three writing calls report failure and change nothing, so buffers already handed out keep
  // their contents.
  bool add_file(const std::string&, const void*, uint64_t) override { return false; }
  bool replace_file(const std::string&, const void*, uint64_t) override { return false; }
  bool delete_file(const std::string&) override { return false; }
  bool is_open() const override { return true; }
  const char* get_path() const override { return ""; }
  int64_t get_file_time(const std::string&) override { return 0; }
  int get_file_count() override { return 1; }
  void reopen() override {}
  void list_files(std::vector<std::string>& names) override { names = {kName}; }

  static constexpr const char* kName = "shaders/glsl/borrowed.gl";
  // Buffers from read_file point into this string, so it must stay unchanged and alive while one
  // of them is in use.
  std::string bytes;
};

class ShaderManagerFilesTest : public ShaderManagerFixture {
 protected:
  // The parent folders come first because ofstream does not create them. The temporary stream
  // closes at the end of its statement, so the text is on disk before the manager starts.
  void write_file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
  }
};

// The source is chosen at each start, so the test runs the manager twice in one folder, without
// and then with "shaders.opk". The file a.gl has a different text in each place, which tells which
// one was read.
TEST_F(ShaderManagerFilesTest, SourceIsTheZipWhenThereIsOneElseTheWorkingFolder) {
  write_file("shaders/glsl/a.gl", "from the folder");
  write_file("shaders/glsl/only_on_disk.gl", "disk");
  {
    ShaderManager* manager = start();
    ASSERT_NE(manager, nullptr);
    // The added zero counts: "from the folder" is 15 bytes and the read gives 16. It is appended
    // as a char because a zero inside the literal would end the string there.
    EXPECT_EQ(text_of(manager->read_shader_file("shaders/glsl/a.gl")),
              std::string("from the folder") + '\0');
    EXPECT_TRUE(manager->has_shader_file("shaders/glsl/only_on_disk.gl"));
    // The folder source refuses names that leave it.
    EXPECT_FALSE(manager->has_shader_file(path("shaders/glsl/a.gl").c_str()));
    EXPECT_FALSE(manager->read_shader_file("../outside.gl"));
    // The first manager must go before the zip is written, so that the next start chooses its
    // source anew.
    stop();
  }
  ASSERT_TRUE(zip_files::write(path("shaders.opk"), {{"shaders/glsl/a.gl", "from the zip"}}));
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(text_of(manager->read_shader_file("shaders/glsl/a.gl")),
            std::string("from the zip") + '\0');
  EXPECT_TRUE(manager->has_shader_file("shaders/glsl/a.gl"));
  // The folder is no fallback behind the zip: a file that is only on disk is neither reported nor
  // read.
  EXPECT_FALSE(manager->has_shader_file("shaders/glsl/only_on_disk.gl"));
  EXPECT_FALSE(manager->read_shader_file("shaders/glsl/only_on_disk.gl"));
  EXPECT_FALSE(manager->read_shader_file(nullptr));
  EXPECT_FALSE(manager->has_shader_file(nullptr));
}

// The valid a.gl on disk shows that an unreadable "shaders.opk" still keeps the folder from being
// used.
TEST_F(ShaderManagerFilesTest, SourceThatIsNoZipIsLoggedAndGivesNothing) {
  write_file("shaders.opk", "this is not a zip archive at all");
  write_file("shaders/glsl/a.gl", "on disk");
  // Drops what was logged so far, so that the single message counted below comes from this start.
  world.logger.take();
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(logged("ZipArchive", Logger::INFO).size(), 1u);
  // This tells that a source is set, not that it can serve a file.
  EXPECT_TRUE(manager->has_shader_source());
  EXPECT_FALSE(manager->read_shader_file("shaders/glsl/a.gl"));
  EXPECT_FALSE(manager->has_shader_file("shaders/glsl/a.gl"));
  // The old entry shows that the list is emptied even when the source has nothing to add.
  std::deque<std::string> names{"left over"};
  manager->build_preload_list(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(ShaderManagerFilesTest, ShaderFilesEndWithOneAddedZero) {
  struct Case {
    const char* what;
    size_t size;
    bool zipped;
  };
  const Case cases[] = {
      {"4096 bytes in the zip", 4096, true},     {"100 bytes in the zip", 100, true},
      {"4096 bytes in the folder", 4096, false}, {"100 bytes in the folder", 100, false},
      {"empty file in the zip", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text(c.size, 'x');
    // The letters repeat every 26 bytes (byte 25 is 'z', byte 26 is 'a' again), so a copy shifted
    // by one byte would not match.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    // A zip left by an earlier case would win over the folder. Removing a file that does not exist
    // is no error.
    std::filesystem::remove(path("shaders.opk"));
    if (c.zipped) {
      ASSERT_TRUE(zip_files::write(path("shaders.opk"), {{"shaders/glsl/s.gl", text}}));
    } else {
      write_file("shaders/glsl/s.gl", text);
    }
    ShaderManager* manager = start();
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<DynamicBuffer> bytes = manager->read_shader_file("shaders/glsl/s.gl");
    ASSERT_TRUE(bytes);
    // Stops the case here on a wrong size, because the next lines read up to data[c.size].
    ASSERT_EQ(bytes->size, c.size + 1);
    EXPECT_EQ(bytes->data[c.size], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data), c.size), text);
    EXPECT_TRUE(bytes->owns_data);
    // With the zero there are 4097 bytes, one more than 4096 can hold, and the capacity is then
    // expected to be 8192. The smaller sizes pin no capacity.
    if (c.size == 4096) {
      EXPECT_EQ(bytes->get_capacity(), 8192u);
    }
    stop();
    // Removes the folder copy before the next case. Zip cases never made the folder, which
    // remove_all accepts.
    std::filesystem::remove_all(path("shaders"));
  }
}

// Appending the zero in place would write into memory the archive owns, so the manager has to
// return a buffer of its own.
TEST_F(ShaderManagerFilesTest, BorrowedBytesOfAnotherSourceAreCopiedBeforeTheZero) {
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  auto archive = std::make_unique<BorrowingArchive>("uniform vec4 c;");
  // The text and its address are noted before the move, after which `archive` is null. The address
  // stays valid because only the pointer moves, not the archive object.
  const std::string original = archive->bytes;
  const void* borrowed = archive->bytes.data();
  manager->set_shader_source(std::move(archive));
  EXPECT_TRUE(manager->has_shader_file(BorrowingArchive::kName));
  std::unique_ptr<DynamicBuffer> bytes = manager->read_shader_file(BorrowingArchive::kName);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->owns_data);
  // A different address proves the copy; equal text alone would not.
  EXPECT_NE(static_cast<const void*>(bytes->data), borrowed);
  EXPECT_EQ(text_of(bytes), original + '\0');

  // A source given from memory.
  ASSERT_TRUE(zip_files::write(path("other.zip"), {{"shaders/glsl/m.gl", "memory"}}));
  std::ifstream in(path("other.zip"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  manager->set_shader_source(ZipArchive::from_memory(zip.data(), zip.size()));
  EXPECT_FALSE(manager->has_shader_file(BorrowingArchive::kName));
  EXPECT_EQ(text_of(manager->read_shader_file("shaders/glsl/m.gl")), std::string("memory") + '\0');
}

TEST_F(ShaderManagerFilesTest, WithoutTheCacheSettingThereIsNoCache) {
  // Here -1 stands for a setting that was never set. It has to come first, because the value set
  // for 0 stays in the shared variables.
  for (int setting : {-1, 0}) {
    SCOPED_TRACE(setting);
    if (setting >= 0) world.vars.set_int_var("vg_cache_shaders", setting);
    ShaderManager* manager = start();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->has_shader_cache());
    const DynamicBuffer data("abc", 3);
    EXPECT_FALSE(manager->write_cache_file("shaders/glsl/a.gl", data));
    EXPECT_FALSE(manager->read_cache_file("shaders/glsl/a.gl"));
    stop();
    // Refused writes must not leave an empty cache file behind either.
    EXPECT_FALSE(std::filesystem::exists(path("shader_cache.opk")));
  }
}

// Two runs share one cache file: the first writes new entries and replaces one of its own, the
// second reads them back and replaces an entry from the run before.
TEST_F(ShaderManagerFilesTest, CacheEntriesReachTheFileAndTheNextRun) {
  world.vars.set_int_var("vg_cache_shaders", 1);
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->has_shader_cache());
  std::string program(5000, '\0');
  // Since 7 is odd, each 256 bytes take every byte value once, zeros included (i = 256 gives 1792,
  // which is 0 again). Code that treats an entry as text would cut it short.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 7);
  DynamicBuffer first;
  first.append_bytes("first", 5);
  DynamicBuffer bytes;
  bytes.append_bytes(program.data(), program.size());
  EXPECT_TRUE(manager->write_cache_file("shaders/glsl/a.gl", first));
  // The same name again in the same run replaces the entry.
  EXPECT_TRUE(manager->write_cache_file("shaders/glsl/a.gl", bytes));
  EXPECT_TRUE(manager->write_cache_file("shaders/glsl/b.gl", first));
  // Closes the cache, so the file can be read while the entity still exists.
  manager->finalize();
  std::map<std::string, std::string> entries = zip_files::read(path("shader_cache.opk"));
  // Three writes under two names leave two entries, so replacing adds no duplicate.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["shaders/glsl/a.gl"], program);
  EXPECT_EQ(entries["shaders/glsl/b.gl"], "first");
  stop();

  manager = start();
  ASSERT_NE(manager, nullptr);
  std::unique_ptr<DynamicBuffer> read = manager->read_cache_file("shaders/glsl/a.gl");
  // Unlike a shader file, a cache entry comes back without an added zero, as exactly 5000 bytes.
  EXPECT_EQ(text_of(read), program);
  EXPECT_FALSE(manager->read_cache_file("shaders/glsl/missing.gl"));
  // An entry the archive holds is replaced.
  EXPECT_TRUE(manager->write_cache_file("shaders/glsl/b.gl", bytes));
  stop();
  // The cache file is read only after the stop, when the replaced entry has reached it.
  EXPECT_EQ(zip_files::read(path("shader_cache.opk"))["shaders/glsl/b.gl"], program);
}

TEST_F(ShaderManagerFilesTest, PreloadListTakesTheShaderFilesOfTheShaderFolder) {
  // Of the eight entries two qualify. "shaders/glsl/x/y.gl" loses its folder prefix and its ending
  // and becomes "x/y", keeping the subfolder. The entry a.glow.gl is left out although it ends in
  // ".gl".
  ASSERT_TRUE(zip_files::write(path("shaders.opk"), {{"shaders/glsl/a.gl", "a"},
                                                     {"shaders/glsl/x/y.gl", "y"},
                                                     {"shaders/glsl/a.gl.bak", "old"},
                                                     {"shaders/glsl/a.glow.gl", "glow"},
                                                     {"shaders/a.gl", "above"},
                                                     {"shaders/glsl/license.txt", "text"},
                                                     {"shaders/glsl/readme", "text"},
                                                     {"shaders/glsl/.gl", "no name"}}));
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  std::deque<std::string> names{"left over"};
  manager->build_preload_list(names);
  EXPECT_EQ(names, (std::deque<std::string>{"a", "x/y"}));

  // Until this call the back end makes no shaders, so preload_shader could not load one.
  use_file_shaders();
  manager->preload_shader("a");
  EXPECT_EQ(manager->get_shader_table().count("a"), 1u);
  EXPECT_EQ(recording->call_names({"register_shader"}).size(), 1u);
  // A name without its file loads nothing.
  manager->preload_shader("missing");
  EXPECT_EQ(manager->get_shader_table().size(), 1u);
}

// The same choice from real files: notes.txt has the wrong ending and other/d.gl lies outside the
// shader folder.
TEST_F(ShaderManagerFilesTest, PreloadListOfTheFolderSource) {
  write_file("shaders/glsl/b.gl", "b");
  write_file("shaders/glsl/sub/c.gl", "c");
  write_file("shaders/glsl/notes.txt", "n");
  write_file("other/d.gl", "d");
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  std::deque<std::string> names;
  manager->build_preload_list(names);
  // The order of a folder listing depends on the file system, so the names are sorted before the
  // comparison.
  std::vector<std::string> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"b", "sub/c"}));
}

}  // namespace
