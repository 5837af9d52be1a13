/*
 * Keeps vertices in a byte vector that init sizes, and answers reads, writes and locks from it.
 * update writes at a vertex the caller names, while append and begin_append write at the shared
 * `written` mark and move it on. Call init first, since the bounds checks rest on the stream
 * description it stores.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"

// A vertex buffer in main memory, for back ends without graphics.
class MemoryVertexBuffer : public VertexBuffer {
 public:
  StreamInfo get_desc() const override { return info; }
  bool init(const StreamInfo& stream, const void* data, uint32_t) override {
    if (stream.element_size == 0) return false;
    info = stream;
    bytes.assign(stream.get_byte_size(), 0);
    // An empty buffer has no storage to copy to (its data() may be null).
    if (data && !bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
    // Data given here counts as a full buffer, so a later append finds no room; without data,
    // appends start at vertex 0.
    written = data ? stream.vertex_count : 0;
    return true;
  }
  bool update(const void* data, uint32_t count, uint32_t first) override {
    // Added in 64 bits, because first 0xFFFFFFFF plus count 2 would wrap to 1 in 32 bits and pass.
    if (!data || uint64_t{first} + count > info.vertex_count) return false;
    if (count == 0 || info.element_size == 0) return true;
    std::memcpy(bytes.data() + uint64_t{first} * info.element_size, data,
                uint64_t{count} * info.element_size);
    return true;
  }
  void* lock(uint32_t offset, uint32_t size, uint32_t) override {
    // Offset and size count bytes here, not vertices as in update.
    if (uint64_t{offset} + size > bytes.size()) return nullptr;
    return bytes.data() + offset;
  }
  void unlock() override {}
  std::unique_ptr<uint8_t[]> read_back(uint32_t& size) override {
    size = static_cast<uint32_t>(bytes.size());
    auto out = std::make_unique<uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(out.get(), bytes.data(), bytes.size());
    return out;
  }
  bool append(const void* data, uint32_t count, uint32_t& first_vertex) override {
    // update checks the range and copies, and the mark moves only if it succeeds: with 10 vertices
    // and 8 written, a count of 3 fails and `written` stays 8.
    if (!update(data, count, written)) return false;
    first_vertex = written;
    written += count;
    return true;
  }
  void* begin_append(uint32_t count, uint32_t& first_vertex) override {
    if (count == 0 || info.element_size == 0 || uint64_t{written} + count > info.vertex_count) {
      return nullptr;
    }
    // The room is taken before the caller has filled it, so the next append lands behind it.
    first_vertex = written;
    written += count;
    return bytes.data() + uint64_t{first_vertex} * info.element_size;
  }
  bool is_valid() const override { return !bytes.empty(); }
  CountedPtr<VertexBuffer> clone() override {
    auto copy = CountedPtr<VertexBuffer>::adopt(new MemoryVertexBuffer());
    copy->init(info, bytes.data(), 0);
    return copy;
  }

  StreamInfo info;
  std::vector<uint8_t> bytes;
  uint32_t written = 0;
};
