#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A buffered stdio stream on one file, with a sticky error state: once a
// transfer moves fewer bytes than asked (or a flush or seek fails), the state
// stays ERROR until the file is closed. Integers are little-endian.
class FileManager {
 public:
  enum Mode { READ = 0, UPDATE = 1 };
  enum OpenResult { OPENED = 0, ALREADY_OPEN = 1, OPEN_FAILED = 2, CREATE_FAILED = 4 };
  enum State { OK = 0, ERROR = 3 };

  FileManager() = default;
  ~FileManager();
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // READ reads an existing file; UPDATE reads and writes at any position
  // and never truncates. A missing file is first created empty, in either
  // mode.
  int open(const std::string& path, Mode mode);
  // Clears the error state.
  void close();

  bool is_open() const { return file != nullptr; }
  Mode get_mode() const { return mode; }
  int get_state() const { return state; }

  void seek(uint64_t offset);
  void seek_end();
  uint64_t tell();
  // The file's length, pending writes included; the position is kept.
  uint64_t size();
  // Hands buffered writes to the system, so a full disk shows in the state.
  // False when this flush failed.
  bool flush();

  uint8_t read_byte();
  // Nothing for count 0.
  void read_bytes(void* out, size_t count);
  uint16_t read_u16();
  uint32_t read_u32();
  // One length byte, then that many bytes.
  std::string read_string();

  void write_byte(uint8_t value);
  void write_bytes(const void* bytes, size_t count);
  void write_u16(uint16_t value);
  void write_u32(uint32_t value);
  // One length byte (the text cut to 255 bytes), then the bytes.
  void write_string(const std::string& text);

  // Cuts the file at `path` to `length` bytes, through the operating system
  // rather than the stream.
  void truncate(const std::string& path, uint64_t length);

 private:
  void fail() { state = ERROR; }
  // Sets the error state when the stream is already in error.
  bool usable();

  FILE* file = nullptr;
  Mode mode = READ;
  int state = OK;
};
