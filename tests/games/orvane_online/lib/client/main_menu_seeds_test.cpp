/*
 * Keeps the seed corpus of the character fuzz target in step with the record writer. Four stored
 * records are made in memory, compared with the corpus files, and handed to the menu to see which
 * it accepts and which leave a mesh. Both tests take the records from the same function.
 */
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/games/orvane_online/lib/client/main_menu_world.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

using main_menu_test::Bytes;
using main_menu_test::CharacterForm;

class MainMenuSeeds : public main_menu_test::MenuWorld {
 protected:
  std::map<std::string, Bytes> seeds() {
    CharacterForm cut;
    cut.cut_blob_to = 40;
    CharacterForm no_model;
    no_model.idle = 0;
    Bytes truncated = stored(CharacterForm{});
    // Halved after compression, so the compressed block itself is cut; in cut_blob the block is
    // whole and the mesh inside it is short.
    truncated.resize(truncated.size() / 2);
    return {{"valid", stored(CharacterForm{})},
            {"cut_blob", stored(cut)},
            {"animations_only", stored(no_model)},
            {"truncated_block", truncated}};
  }
};

// The fuzz target's seeds are the records the other tests store, written
// by this writer (ORV_WRITE_SEEDS=1 writes them again).
TEST_F(MainMenuSeeds, TheCorpusHoldsTheWritersRecords) {
  expect_seeds_match_writer(std::filesystem::path(ORV_CHARACTER_FUZZ_DIR) / "corpus", seeds());
}

TEST_F(MainMenuSeeds, EachSeedBuildsAsItsNameSays) {
  const std::map<std::string, bool> builds = {
      {"valid", true}, {"cut_blob", false}, {"animations_only", true}, {"truncated_block", false}};
  for (const auto& [name, bytes] : seeds()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(menu->build_stored_character(1, "char_mesh_1", bytes.data(), bytes.size()),
              builds.at(name));
    // Being accepted is not the same as having a mesh: animations_only builds but leaves none.
    EXPECT_EQ(menu->has_character_mesh(1), name == "valid");
    // Clears character 1, whose number the next seed uses again.
    menu->release_menu_data();
  }
}

}  // namespace
