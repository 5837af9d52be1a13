#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/game_engine/environment/terrain/resource_types/terrain_region_fixtures.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

namespace fx = terrain_region_fixtures;

// The seeds of fuzz/terrain_region: the fixture of every version, one from
// the future, and cut and damaged ones.
std::map<std::string, std::vector<uint8_t>> seeds() {
  std::map<std::string, std::vector<uint8_t>> out;
  for (uint32_t version = 0; version <= 8; ++version) {
    out["version_" + std::to_string(version)] = fx::region_bytes(version);
  }
  const std::vector<uint8_t> newest = fx::region_bytes(7);
  out["version_7_cut"] = std::vector<uint8_t>(newest.begin(), newest.begin() + 60);
  std::vector<uint8_t> no_cells = newest;
  no_cells[16] = 0;
  out["version_7_no_width"] = no_cells;
  return out;
}

// Compares the committed seeds with the fixtures; ORV_WRITE_SEEDS=1 writes
// them instead.
TEST(TerrainRegionSeedCorpus, MatchesTheFixtures) {
  expect_seeds_match_writer(ORV_TERRAIN_REGION_SEED_DIR, seeds());
}

}  // namespace
