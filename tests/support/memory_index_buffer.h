/*
 * Holds index data in a byte vector sized by init. lock points straight into that vector, so
 * writes take effect at once and unlock has nothing to do.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/resources/index_buffer.h"

// An index buffer in main memory, for back ends without graphics.
class MemoryIndexBuffer : public IndexBuffer {
 public:
  IndexBufferDesc get_descriptor() const override { return desc; }
  void* lock(uint32_t offset, uint32_t size, uint32_t) override {
    // The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFFF with size 2 gives
    // 4294967297 and is refused, where 32 bits would give 1.
    if (uint64_t{offset} + size > bytes.size()) return nullptr;
    return bytes.data() + offset;
  }
  void unlock() override {}
  bool init(const IndexBufferDesc& d, const void* data) override {
    if (d.get_byte_size() == 0) return false;
    desc = d;
    bytes.assign(d.get_byte_size(), 0);
    if (data) std::memcpy(bytes.data(), data, bytes.size());
    return true;
  }
  std::unique_ptr<uint8_t[]> read_back(uint32_t& size) override {
    size = static_cast<uint32_t>(bytes.size());
    auto out = std::make_unique<uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(out.get(), bytes.data(), bytes.size());
    return out;
  }
  bool is_valid() const override { return !bytes.empty(); }

  IndexBufferDesc desc;
  std::vector<uint8_t> bytes;
};
