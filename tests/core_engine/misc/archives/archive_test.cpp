/*
 * Exercises the zip and directory archives on real files in a temporary directory. Zip fixtures
 * come from outside tools, python3 and zip, so reading is tested on archives this code did not
 * write, and unzip checks one that it did. Entries added to a zip are looked at after reopen(),
 * while a directory archive shows its changes at once. The tests also fix how failure is reported:
 * by false, null or zero, with some cases checking the log too.
 */
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A null buffer becomes "<null>", so a failed read cannot pass for an entry that exists but is
// empty, which gives "". The size is passed on, so zero bytes in the data do not cut the text
// short.
std::string text_of(const std::unique_ptr<DynamicBuffer>& b) {
  return b ? std::string(reinterpret_cast<const char*>(b->data), b->size) : "<null>";
}

// Keeps spaces and shell characters in a path from being split or expanded. The text must not
// contain a single quote, since that would end the quoting.
std::string shell_quote(const std::string& s) {
  return "'" + s + "'";
}

// Writes a zip with python's zipfile: pairs of entry name and contents.
void python_zip(const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string script =
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, data] : entries) {
    // Contents travel as hex digits, so quotes, newlines and zero bytes cannot break the Python
    // literal: "x" is 0x78 and is written as 78. The entry name is pasted in as it is and must
    // need no escaping.
    script += "z.writestr(" + std::string("'") + name + "', bytes.fromhex('";
    static const char hex[] = "0123456789abcdef";
    // The loop variable has to be unsigned: a signed byte above 127 would shift to a negative
    // number and index outside the table.
    for (unsigned char c : data) script += {hex[c >> 4], hex[c & 15]};
    script += "'))\n";
  }
  script += "z.close()\n";
  const std::string script_path = path + ".py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 reads it.
  std::ofstream(script_path) << script;
  ASSERT_EQ(std::system(("python3 " + shell_quote(script_path) + " " + shell_quote(path)).c_str()),
            0);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// GoogleTest builds a new fixture object for each test, so log calls recorded in one test are not
// counted in the next.
class ArchiveTest : public testing::Test {
 protected:
  RecordingLogger logger;
  TempDir dir;
};
}  // namespace

TEST_F(ArchiveTest, ZipNamesIgnoreCase) {
  const std::string path = dir.file("scripts.opk");
  const std::string main_lua = "print('hello')\n" + std::string(5000, '-');
  python_zip(path, {{"Scripts/Main.LUA", main_lua}, {"empty.txt", ""}, {"Other.txt", "x"}});

  ZipArchive zip(path, 0);
  ASSERT_TRUE(zip.is_open());
  EXPECT_STREQ(zip.get_path(), path.c_str());
  EXPECT_EQ(zip.get_file_count(), 3);
  for (const char* name : {"Scripts/Main.LUA", "scripts/main.lua", "SCRIPTS/MAIN.LUA"}) {
    EXPECT_TRUE(zip.exists(name)) << name;
    EXPECT_EQ(text_of(zip.read_file(name)), main_lua) << name;
  }
  EXPECT_FALSE(zip.exists("scripts/main.lu"));
  EXPECT_EQ(zip.read_file("missing"), nullptr);
  EXPECT_EQ(text_of(zip.read_file("EMPTY.TXT")), "");
  EXPECT_GT(zip.get_file_time("scripts/main.lua"), 0);
  EXPECT_EQ(zip.get_file_time("missing"), 0);

  // The zip listing appends: "kept" stays in front and the stored names follow with their own
  // case. DirectoryArchive replaces the list instead.
  std::vector<std::string> names = {"kept"};
  zip.list_files(names);
  EXPECT_EQ(names,
            (std::vector<std::string>{"kept", "Scripts/Main.LUA", "empty.txt", "Other.txt"}));

  // Replacing and deleting find the entry whatever the case.
  EXPECT_TRUE(zip.replace_file("scripts/main.lua", "new", 3));
  // The deletion counts at once: the second attempt finds nothing, although the archive has not
  // been reopened yet.
  EXPECT_TRUE(zip.delete_file("other.TXT"));
  EXPECT_FALSE(zip.delete_file("other.txt"));
  // Adding refuses a name that is taken, compared without case. After reopening, three entries
  // less the deleted one leave two.
  EXPECT_FALSE(zip.add_file("SCRIPTS/main.lua", "dup", 3));
  zip.reopen();
  ASSERT_TRUE(zip.is_open());
  EXPECT_EQ(zip.get_file_count(), 2);
  EXPECT_EQ(text_of(zip.read_file("Scripts/Main.LUA")), "new");
  EXPECT_FALSE(zip.exists("Other.txt"));
  EXPECT_TRUE(logger.calls.empty());
}

TEST_F(ArchiveTest, ZipAddReopenAndIndexGrowth) {
  const std::string path = dir.file("cache.opk");
  {
    // With 1 a missing file starts as a new, empty archive; with 0 it fails to open.
    ZipArchive zip(path, 1);
    ASSERT_TRUE(zip.is_open());
    EXPECT_EQ(zip.get_file_count(), 0);
    EXPECT_TRUE(zip.add_file("shader.bin", "abc", 3));
    EXPECT_FALSE(zip.exists("shader.bin"));  // visible after reopen
    // Refused although exists() does not see the name yet: names waiting to be stored already
    // count as taken.
    EXPECT_FALSE(zip.add_file("shader.bin", "abc", 3));
    EXPECT_FALSE(zip.add_file("SHADER.bin", "abc", 3));
    DynamicBuffer buffer;
    buffer.append_bytes("buffered", 8);
    EXPECT_TRUE(zip.add_file("from_buffer", buffer));
    // Replacing a name that is not there adds it.
    EXPECT_TRUE(zip.replace_file("new_by_replace", buffer));
    std::vector<std::string> names;
    zip.list_files(names);
    EXPECT_TRUE(names.empty());  // nothing stored yet
    zip.reopen();
    EXPECT_TRUE(zip.exists("shader.bin"));
    EXPECT_EQ(text_of(zip.read_file("Shader.Bin")), "abc");
    EXPECT_EQ(text_of(zip.read_file("new_by_replace")), "buffered");

    // Three entries are stored already, so 48 more make 51, the first count above two per bucket
    // for the initial 25 buckets, which doubles them to 50. The next 50 entries make 101, just
    // above 2 * 50, and give 100.
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(zip.add_file("file" + std::to_string(i), "x", 1));
    zip.reopen();
    EXPECT_EQ(zip.get_file_count(), 51);
    EXPECT_EQ(zip.get_index().bucket_count(), 50u);
    for (int i = 48; i < 98; ++i) ASSERT_TRUE(zip.add_file("file" + std::to_string(i), "x", 1));
    zip.reopen();
    EXPECT_EQ(zip.get_file_count(), 101);
    EXPECT_EQ(zip.get_index().bucket_count(), 100u);
  }
  // The archive object has left its scope, so unzip tests the finished file.
  ASSERT_EQ(std::system(("unzip -tq " + shell_quote(path) + " > /dev/null").c_str()), 0);
  EXPECT_TRUE(logger.calls.empty());
}

// Checks the growth rule at its edge without an archive: 50 names stay in 25 buckets and the 51st
// doubles them. Clearing drops the names but keeps the grown table.
TEST_F(ArchiveTest, ZipNameIndexBuckets) {
  ZipNameIndex index;
  EXPECT_EQ(index.bucket_count(), 25u);
  for (int i = 0; i < 50; ++i) index.set("n" + std::to_string(i), i);
  EXPECT_EQ(index.bucket_count(), 25u);
  index.set("n50", 50);
  EXPECT_EQ(index.bucket_count(), 50u);
  index.set("N50", 7);  // same name: replaced, not added
  EXPECT_EQ(index.size(), 51u);
  EXPECT_EQ(index.find("n50"), 7);
  for (int i = 0; i < 51; ++i) ASSERT_EQ(index.find("N" + std::to_string(i)), i == 50 ? 7 : i);
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.bucket_count(), 50u);
  // Absence is -1 because 0 is a valid value, held by "n0" before the clear.
  EXPECT_EQ(index.find("n1"), -1);
  // Bytes above 127 hash as signed bytes.
  EXPECT_EQ(ZipNameIndex::hash("a"), uint64_t('A'));
  EXPECT_EQ(ZipNameIndex::hash("\xff"), uint64_t(-1));
  // The hash so far is multiplied by 33 and the next byte added, with letters taken as capitals:
  // 65 * 33 + 66 = 2211. The capitals are what let lookups ignore case.
  EXPECT_EQ(ZipNameIndex::hash("ab"), uint64_t('A') * 33 + 'B');
}

TEST_F(ArchiveTest, ZipPasswords) {
  const std::string plain = dir.file("secret.txt"), path = dir.file("locked.zip");
  std::ofstream(plain) << "the secret text";
  // Running zip inside the directory stores the entry as plain secret.txt, without the temporary
  // path.
  ASSERT_EQ(std::system(("cd " + shell_quote(dir.path().string()) +
                         " && zip -q -P secret locked.zip secret.txt")
                            .c_str()),
            0);

  EXPECT_EQ(text_of(ZipArchive(path, 0, "secret").read_file("secret.txt")), "the secret text");
  EXPECT_EQ(ZipArchive(path, 0).read_file("secret.txt"), nullptr);
  // Entry names ignore case but passwords do not, so "Secret" fails like the others.
  for (const char* wrong : {"wrong", "", "secret2", "Secret"}) {
    EXPECT_EQ(ZipArchive(path, 0, wrong).read_file("secret.txt"), nullptr) << wrong;
  }
}

TEST_F(ArchiveTest, ZipOpenFailuresAndReadLimit) {
  ZipArchive missing(dir.file("missing.zip"), 0);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.get_path(), nullptr);
  EXPECT_FALSE(missing.exists("x"));
  EXPECT_EQ(missing.read_file("x"), nullptr);
  EXPECT_FALSE(missing.add_file("x", "1", 1));
  EXPECT_FALSE(missing.replace_file("x", "1", 1));
  EXPECT_FALSE(missing.delete_file("x"));
  EXPECT_EQ(missing.get_file_count(), 0);
  missing.reopen();
  // One message covers the failed open and all the calls after it: using or reopening an archive
  // that did not open adds nothing to the log.
  ASSERT_EQ(logger.calls.size(), 1u);
  EXPECT_EQ(logger.calls[0].level, Logger::INFO);
  EXPECT_EQ(logger.calls[0].module, "ZipArchive");
  EXPECT_EQ(logger.calls[0].source, "core_engine/misc/archive");
  EXPECT_NE(logger.calls[0].message.find("No such file"), std::string::npos);

  std::ofstream(dir.file("not.zip")) << "this is not a zip archive at all";
  EXPECT_FALSE(ZipArchive(dir.file("not.zip"), 0).is_open());

  const std::string path = dir.file("big.zip");
  python_zip(path, {{"big.bin", std::string(300000, 'b')}, {"small.bin", "s"}});
  ZipArchive zip(path, 0);
  // The limit applies to the unpacked size: 300000 equal bytes deflate to far less than 100000,
  // yet the read is refused. It is inclusive, so a limit of exactly 300000 lets the entry through.
  zip.set_max_read_size(100000);
  logger.calls.clear();
  EXPECT_EQ(zip.read_file("big.bin"), nullptr);
  ASSERT_EQ(logger.calls.size(), 1u);
  EXPECT_EQ(logger.calls[0].module, "ZipArchive");
  EXPECT_EQ(text_of(zip.read_file("small.bin")), "s");
  zip.set_max_read_size(300000);
  EXPECT_EQ(zip.read_file("big.bin")->size, 300000u);
}

TEST_F(ArchiveTest, ZipFromMemoryIsReadOnly) {
  const std::string path = dir.file("m.zip");
  python_zip(path, {{"A.txt", "alpha"}});
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto zip = ZipArchive::from_memory(bytes.data(), bytes.size());
  bytes.assign(bytes.size(), 0);  // the archive keeps its own copy
  ASSERT_TRUE(zip->is_open());
  EXPECT_EQ(text_of(zip->read_file("a.txt")), "alpha");
  EXPECT_FALSE(zip->add_file("b.txt", "b", 1));
  EXPECT_FALSE(zip->delete_file("a.txt"));
  // Reopening has no file to go back to, so the entries must survive it from the kept copy.
  zip->reopen();
  EXPECT_TRUE(zip->exists("A.TXT"));
  EXPECT_FALSE(ZipArchive::from_memory("garbage", 7)->is_open());
  EXPECT_EQ(ZipArchive::from_memory(nullptr, 0)->get_file_count(), 0);  // libzip: empty archive
}

TEST_F(ArchiveTest, DirectoryArchive) {
  const std::string root = dir.file("data");
  DirectoryArchive closed(root, 0);
  EXPECT_FALSE(closed.is_open());
  EXPECT_STREQ(closed.get_path(), "");
  EXPECT_FALSE(closed.add_file("a.txt", "1", 1));
  EXPECT_EQ(closed.get_file_count(), 0);

  DirectoryArchive folder(root, 1);
  ASSERT_TRUE(folder.is_open());
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(folder.get_path(), root);
  closed.open(root, 0);
  EXPECT_TRUE(closed.is_open());

  EXPECT_TRUE(folder.add_file("a.txt", "alpha", 5));
  // The subdirectory is made by hand because writing does not create parents, as the nosuchdir
  // case below shows.
  fs::create_directories(root + "/sub");
  DynamicBuffer b;
  b.append_bytes("beta", 4);
  EXPECT_TRUE(folder.replace_file("sub/b.txt", b));
  EXPECT_TRUE(folder.add_file("empty", "", 0));
  EXPECT_FALSE(folder.add_file("nosuchdir/c.txt", "c", 1));

  EXPECT_TRUE(folder.exists("sub/b.txt"));
  EXPECT_FALSE(folder.exists("sub"));
  EXPECT_EQ(text_of(folder.read_file("a.txt")), "alpha");
  EXPECT_EQ(text_of(folder.read_file("sub/b.txt")), "beta");
  EXPECT_EQ(text_of(folder.read_file("empty")), "");
  EXPECT_EQ(folder.read_file("sub"), nullptr);
  EXPECT_EQ(folder.read_file("missing"), nullptr);
  EXPECT_EQ(folder.get_file_count(), 3);
  std::vector<std::string> names = {"stale"};
  folder.list_files(names);
  // Sorted because directory order is not fixed. Names are relative to the root, and directories
  // are neither listed nor counted.
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"a.txt", "empty", "sub/b.txt"}));

  struct utimbuf times = {1000000000, 1000000000};
  utime((root + "/a.txt").c_str(), &times);
  EXPECT_EQ(folder.get_file_time("a.txt"), 1000000000);
  EXPECT_EQ(folder.get_file_time("missing"), 0);

  EXPECT_TRUE(folder.delete_file("a.txt"));
  EXPECT_FALSE(folder.delete_file("a.txt"));

  folder.set_max_read_size(3);
  EXPECT_EQ(folder.read_file("sub/b.txt"), nullptr);

  // A write that cannot complete is a failure.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", root + "/full");
    EXPECT_FALSE(folder.add_file("full", "data", 4));
  }
}

TEST_F(ArchiveTest, DirectoryArchiveRefusesEscapingNames) {
  const std::string root = dir.file("root");
  DirectoryArchive folder(root, 1);
  std::ofstream(dir.file("outside.txt")) << "outside";
  fs::create_directories(root + "/a");
  std::ofstream(root + "/a/..x") << "dots in a name are fine";

  // Covers parent steps, an absolute path, an empty name and an embedded zero byte, whose explicit
  // length 3 stops it from shrinking to "a". Even "a/..", which resolves to the root itself, is
  // refused.
  for (const std::string& name :
       std::vector<std::string>{"../x", "../outside.txt", "/etc/passwd", "a/../../b", "a/..", "..",
                                "", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DirectoryArchive::is_safe_name(name));
    EXPECT_FALSE(folder.exists(name));
    EXPECT_EQ(folder.read_file(name), nullptr);
    EXPECT_FALSE(folder.add_file(name, "x", 1));
    EXPECT_FALSE(folder.replace_file(name, "x", 1));
    EXPECT_FALSE(folder.delete_file(name));
    EXPECT_EQ(folder.get_file_time(name), 0);
  }
  // The outside file really exists, so the failures above come from refusing the name, and a
  // delete that got through would show here.
  EXPECT_TRUE(fs::exists(dir.file("outside.txt")));
  EXPECT_FALSE(fs::exists(dir.file("x")));
  EXPECT_TRUE(DirectoryArchive::is_safe_name("a/..x"));
  EXPECT_TRUE(DirectoryArchive::is_safe_name("a/./b"));
  EXPECT_EQ(text_of(folder.read_file("a/..x")), "dots in a name are fine");
}
