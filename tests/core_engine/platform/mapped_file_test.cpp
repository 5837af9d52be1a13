/*
 * Checks MappedFile and MappedOffset against real files in a temporary folder and against
 * anonymous memory. A known byte pattern is written to disk, mapped at several offsets and
 * compared with the source, so a wrong offset or size shows up as differing bytes. Other cases
 * cover how access mode decides whether a file may be created or grown, and how an offset resolves
 * to an address only while its file is mapped.
 */
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/platform/file_system.h"
#include "core_engine/platform/mapped_file.h"
#include "core_engine/platform/mapped_offset.h"
#include "tests/support/temp_dir.h"

namespace {
std::string numbered(size_t n) {
  std::string s(n, '\0');
  // The step of 7 makes neighbouring bytes differ, so a mapping that starts a few bytes off
  // compares unequal. The pattern repeats after 256 bytes.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

void write(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before a test maps it.
  std::ofstream(path, std::ios::binary) << bytes;
}
}  // namespace

TEST(MappedFile, MapsTheRequestedBytes) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const std::string bytes = numbered(10000);
  write(path, bytes);

  struct Case {
    int64_t offset, size, expected_size;
  };
  // A size of -1 maps from the offset to the end: 10000 - 200 = 9800. Offsets 200, 5000 and 9999
  // are not multiples of a 4096-byte page, yet get_data() must point at the exact byte asked for.
  for (const Case& c : {Case{0, 10000, 10000}, Case{200, -1, 9800}, Case{4096, 100, 100},
                        Case{5000, 3000, 3000}, Case{9999, 1, 1}}) {
    for (auto access : {MappedFile::READ_ONLY, MappedFile::READ_WRITE}) {
      MappedFile m;
      ASSERT_TRUE(m.map(path.c_str(), c.offset, c.size, access)) << c.offset;
      EXPECT_TRUE(m.is_mapped());
      EXPECT_EQ(m.get_size(), c.expected_size);
      EXPECT_EQ(std::memcmp(m.get_data(), bytes.data() + c.offset, c.expected_size), 0) << c.offset;
    }
  }

  MappedFile small;
  write(dir.file("small.bin"), numbered(1000));
  ASSERT_TRUE(small.map(dir.file("small.bin").c_str(), 200, -1));
  EXPECT_EQ(small.get_size(), 800);
  // The offset of remap() counts from the start of the file, not from the current mapping at 200,
  // so the first byte must be byte 100.
  ASSERT_TRUE(small.remap(100, 50));
  EXPECT_EQ(small.get_size(), 50);
  EXPECT_EQ(small.get_data()[0], static_cast<uint8_t>(numbered(1000)[100]));
  small.unmap();
  EXPECT_FALSE(small.is_mapped());
  EXPECT_EQ(small.get_size(), 0);
  EXPECT_EQ(small.get_data(), nullptr);
}

TEST(MappedFile, OnlyWritersCreateOrExtendFiles) {
  TempDir dir;
  const std::string missing = dir.file("missing.bin");
  MappedFile m;
  EXPECT_FALSE(m.map(missing.c_str(), 0, 100, MappedFile::READ_ONLY));
  EXPECT_FALSE(file_exists(missing));

  const std::string short_file = dir.file("short.bin");
  write(short_file, numbered(100));
  EXPECT_FALSE(m.map(short_file.c_str(), 50, 100, MappedFile::READ_ONLY));
  EXPECT_EQ(get_file_size(short_file), 100);

  // A writer grows the file and its writes reach it.
  ASSERT_TRUE(m.map(short_file.c_str(), 50, 5000, MappedFile::READ_WRITE));
  EXPECT_EQ(get_file_size(short_file), 5050);
  // The mapping starts at file offset 50, so index 4990 lands at 5040, where the stream below
  // looks for it.
  std::memcpy(m.get_data() + 4990, "written", 7);
  m.unmap();
  std::ifstream in(short_file, std::ios::binary);
  in.seekg(5040);
  char text[8] = {};
  in.read(text, 7);
  EXPECT_STREQ(text, "written");

  ASSERT_TRUE(m.map(missing.c_str(), 0, 64));
  EXPECT_EQ(get_file_size(missing), 64);

  // An empty file has nothing to map.
  write(dir.file("empty.bin"), "");
  EXPECT_FALSE(m.map(dir.file("empty.bin").c_str(), 0, -1, MappedFile::READ_ONLY));
  EXPECT_FALSE(m.is_mapped());
}

TEST(MappedFile, AnonymousMemoryAndOffsets) {
  MappedFile m;
  ASSERT_TRUE(m.map(nullptr, 0, 8192));
  m.get_data()[8191] = 42;
  EXPECT_EQ(m.get_size(), 8192);

  MappedOffset empty;
  EXPECT_TRUE(empty.is_empty());
  MappedOffset at(&m);
  EXPECT_FALSE(at.is_empty());
  at += 100;
  EXPECT_EQ((at + 8091).get_address(), m.get_data() + 8191);
  EXPECT_EQ((at - 100).get_offset(), 0);

  MappedOffset set;
  set.set(&m, m.get_data() + 8191);
  EXPECT_EQ(set.get_file(), &m);
  EXPECT_EQ(set.get_offset(), 8191);
  EXPECT_EQ(*set.get_address(), 42);
  // The range is half open: 8191 is the last accepted index, and an address outside it clears the
  // file as well.
  set.set(&m, m.get_data() + 8192);  // one past the end
  EXPECT_EQ(set.get_file(), nullptr);
  EXPECT_TRUE(set.is_empty());

  MappedFile unmapped;
  EXPECT_FALSE(unmapped.map(nullptr, 0, 0));
  MappedOffset none;
  // With nothing mapped the file is still remembered, but there is no base to add an offset to, so
  // the address stays null.
  none.set(&unmapped, reinterpret_cast<void*>(16));
  EXPECT_EQ(none.get_file(), &unmapped);
  EXPECT_EQ(none.get_address(), nullptr);
}
