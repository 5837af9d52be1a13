/*
 * Checks FileManager, the layer that reads and writes the store's files, by comparing its calls
 * with the bytes on disk. Each test works in its own folder and looks at the file through
 * read_file() and write_file(), apart from the object under test. Besides the encoding, the tests
 * pin down the error state, which stays set until close(), and the way position, size and buffered
 * writes interact.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/resource_system/sdb/file_manager.h"
#include "tests/core_engine/resource_system/sdb/sdb_test_format.h"
#include "tests/support/temp_dir.h"

namespace {

using sdb_test::read_file;
using sdb_test::write_file;

TEST(FileManager, IntegersAreLittleEndianAndStringsCarryALengthByte) {
  TempDir dir;
  const std::string path = dir.file("values.bin");
  {
    FileManager f;
    ASSERT_EQ(f.open(path, FileManager::UPDATE), FileManager::OPENED);
    f.write_byte(0xAB);
    f.write_u16(0x1234);
    f.write_u32(0xDEADBEEF);
    f.write_string("abc");
    f.write_string(std::string(300, 'x'));
    // A write of zero bytes must add nothing and must not count as an error.
    f.write_bytes("", 0);
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(f.get_state(), FileManager::OK);
  }
  const std::string bytes = read_file(path);
  // One byte, a 16-bit and a 32-bit number, "abc" with its length byte, and 255 characters with
  // theirs: 267 bytes.
  ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 4 + 256);
  // The literal is split after \x03 because a, b and c are hex digits and would be read as part of
  // the escape.
  EXPECT_EQ(bytes.substr(0, 11), std::string("\xAB\x34\x12\xEF\xBE\xAD\xDE\x03"
                                             "abc",
                                             11));
  // A longer text keeps its first 255 bytes.
  EXPECT_EQ(static_cast<uint8_t>(bytes[11]), 255);

  FileManager f;
  ASSERT_EQ(f.open(path, FileManager::READ), FileManager::OPENED);
  // The file holds no type marks, so the reads must repeat the order of the writes.
  EXPECT_EQ(f.read_byte(), 0xAB);
  EXPECT_EQ(f.read_u16(), 0x1234);
  EXPECT_EQ(f.read_u32(), 0xDEADBEEFu);
  EXPECT_EQ(f.read_string(), "abc");
  EXPECT_EQ(f.read_string(), std::string(255, 'x'));
  EXPECT_EQ(f.get_state(), FileManager::OK);
  EXPECT_EQ(f.tell(), bytes.size());
  EXPECT_EQ(f.size(), bytes.size());
}

TEST(FileManager, OpenAnswersAndCreatesMissingFilesInEitherMode) {
  TempDir dir;
  for (FileManager::Mode mode : {FileManager::READ, FileManager::UPDATE}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.file("new" + std::to_string(mode));
    FileManager f;
    EXPECT_EQ(f.open(path, mode), FileManager::OPENED);
    EXPECT_EQ(read_file(path), "");
    // The refused second open leaves the first one in force, including its mode.
    EXPECT_EQ(f.open(path, mode), FileManager::ALREADY_OPEN);
    EXPECT_EQ(f.get_mode(), mode);
  }
  FileManager f;
  // A missing file is created, but a missing folder is not.
  EXPECT_EQ(f.open(dir.file("no/such/folder"), FileManager::READ), FileManager::CREATE_FAILED);
  EXPECT_FALSE(f.is_open());
}

TEST(FileManager, UpdateModeNeverTruncates) {
  TempDir dir;
  const std::string path = dir.file("kept");
  write_file(path, "0123456789");
  FileManager f;
  ASSERT_EQ(f.open(path, FileManager::UPDATE), FileManager::OPENED);
  // Two bytes written at offset 4 replace "45"; the bytes on both sides stay.
  f.seek(4);
  f.write_bytes("ab", 2);
  f.close();
  EXPECT_EQ(read_file(path), "0123ab6789");
}

TEST(FileManager, ShortReadSticksUntilClose) {
  TempDir dir;
  const std::string path = dir.file("short");
  write_file(path, "xy");
  FileManager f;
  ASSERT_EQ(f.open(path, FileManager::READ), FileManager::OPENED);
  // Four bytes are asked of a two-byte file.
  f.read_u32();
  EXPECT_EQ(f.get_state(), FileManager::ERROR);
  // A later transfer that works does not clear it.
  f.seek(0);
  f.read_byte();
  EXPECT_EQ(f.get_state(), FileManager::ERROR);
  f.close();
  EXPECT_EQ(f.get_state(), FileManager::OK);
  ASSERT_EQ(f.open(path, FileManager::READ), FileManager::OPENED);
  // The low byte comes first: 'x' is 0x78 and 'y' 0x79, so the value is 0x7978.
  EXPECT_EQ(f.read_u16(), 'x' | 'y' << 8);
  EXPECT_EQ(f.get_state(), FileManager::OK);
}

TEST(FileManager, FailedFlushSetsTheErrorState) {
  // Writes to /dev/full are buffered; the device refuses them on flush.
  FileManager f;
  ASSERT_EQ(f.open("/dev/full", FileManager::UPDATE), FileManager::OPENED);
  // Four bytes fit into the buffer, so the failure cannot show before the flush.
  f.write_u32(7);
  EXPECT_EQ(f.get_state(), FileManager::OK);
  EXPECT_FALSE(f.flush());
  EXPECT_EQ(f.get_state(), FileManager::ERROR);
}

TEST(FileManager, SizeCountsPendingWritesAndKeepsThePosition) {
  TempDir dir;
  const std::string path = dir.file("grow");
  FileManager f;
  ASSERT_EQ(f.open(path, FileManager::UPDATE), FileManager::OPENED);
  f.write_bytes("abcdef", 6);
  f.seek(2);
  f.seek_end();
  EXPECT_EQ(f.tell(), 6u);
  f.seek(3);
  // Asking for the size must not move the position, so the read below still starts at offset 3.
  EXPECT_EQ(f.size(), 6u);
  EXPECT_EQ(f.tell(), 3u);
  EXPECT_EQ(f.read_byte(), 'd');
}

TEST(FileManager, TruncateCutsThroughTheSystem) {
  TempDir dir;
  const std::string path = dir.file("cut");
  write_file(path, "0123456789");
  FileManager f;
  // Works on a path, with no file open in the object; a missing file is an error and is not
  // created.
  f.truncate(path, 4);
  EXPECT_EQ(f.get_state(), FileManager::OK);
  EXPECT_EQ(read_file(path), "0123");
  f.truncate(dir.file("missing"), 0);
  EXPECT_EQ(f.get_state(), FileManager::ERROR);
}

}  // namespace
