#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/resource_system/resource.h"

namespace resource_test {

// The resource's raw data form, as the stores keep it.
inline std::vector<uint8_t> raw_form(const Resource& resource) {
  std::vector<uint8_t> raw;
  EXPECT_TRUE(resource.write_raw_data(raw, false));
  return raw;
}

// A body as the resource servers keep it: one LZMA stream.
inline std::string lzma(const std::vector<uint8_t>& bytes) {
  Compressor packer(3);
  EXPECT_TRUE(packer.compress(bytes.data(), bytes.size(), false));
  return std::string(reinterpret_cast<const char*>(packer.output.data), packer.output.size);
}

// The digest of a raw form as the resource list holds it: its 16 bytes.
inline std::string list_digest(const std::vector<uint8_t>& raw) {
  return hex_to_digest(MD5(std::string(raw.begin(), raw.end())).hex_digest().get());
}

}  // namespace resource_test
