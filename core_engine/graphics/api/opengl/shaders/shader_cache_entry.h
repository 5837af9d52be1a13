#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// One shader's entry of the program-binary cache, keyed by the ".gl" path:
// a packed record with "techniques" (one nested record per technique
// position; under numeric ids equal to the pass positions, a block of a u32
// binary format followed by the binary), "source_digest" and "driver". An
// entry counts only when both strings match the sources and driver in use:
// binaries are never trusted across edits or driver changes.
class ShaderCacheEntry {
 public:
  struct ProgramBlock {
    uint32_t format = 0;
    const uint8_t* binary = nullptr;
    size_t size = 0;
  };

  // Largest entry read.
  static constexpr size_t kMaxBytes = 64u << 20;

  // Reads packed bytes. False for oversized input, bytes that do not unpack
  // or a record without a technique array; the entry is then empty.
  bool read(const void* bytes, size_t size);
  size_t technique_count() const { return techniques.size(); }
  // The pass's block, or nullopt when absent or shorter than its format.
  std::optional<ProgramBlock> block(size_t technique, int32_t pass_position) const;
  const std::string& get_source_digest() const { return source_digest; }
  const std::string& get_driver() const { return driver; }

  // The packed form of an entry: per technique, pass position -> format and
  // binary.
  struct PassBinary {
    int32_t pass_position = 0;
    uint32_t format = 0;
    std::vector<uint8_t> binary;
  };
  static std::vector<uint8_t> pack(const std::vector<std::vector<PassBinary>>& techniques,
                                   const std::string& source_digest, const std::string& driver);

 private:
  std::vector<DynamicDataStruct> techniques;
  std::string source_digest;
  std::string driver;
};

// The hexadecimal MD5 over what a parse read: the "defines" list of the
// parse record (preamble and the file's directives), the ".gl" text, every
// included text and every ".vert"/".frag" text the passes name, in that
// order. Files are read again here; a missing one counts as such.
std::string shader_source_digest(const DynamicDataStruct& parse_record,
                                 std::string_view shader_text);
// The source files the passes of a parse record name, with their ".vert"
// or ".frag" extension, in technique and pass order; inline programs of
// the file are left out.
std::vector<std::string> shader_pass_source_files(const DynamicDataStruct& parse_record);
// GL vendor, renderer and version of the current context; empty without
// one.
std::string shader_driver_text();
