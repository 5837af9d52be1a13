#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/thread_block_pool.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// A numbered, versioned unit of content. The record part holds the content of
// record-kind resources (storage type bit 0 clear); raw-kind resources keep
// theirs in the raw buffer, from its read position to its end.
//
// Two serialised forms carry a resource: the raw data form (a header, then
// the content) that the stores keep, and the packed resource record (keys
// "packed_resource__...") that travels between subsystems.
//
// A resource is not locked: it belongs to one thread at a time.
class Resource : public DynamicDataStruct {
 public:
  // Only bit 0 decides the layout; bit 1 is carried along.
  enum StorageType : int32_t { STORAGE_RECORD = 0, STORAGE_RAW = 1 };

  // First word of the raw data form ("RES1" in memory order); readers skip it.
  static constexpr uint32_t kRawHeaderWord = 0x31534552;
  // Header bytes besides the name and the description.
  static constexpr uint32_t kRawHeaderFixedBytes = 36;

  static bool is_raw_storage(int32_t storage_type) { return (storage_type & 1) != 0; }

  Resource() = default;

  // A store's thread makes resources that their entities free on another
  // thread: the block goes back to its maker instead of into a foreign arena.
  static void* operator new(size_t size) { return ThreadBlockPool::allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    ThreadBlockPool::release(block, size);
  }

  int32_t get_id() const { return id; }
  void set_id(int32_t value) { id = value; }
  uint32_t get_version() const { return version; }
  void set_version(uint32_t value) { version = value; }
  // The type name, for example "TEXTURE".
  const std::string& get_name() const { return name; }
  void set_name(const std::string& value) { name = value; }
  const std::string& get_filename() const { return filename; }
  void set_filename(const std::string& value) { filename = value; }
  const std::string& get_description() const { return description; }
  void set_description(const std::string& value) { description = value; }
  int32_t get_storage_type() const { return storage_type; }
  void set_storage_type(int32_t value) { storage_type = value; }

  DynamicBuffer& get_raw_buffer() { return raw_data; }
  const DynamicBuffer& get_raw_buffer() const { return raw_data; }
  // The name other subsystems use for the raw buffer.
  DynamicBuffer& get_raw_data() { return raw_data; }

  // Takes over a whole buffer (its bytes, size, read position and ownership);
  // the bytes this resource owned before are freed.
  void set_raw_data(DynamicBuffer&& buffer);
  // Takes over `size` bytes at `block`, which came from std::malloc.
  void set_raw_data(void* block, uint64_t size);

  // Appends the raw data form at the end of `out`; `compress` applies to
  // record kinds only. False, with nothing appended, when the name or the
  // description is longer than a reader accepts, or compression fails.
  bool write_raw_data(std::vector<uint8_t>& out, bool compress) const;
  // Reads the header of a raw block of `size` bytes into this resource's
  // id, version, name, description and storage type. The header's length,
  // or none (fields untouched) when the block is shorter than its header or
  // a text is refused.
  std::optional<uint32_t> parse_raw_header(const void* block, uint64_t size);
  // Reads the raw data form found at `offset` of this resource's own buffer,
  // `size` bytes long. A raw kind's content stays in the buffer (read
  // position at the content); a record kind's variables are unpacked into
  // this record and an owned buffer is emptied. False when the block lies
  // outside the buffer, the header is refused, or the variables do not
  // unpack or inflate; the resource is then unusable.
  bool parse_raw_data(uint64_t offset, uint64_t size);

  // A new packed resource record. Moves "preview_dds" out of this resource
  // into the record. None, with a log line, when the raw data form cannot be
  // written.
  std::unique_ptr<Message> pack(bool compress);
  // A new resource from a packed resource record; none, with a log line,
  // when its raw data does not parse.
  static std::unique_ptr<Resource> from_packed(const DynamicDataStruct& record);

  // The record's own packing stays reachable beside pack(bool).
  using DynamicDataStruct::pack;

 private:
  // Replaces "compressed_raw_data" by the variables it holds.
  bool inflate_compressed_payload();

  int32_t id = 0;
  uint32_t version = 0;
  std::string name;
  std::string filename;
  std::string description;
  int32_t storage_type = STORAGE_RECORD;
  DynamicBuffer raw_data;
};
