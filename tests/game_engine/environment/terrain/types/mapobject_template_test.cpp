/*
 * Reads mapobject records into templates and checks the meshes, lights, emitters, cameras and
 * properties that come out. The fixture reads the shared sample record once per test, with a
 * finder that knows one mesh and notes each id it is asked for. Other tests feed in cut data,
 * where the entry must survive with what could be read, and collect mesh ids straight from a
 * record without building a template.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"
#include "tests/game_engine/environment/terrain/types/mapobject_records.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace {

using mapobject_records::sample_mapobject;
using mapobject_records::translation;

bool same(const Matrix4D& a, const Matrix4D& b) {
  return a.cmp(b);
}

// Each test gets a newly read template 77 of version 3. The logger is a member, so it exists
// before SetUp reads the record and can catch what the reading logs.
class MapobjectTemplateRead : public testing::Test {
 protected:
  void SetUp() override {
    hut_mesh = CountedPtr<Mesh>::adopt(new Mesh(501));
    built = CountedPtr<MapobjectTemplate>::adopt(new MapobjectTemplate(77, 3));
    // The finder returns an empty pointer for ids other than 501, as for a mesh that is not
    // available, and reading has to go on regardless.
    built->read_record(sample_mapobject(), [this](int32_t id) {
      asked.push_back(id);
      return id == 501 ? hut_mesh : CountedPtr<Mesh>();
    });
  }

  RecordingLogger logger;
  CountedPtr<Mesh> hut_mesh;
  CountedPtr<MapobjectTemplate> built;
  std::vector<int32_t> asked;
};

TEST_F(MapobjectTemplateRead, MeshEntriesKeepTheirIndices) {
  EXPECT_EQ(built->get_resource_id(), 77);
  EXPECT_EQ(built->get_version(), 3u);
  // The finder is asked in list order and only for entries that have a resource id, so nothing is
  // asked for the middle one.
  EXPECT_EQ(asked, (std::vector<int32_t>{501, 502}));
  ASSERT_EQ(built->get_mesh_count(), 3);
  // The entry without an id keeps its place as -1; leaving it out would move 502 to index 1 and
  // break index lookups.
  EXPECT_EQ(built->get_mesh_data(), (std::vector<int32_t>{501, -1, 502}));

  EXPECT_EQ(built->get_mesh_part_id(0), 10);
  // The mesh the finder returned is stored itself, not a copy.
  EXPECT_EQ(built->get_mesh_object(0), hut_mesh.get());
  EXPECT_FLOAT_EQ(built->get_mesh_visibility_distance(0), 80.5f);
  EXPECT_FALSE(built->get_mesh_cast_shadow(0));
  EXPECT_TRUE(same(built->get_mesh_matrix(0), translation(4, 5, 6)));
  EXPECT_EQ(built->get_mesh_properties(0)->get_str_var("dob_name"), "door");

  // The entry without a resource id: a new entry, its part id not filed.
  EXPECT_EQ(built->get_mesh_resource_id(1), -1);
  EXPECT_EQ(built->get_mesh_part_id(1), 0);
  // The record does give part id 11, but such an entry is never entered in the lookup from part id
  // to index.
  EXPECT_EQ(built->get_mesh_index(11), -1);
  EXPECT_EQ(built->get_mesh_object(1), nullptr);

  // Without "part_id" the index is the part id; a short matrix keeps the rest.
  EXPECT_EQ(built->get_mesh_part_id(2), 2);
  // Part ids and indices are different numbers: part 10 is at index 0, while part 2 is at index 2
  // only through the fallback.
  EXPECT_EQ(built->get_mesh_index(2), 2);
  EXPECT_EQ(built->get_mesh_index(10), 0);
  // The finder had no mesh 502, yet the entry's id and other values remain.
  EXPECT_EQ(built->get_mesh_object(2), nullptr);
  // The record leaves "cast_shadow" out, so true is the default.
  EXPECT_TRUE(built->get_mesh_cast_shadow(2));
  Matrix4D expected = IDENTITY;
  expected.m[0] = 2;
  expected.m[1] = 3;
  expected.m[2] = 4;
  EXPECT_TRUE(same(built->get_mesh_matrix(2), expected));
  EXPECT_TRUE(built->get_mesh_properties(2)->empty());
}

TEST_F(MapobjectTemplateRead, IndicesPastTheListGiveNewEntriesOrNone) {
  // 3 is the first index past the meshes and is past the two lights, one emitter and one camera as
  // well; -1 and 1000 cover a negative and a far index.
  for (int32_t i : {-1, 3, 1000}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(built->get_mesh(i), nullptr);
    EXPECT_EQ(built->get_mesh_object(i), nullptr);
    EXPECT_EQ(built->get_mesh_properties(i), nullptr);
    EXPECT_EQ(built->get_mesh_resource_id(i), -1);
    EXPECT_TRUE(same(built->get_mesh_matrix(i), IDENTITY));
    EXPECT_EQ(built->get_light(i), nullptr);
    EXPECT_TRUE(same(built->get_light_matrix(i), IDENTITY));
    EXPECT_FALSE(built->is_light_global(i));
    EXPECT_EQ(built->get_emitter(i), nullptr);
    EXPECT_EQ(built->get_emitter_effect_name(i), "");
    EXPECT_EQ(built->get_camera(i), nullptr);
  }
  // Reading changed nothing.
  EXPECT_EQ(built->get_mesh_count(), 3);
}

TEST_F(MapobjectTemplateRead, LightsEmittersCamerasAndProperties) {
  ASSERT_EQ(built->get_light_count(), 2);
  const MapobjectLight* lamp = built->find_light("lamp");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(built->get_light_index("lamp"), 0);
  EXPECT_EQ(lamp->group, "night");
  EXPECT_TRUE(built->is_light_global(0));
  EXPECT_TRUE(same(built->get_light_matrix(0), translation(1, 2, 3)));
  EXPECT_FLOAT_EQ(lamp->light.range_end, 12.0f);
  EXPECT_FLOAT_EQ(lamp->light.intensity, 0.75f);
  EXPECT_TRUE(lamp->light.is_positional());
  // 60 bytes are no matrix; "global" is true only for 1.
  EXPECT_TRUE(same(built->get_light_matrix(1), IDENTITY));
  // The sample gives 2 here, which does not count.
  EXPECT_FALSE(built->is_light_global(1));
  EXPECT_EQ(built->find_light("none"), nullptr);
  EXPECT_EQ(built->get_light_index("none"), -1);

  ASSERT_EQ(built->get_emitter_count(), 1);
  EXPECT_EQ(built->get_emitter_effect_name(0), "chimney_smoke");
  EXPECT_EQ(built->get_emitter_effect_resource(0), 900);
  // The sample emitter has no flags, so this is the value for a missing key.
  EXPECT_EQ(built->get_emitter_flags(0), 0);
  EXPECT_EQ(built->get_emitter(0)->group, "day");
  EXPECT_TRUE(same(built->get_emitter(0)->matrix, translation(0, 3, 0)));

  // 70 bytes: two whole items, the last 6 bytes dropped.
  ASSERT_EQ(built->get_camera_count(), 1);
  const MapobjectCamera* camera = built->get_camera(0);
  EXPECT_EQ(camera->name, "door_view");
  ASSERT_EQ(camera->items.size(), 2u);
  // Item 1 covers bytes 32 to 63, and each byte equals its position.
  EXPECT_EQ(camera->items[1][0], 32);
  EXPECT_EQ(camera->items[1][31], 63);

  EXPECT_EQ(built->get_properties().get_str_var("name"), "hut");
  EXPECT_EQ(built->get_properties().get_dynamic_data_struct_var("style").get_str_var("roof"),
            "red");
  // A matrix of the wrong size, left out light data and spare camera bytes are all accepted
  // without a log line.
  EXPECT_TRUE(logger.take().empty());
}

// Damage in one entry must not drop that entry or stop the reading of later ones.
TEST(MapobjectTemplate, DamagedRecordsReadAsFarAsTheyGo) {
  RecordingLogger logger;
  DynamicDataStruct mapobject;
  std::vector<DynamicDataStruct> lights(1);
  // A blob that ends inside its first field.
  const uint8_t cut[] = {3, 0, 0};
  lights[0].set_data_var("light_data", cut, sizeof cut);
  lights[0].set_str_var("name", "cut");
  mapobject.set_dynamic_data_struct_array_var("lights", &lights);
  std::vector<DynamicDataStruct> cameras(1);
  // 20 bytes are less than one 32-byte item, so the camera exists but has no items.
  const uint8_t few[20] = {};
  cameras[0].set_data_var("data", few, sizeof few);
  mapobject.set_dynamic_data_struct_array_var("cameras", &cameras);

  MapobjectTemplate read(5, 0);
  read.read_record(mapobject, nullptr);
  ASSERT_EQ(read.get_light_count(), 1);
  // The name is read although the light's data broke off, so the light can still be found by it.
  EXPECT_EQ(read.get_light_index("cut"), 0);
  ASSERT_EQ(read.get_camera_count(), 1);
  EXPECT_TRUE(read.get_camera(0)->items.empty());
  const auto logged = logger.take();
  // Only the light is reported; the short camera data adds no line.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Light 0 of mapobject 5 ends early\n");
  EXPECT_EQ(logged[0].level, Logger::ERROR_MINOR);
}

TEST(MapobjectTemplate, RecordMeshIdsInOrder) {
  // The middle entry has no resource id and is skipped here, unlike in get_mesh_data(), so
  // positions in this list are not mesh indices.
  EXPECT_EQ(MapobjectTemplate::record_mesh_ids(sample_mapobject()),
            (std::vector<int32_t>{501, 502}));
  EXPECT_TRUE(MapobjectTemplate::record_mesh_ids(DynamicDataStruct()).empty());
}

}  // namespace
}  // namespace Terrain
