/*
 * Runs the file helpers and the directory listing on real files, folders and symbolic links inside
 * temporary directories. Each test builds a small tree with the standard library, calls the
 * helpers and compares paths or sizes. Directory order is not fixed by the system, so collected
 * paths are sorted before they are compared.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/directory_listing.h"
#include "core_engine/platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
void write(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the data is on file before the
  // next call looks at it. Existing content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}
}  // namespace

TEST(FileSystem, Queries) {
  TempDir dir;
  const std::string file = dir.file("f.bin"), sub = dir.file("sub");
  write(file, std::string(1234, 'x'));
  ASSERT_TRUE(make_directory(sub));
  // A directory that already exists counts as failure, not as success.
  EXPECT_FALSE(make_directory(sub));

  EXPECT_EQ(get_file_size(file), 1234);
  EXPECT_EQ(get_file_size(dir.file("missing")), -1);
  EXPECT_TRUE(file_exists(file));
  EXPECT_FALSE(file_exists(sub));
  EXPECT_TRUE(directory_exists(sub));
  EXPECT_FALSE(directory_exists(file));
  EXPECT_FALSE(file_exists(dir.file("missing")));

  EXPECT_TRUE(rename_file(file, dir.file("g.bin")));
  // The source has moved to g.bin by now, so a second rename finds nothing and fails.
  EXPECT_FALSE(rename_file(file, dir.file("h.bin")));
  EXPECT_TRUE(remove_file(dir.file("g.bin")));
  EXPECT_FALSE(file_exists(dir.file("g.bin")));

  write(file, "0123456789");
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(get_stream_size(f), 10);
  // Measuring the size must put the read position back: it was 3 before the call and is 3 after
  // it.
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);

  EXPECT_EQ(get_working_directory(), fs::current_path().string());
  // Held to the working directory as well, so a lookup of the binary's own folder would fail here
  // whenever the tests start from elsewhere.
  EXPECT_EQ(get_executable_directory(), fs::current_path().string());
}

TEST(FileSystem, CollectFilesFollowsLinksButEndsCycles) {
  TempDir dir;
  const std::string root = dir.file("root");
  fs::create_directories(root + "/a/b");
  fs::create_directories(root + "/.svn");
  write(root + "/top.txt", "1");
  write(root + "/a/mid.txt", "2");
  write(root + "/a/b/deep.txt", "3");
  write(root + "/.svn/skipped.txt", "4");
  fs::create_symlink(root, root + "/a/b/loop");       // back to the root
  fs::create_symlink(root + "/a", root + "/a/self");  // a folder inside itself
  fs::create_symlink(root + "/top.txt", root + "/link.txt");
  // A link to a file is listed under the link's own name, while a link whose target is missing is
  // left out.
  fs::create_symlink(root + "/nowhere", root + "/dangling");

  std::vector<std::string> flat = {"kept"};
  // Results are appended, so the entry already in the vector survives; without recursion the files
  // below "a" stay out.
  collect_files(flat, root, false);
  EXPECT_EQ(sorted(flat), sorted({"kept", root + "/top.txt", root + "/link.txt"}));

  std::vector<std::string> all;
  collect_files(all, root, true);
  // deep.txt appears once although both looping links lead back to it, and nothing from .svn is
  // listed.
  EXPECT_EQ(sorted(all), sorted({root + "/top.txt", root + "/link.txt", root + "/a/mid.txt",
                                 root + "/a/b/deep.txt"}));
  // Files of a folder come before those of its subfolders.
  EXPECT_TRUE(all[0] == root + "/top.txt" || all[0] == root + "/link.txt");

  std::vector<std::string> none = {"kept"};
  collect_files(none, dir.file("missing"), true);
  EXPECT_EQ(none, std::vector<std::string>{"kept"});
}

TEST(FileSystem, DirectoryListing) {
  TempDir dir;
  fs::create_directories(dir.file("top/inner"));
  write(dir.file("top/b.txt"), "b");
  write(dir.file("top/a.txt"), "a");
  write(dir.file("top/inner/c.txt"), "c");

  DirectoryListing listing;
  EXPECT_EQ(listing.get_path(), ".");
  listing.change_directory(dir.file("top"));
  // The listing resolves links in its path, so the expected value is made canonical too; the
  // temporary directory may itself lie behind a link.
  const std::string top = fs::canonical(dir.file("top")).string();
  EXPECT_EQ(listing.get_path(), top);
  EXPECT_EQ(listing.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(listing.directories, (std::vector<std::string>{".", "..", "inner"}));

  // A relative name is resolved against the listing's current path, not against the working
  // directory of the process.
  listing.change_directory("inner");
  EXPECT_EQ(listing.get_path(), top + "/inner");
  EXPECT_EQ(listing.files, std::vector<std::string>{"c.txt"});

  listing.change_directory("..");
  EXPECT_EQ(listing.get_path(), top);
  EXPECT_EQ(listing.get_path().find(".."), std::string::npos);

  // A missing or empty name changes nothing: both the path and the names read earlier stay.
  listing.change_directory("missing");
  listing.change_directory("");
  EXPECT_EQ(listing.get_path(), top);
  EXPECT_EQ(listing.files, (std::vector<std::string>{"a.txt", "b.txt"}));

  std::vector<std::string> out;
  listing.list_tree(top, out, true);
  EXPECT_EQ(sorted(out), sorted({top + "/a.txt", top + "/b.txt", top + "/inner/c.txt"}));
  // list_tree empties the listing's own file names but keeps its path, so names still needed must
  // be copied before the call.
  EXPECT_TRUE(listing.files.empty());
  EXPECT_EQ(listing.get_path(), top);

  out.clear();
  // Without recursion the output also holds the folders, including "." and "..", whereas the
  // recursive call gave files alone.
  listing.list_tree(top, out, false);
  EXPECT_EQ(sorted(out),
            sorted({top + "/.", top + "/..", top + "/a.txt", top + "/b.txt", top + "/inner"}));
}
