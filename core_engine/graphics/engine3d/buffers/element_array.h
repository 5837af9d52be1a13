#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/misc/basic_types/managed_object.h"

// A counted block of `count` elements of `element_size` bytes each, left
// uninitialised for the caller to fill.
class ElementArray : public IManagedObject {
 public:
  ElementArray(uint32_t element_size, uint32_t count);
  ElementArray(const ElementArray&) = delete;
  ElementArray& operator=(const ElementArray&) = delete;

  uint32_t get_element_size() const { return element_size; }
  uint32_t get_count() const { return count; }
  uint64_t get_byte_size() const { return uint64_t{element_size} * count; }
  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }

 private:
  uint32_t element_size;
  uint32_t count;
  std::unique_ptr<uint8_t[]> bytes;
};
