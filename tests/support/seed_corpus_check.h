#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

// Compares a fuzz target's committed seeds in `folder` with what the test
// writer makes; with ORV_WRITE_SEEDS set it writes them first. `Bytes` is any
// contiguous container of 1-byte elements (std::string, a byte vector).
template <typename Bytes>
void expect_seeds_match_writer(const std::filesystem::path& folder,
                               const std::map<std::string, Bytes>& seeds) {
  const bool write = std::getenv("ORV_WRITE_SEEDS") != nullptr;
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = folder / name;
    if (write) {
      std::filesystem::create_directories(folder);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bytes);
  }
}
