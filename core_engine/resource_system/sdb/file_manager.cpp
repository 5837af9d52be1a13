/*
 * Wraps one stdio stream so that a caller can run a series of seeks, reads and writes and test the
 * state once at the end. The stream operations first pass through usable(), which records an error
 * and makes the call do nothing when no stream is open or its error flag is set. The integer and
 * string helpers all go through read_bytes and write_bytes, where a short transfer sets the state.
 * A successful open() or a close() brings the state back to OK.
 */
#include "core_engine/resource_system/sdb/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core_engine/platform/file_system.h"

namespace {
// Indexed by FileManager::Mode.
const char* const kStreamModes[] = {"rb", "r+b"};
}  // namespace

FileManager::~FileManager() {
  close();
}

int FileManager::open(const std::string& path, Mode new_mode) {
  // The stream already open stays untouched, even when the path differs.
  if (file) return ALREADY_OPEN;
  if (!file_exists(path)) {
    // Appending creates the file without cutting one that appeared meanwhile.
    FILE* created = std::fopen(path.c_str(), "ab");
    if (!created) return CREATE_FAILED;
    std::fclose(created);
  }
  // Neither mode string creates a file, which is why a missing one is created above.
  file = std::fopen(path.c_str(), kStreamModes[new_mode]);
  if (!file) return OPEN_FAILED;
  mode = new_mode;
  state = OK;
  return OPENED;
}

void FileManager::close() {
  state = OK;
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
}

bool FileManager::usable() {
  // Tests the stream's own flag, not state: a read past the end leaves the flag clear, so later
  // calls still run while state stays ERROR.
  if (!file || std::ferror(file)) {
    fail();
    return false;
  }
  return true;
}

void FileManager::seek(uint64_t offset) {
  if (!usable()) return;
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    fail();
  }
}

void FileManager::seek_end() {
  if (!usable()) return;
  if (fseeko(file, 0, SEEK_END) != 0) fail();
}

uint64_t FileManager::tell() {
  if (!usable()) return 0;
  off_t here = ftello(file);
  if (here < 0) {
    fail();
    return 0;
  }
  return static_cast<uint64_t>(here);
}

uint64_t FileManager::size() {
  if (!usable()) return 0;
  // Written bytes may still sit in the stream's buffer.
  if (mode == UPDATE && std::fflush(file) != 0) {
    fail();
    return 0;
  }
  struct stat st;
  if (fstat(fileno(file), &st) != 0) {
    fail();
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

bool FileManager::flush() {
  if (!usable()) return false;
  if (std::fflush(file) == 0) return true;
  fail();
  return false;
}

void FileManager::read_bytes(void* out, size_t count) {
  if (count == 0) return;
  if (!usable()) return;
  if (std::fread(out, 1, count, file) != count) fail();
}

uint8_t FileManager::read_byte() {
  uint8_t b[1] = {0};
  read_bytes(b, 1);
  return b[0];
}

uint16_t FileManager::read_u16() {
  uint8_t b[2] = {0, 0};
  read_bytes(b, 2);
  // The bytes 0x34 0x12 give 0x1234.
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t FileManager::read_u32() {
  uint8_t b[4] = {0, 0, 0, 0};
  read_bytes(b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string FileManager::read_string() {
  const size_t length = read_byte();
  std::string text(length, '\0');
  read_bytes(text.data(), length);
  // A partly filled text is not handed out, nor is one read after an earlier error.
  if (state != OK) text.clear();
  return text;
}

void FileManager::write_bytes(const void* bytes, size_t count) {
  if (count == 0) return;
  if (!usable()) return;
  if (std::fwrite(bytes, 1, count, file) != count) fail();
}

void FileManager::write_byte(uint8_t value) {
  write_bytes(&value, 1);
}

void FileManager::write_u16(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  write_bytes(b, 2);
}

void FileManager::write_u32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  write_bytes(b, 4);
}

void FileManager::write_string(const std::string& text) {
  // The byte count must equal the length byte, or the next read would start inside the text: 300
  // bytes are stored as 255 and the first 255 bytes.
  const size_t length = text.size() < 255 ? text.size() : 255;
  write_byte(static_cast<uint8_t>(length));
  write_bytes(text.data(), length);
}

void FileManager::truncate(const std::string& path, uint64_t length) {
  // Works on its own descriptor and leaves the stream's buffer alone, so a caller must close the
  // stream first or buffered bytes could land after the cut.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    fail();
    return;
  }
  if (length > static_cast<uint64_t>(INT64_MAX) || ftruncate(fd, static_cast<off_t>(length)) != 0) {
    fail();
  }
  ::close(fd);
}
