#pragma once

#include <cstdint>

class MappedFile;

// A place inside a mapping held as file and distance from its data, so it
// survives remapping.
class MappedOffset {
 public:
  MappedOffset() = default;
  explicit MappedOffset(MappedFile* file) : file(file) {}

  bool is_empty() const { return !file && offset == 0; }
  MappedFile* get_file() const { return file; }
  int32_t get_offset() const { return offset; }
  // The address now, or null without a file or mapping.
  uint8_t* get_address() const;

  MappedOffset& operator+=(int32_t count) {
    offset += count;
    return *this;
  }
  MappedOffset& operator-=(int32_t count) {
    offset -= count;
    return *this;
  }
  MappedOffset operator+(int32_t count) const { return MappedOffset(*this) += count; }
  MappedOffset operator-(int32_t count) const { return MappedOffset(*this) -= count; }

  // Keeps the file and stores the distance when `address` lies within the
  // file's mapping (or, unmapped, at or above its data); else drops the file.
  void set(MappedFile* file, const void* address);

 private:
  MappedFile* file = nullptr;
  int32_t offset = 0;
};
