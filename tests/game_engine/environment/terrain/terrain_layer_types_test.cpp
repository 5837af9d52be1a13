/*
 * Checks the registry of terrain layer types: which entries of the script file it accepts, how it
 * looks them up by name and zone, and how its shared instance is counted. Each fixture test works
 * in its own temporary folder, because the registry finds its file relative to the working folder.
 * A recording texture manager takes the place of the real one, so the textures asked for on
 * acquire and given back on the last release can be compared. The registry is one instance for the
 * whole process, so each test must end with it released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "game_engine/environment/terrain/terrain_layer_types.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace Terrain {
namespace {

// The texture manager as the registry sees it, recording each request and
// release instead of loading anything.
class RecordingTextureManager : public TextureManager {
 public:
  uint32_t get_texture(int32_t resource_id, int32_t priority) override {
    requests.emplace_back(resource_id, priority);
    return 0;
  }
  void release_texture(int32_t resource_id) override { releases.push_back(resource_id); }

  std::vector<std::pair<int32_t, int32_t>> requests;
  std::vector<int32_t> releases;
};

// Four entries are good: grass, rock, sand and cliff. The others each break one rule: a brush
// without a mode, a brush with a single layer, no zone, no texture, a zone given as text, and a
// value that is no table.
constexpr const char* kLayerFile = R"(
terrain_layer_types = {
  grass = { zone_id = 3, resource_id = 2001, scale_factor = 0.5, vertex_color = "LUMINANCE",
            specular_lighting = 1, self_illumination = 0 },
  rock = { zone_id = 4, layer_type = "texture", resource_id = 2002.9, vertex_color = "Disabled",
           intensity_factor = 2 },
  sand = { zone_id = 5, resource_id = 2003, vertex_color = "bright" },
  cliff = { zone_id = 6, layer_type = "BRUSH", layer_0 = "Grass", layer_1 = "ROCK",
            layer_3 = "Sand", brush_mode = "Slope", slope_factor = 3, start_slope = 20 },
  no_mode = { zone_id = 7, layer_type = "brush", layer_0 = "grass", layer_1 = "rock" },
  one_layer = { zone_id = 8, layer_type = "brush", layer_0 = "grass", brush_mode = "slope" },
  no_zone = { resource_id = 2004 },
  no_texture = { zone_id = 9 },
  text_zone = { zone_id = "10", resource_id = 2005 },
  not_a_table = 12,
}
)";

class TerrainLayerTypesTest : public testing::Test {
 protected:
  // The texture manager must be in place before a test acquires the registry, since the textures
  // are requested during that call. The cast makes sure that the singleton is the recorder.
  void SetUp() override {
    world.manager->register_entity_type("texture_manager",
                                        [] { return std::make_unique<RecordingTextureManager>(); });
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = dynamic_cast<RecordingTextureManager*>(TextureManager::get_singleton_instance());
    ASSERT_NE(textures, nullptr);
  }
  // Releases as often as needed, so a test that stopped early or acquired twice leaves no instance
  // to the next one. This runs before the members are destroyed, while the texture manager can
  // still take the releases.
  void TearDown() override {
    while (TerrainLayerTypes::get_instance()) TerrainLayerTypes::release();
  }

  void write_file(const std::string& text) {
    std::filesystem::create_directories(folder.path() / "scripts/general");
    std::ofstream(folder.path() / TerrainLayerTypes::kFileName) << text;
  }

  TempDir folder;
  // Must stay after folder, whose path it takes. It is also destroyed before the folder is.
  WorkingFolderGuard in_folder{folder.path()};
  resource_test::World world;
  RecordingTextureManager* textures = nullptr;
};

TEST_F(TerrainLayerTypesTest, FileEntriesFollowTheRules) {
  write_file(kLayerFile);
  TerrainLayerTypes* types = TerrainLayerTypes::acquire();
  ASSERT_NE(types, nullptr);
  // The built-in default at index 0 plus the four good entries of the file.
  ASSERT_EQ(types->get_count(), 5u);
  const TerrainLayerType* builtin = types->get(0);
  EXPECT_EQ(builtin->name, "default");
  EXPECT_EQ(builtin->zone_id, -1);
  EXPECT_EQ(builtin->texture_resource_id, TerrainLayerTypes::kDefaultTextureId);
  EXPECT_EQ(types->find_by_zone(-1), builtin);

  const TerrainLayerType* grass = types->find_by_name("grass");
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->kind, TerrainLayerType::TEXTURE_LAYER);
  EXPECT_EQ(grass->zone_id, 3);
  EXPECT_EQ(grass->texture_resource_id, 2001);
  EXPECT_FLOAT_EQ(grass->scale_factor, 0.5f);
  EXPECT_FLOAT_EQ(grass->intensity_factor, 1.0f);
  EXPECT_EQ(grass->vertex_color_mode, TerrainLayerType::VERTEX_COLOR_LUMINANCE);
  EXPECT_TRUE(grass->specular_lighting);
  EXPECT_FALSE(grass->self_illumination);

  const TerrainLayerType* rock = types->find_by_zone(4);
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->name, "rock");
  // The file says 2002.9; the fraction is cut off.
  EXPECT_EQ(rock->texture_resource_id, 2002);
  EXPECT_EQ(rock->vertex_color_mode, TerrainLayerType::VERTEX_COLOR_DISABLED);
  EXPECT_FLOAT_EQ(rock->intensity_factor, 2.0f);
  // "bright" is no known mode. The entry is kept and gets the normal mode instead of being
  // dropped.
  EXPECT_EQ(types->find_by_name("sand")->vertex_color_mode, TerrainLayerType::VERTEX_COLOR_NORMAL);

  const TerrainLayerType* cliff = types->find_by_name("cliff");
  ASSERT_NE(cliff, nullptr);
  EXPECT_EQ(cliff->kind, TerrainLayerType::BRUSH_LAYER);
  EXPECT_EQ(cliff->zone_id, 6);
  // Layer names are turned to lower case, "ROCK" to "rock". Each keeps its own slot: layer_2 is
  // not given, so slot 2 stays empty and "sand" is not moved up.
  EXPECT_EQ(cliff->brush_layers, (std::array<std::string, 4>{"grass", "rock", "", "sand"}));
  EXPECT_EQ(cliff->brush_mode, 0);
  EXPECT_FLOAT_EQ(cliff->slope_factor, 3.0f);
  EXPECT_FLOAT_EQ(cliff->start_slope, 20.0f);
  EXPECT_FLOAT_EQ(cliff->end_slope, TerrainLayerTypes::kDefaultEndSlope);

  for (const char* ignored :
       {"no_mode", "one_layer", "no_zone", "no_texture", "text_zone", "not_a_table"}) {
    EXPECT_EQ(types->find_by_name(ignored), nullptr) << ignored;
  }

  // Texture 1260 first, then each texture layer's, all at -10.
  ASSERT_FALSE(textures->requests.empty());
  EXPECT_EQ(textures->requests[0], std::make_pair(1260, -10));
  std::vector<int32_t> later;
  for (size_t i = 1; i < textures->requests.size(); ++i) {
    EXPECT_EQ(textures->requests[i].second, -10);
    later.push_back(textures->requests[i].first);
  }
  // The order in which a script table with named keys is walked isn't fixed, so only the set of
  // ids is compared. The brush layer adds none of its own.
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<int32_t>{2001, 2002, 2003}));
}

// Number keys 1 and 2 are used here so that the two entries are read in a known order, which named
// keys would not give.
TEST_F(TerrainLayerTypesTest, LaterEntryOfTheSameZoneWinsTheMap) {
  write_file(R"(
terrain_layer_types = {}
terrain_layer_types[1] = { zone_id = 3, resource_id = 11 }
terrain_layer_types[2] = { zone_id = 3, resource_id = 12 }
)");
  TerrainLayerTypes* types = TerrainLayerTypes::acquire();
  ASSERT_EQ(types->get_count(), 3u);
  const TerrainLayerType* zone = types->find_by_zone(3);
  ASSERT_NE(zone, nullptr);
  // Both are kept in order; the map points at the last one read.
  EXPECT_EQ(zone, types->get(2));
  // The entry that lost the zone is still found by its name.
  EXPECT_NE(types->find_by_name(types->get(1)->name), nullptr);
}

TEST_F(TerrainLayerTypesTest, BrokenOrMissingFileLeavesTheDefault) {
  const char* const texts[] = {"terrain_layer_types = { grass = { zone_id = 3, ", nullptr};
  for (const char* text : texts) {
    SCOPED_TRACE(text ? "syntax error" : "no file");
    // Clears what the previous round wrote, so that the second one really finds no file.
    std::filesystem::remove_all(folder.path() / "scripts");
    if (text) write_file(text);
    // The recorder lives through both rounds, so its list is emptied to show the requests of this
    // one only.
    textures->requests.clear();
    TerrainLayerTypes* types = TerrainLayerTypes::acquire();
    ASSERT_EQ(types->get_count(), 1u);
    EXPECT_EQ(types->get(0)->name, "default");
    EXPECT_EQ(textures->requests, (std::vector<std::pair<int32_t, int32_t>>{{1260, -10}}));
    // Without this release the next round would get the same instance back and read nothing.
    TerrainLayerTypes::release();
    EXPECT_EQ(TerrainLayerTypes::get_instance(), nullptr);
  }
}

// Acquisitions are counted: the first reads the file, later ones return the same instance, and
// only the release that matches the last of them destroys it.
TEST_F(TerrainLayerTypesTest, AcquisitionsShareOneRegistry) {
  write_file(kLayerFile);
  TerrainLayerTypes* first = TerrainLayerTypes::acquire();
  TerrainLayerTypes* second = TerrainLayerTypes::acquire();
  EXPECT_EQ(first, second);
  // Read once.
  EXPECT_EQ(textures->requests.size(), 4u);
  TerrainLayerTypes::release();
  EXPECT_EQ(TerrainLayerTypes::get_instance(), first);
  // One acquisition is still open, so no texture may be given back yet.
  EXPECT_TRUE(textures->releases.empty());
  TerrainLayerTypes::release();
  EXPECT_EQ(TerrainLayerTypes::get_instance(), nullptr);
  // The preloaded textures go with it.
  std::vector<int32_t> released = textures->releases;
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<int32_t>{1260, 2001, 2002, 2003}));
  // A release too many changes nothing.
  TerrainLayerTypes::release();
  EXPECT_EQ(TerrainLayerTypes::get_instance(), nullptr);
}

// Uses no fixture, so no texture manager is created here. The registry must still come up with its
// default entry and be released again without one.
TEST(TerrainLayerTypesAlone, WithoutATextureManagerNothingIsAsked) {
  TempDir folder;
  WorkingFolderGuard in_folder(folder.path());
  TerrainLayerTypes* types = TerrainLayerTypes::acquire();
  EXPECT_EQ(types->get_count(), 1u);
  TerrainLayerTypes::release();
}

}  // namespace
}  // namespace Terrain
