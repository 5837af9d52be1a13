#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/resource_system/sdb/sdb_test_format.h"
#include "tests/support/test_paths.h"

namespace {

using sdb_test::fuzz_input;
using sdb_test::idx_bytes;
using sdb_test::Pair;
using sdb_test::put_u32;
using sdb_test::record_offset;
using sdb_test::store_bytes;

// The seeds of fuzz/sdb_file, made by the tests' own writer: sound stores
// with and without their index file, and the damage the tests cover.
std::map<std::string, std::string> seeds() {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 24);
  const std::string store = store_bytes(pairs);
  const std::string idx = idx_bytes(pairs);
  const uint32_t pair1 = record_offset(pairs, 1) + 23;
  const uint32_t key_of_pair1 = pair1 + 25;
  const uint32_t length_of_pair1 =
      pair1 + 30 +
      static_cast<uint32_t>(pairs[1].key.size() + pairs[1].label.size() + pairs[1].extra.size());
  std::map<std::string, std::string> out;
  out["new_store"] = fuzz_input(store_bytes({}), idx_bytes({}));
  out["three_pairs"] = fuzz_input(store, idx);
  out["three_pairs_no_index"] = fuzz_input(store, "");

  std::string flipped_key = store;
  flipped_key[key_of_pair1] ^= 0x20;
  out["flipped_key"] = fuzz_input(flipped_key, "");

  std::string flipped_data = store;
  flipped_data[length_of_pair1 + 20 + 2] ^= 0x20;
  out["flipped_data"] = fuzz_input(flipped_data, idx);

  std::string long_data = store;
  put_u32(long_data, length_of_pair1, 0x7FFFFFF0);
  out["data_length_past_end"] = fuzz_input(long_data, idx);

  // The index file's entry for pair 1 disagrees with the pair itself.
  std::string other_length = idx;
  const size_t entry1 = 12 + 20 * (pairs.size() + 2) + 4 + 2 + pairs[0].key.size() + 1 + 12 + 2 +
                        pairs[0].label.size() + 1 + 2 + pairs[0].extra.size() + 1;
  put_u32(other_length, entry1 + 2 + pairs[1].key.size() + 1 + 8, 3);
  out["index_disagrees"] = fuzz_input(store, other_length);

  out["cut_index"] = fuzz_input(store, idx.substr(0, idx.size() / 2));
  out["cut_store"] = fuzz_input(store.substr(0, store.size() - 40), "");

  std::string version2 = store;
  put_u32(version2, 6, 2);
  out["version_2"] = fuzz_input(version2, idx);

  // Pair 1 unlinked: dead space between live pairs, so opening compacts.
  std::string removed = store;
  put_u32(removed, record_offset(pairs, 0) + 7, record_offset(pairs, 2));
  put_u32(removed, record_offset(pairs, 2) + 11, record_offset(pairs, 0));
  out["removed_middle_pair"] = fuzz_input(removed, "");

  // The last pair links back to the first: no END is ever reached.
  std::string cycle = store;
  put_u32(cycle, record_offset(pairs, 2) + 7, record_offset(pairs, 0));
  out["cycle"] = fuzz_input(cycle, "");
  return out;
}

// Compares the committed seeds with the writer; ORV_WRITE_SEEDS=1 writes
// them instead.
TEST(SdbSeedCorpus, MatchesTheTestWriter) {
  const std::filesystem::path folder = ORV_SDB_SEED_DIR;
  const bool write = std::getenv("ORV_WRITE_SEEDS") != nullptr;
  for (const auto& [name, bytes] : seeds()) {
    SCOPED_TRACE(name);
    const std::string path = (folder / name).string();
    if (write) sdb_test::write_file(path, bytes);
    EXPECT_EQ(sdb_test::read_file(path), bytes);
  }
}

}  // namespace
