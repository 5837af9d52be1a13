/*
 * Checks how a placed instance combines its own property records with those of its base template,
 * and what it carries into a copy. Setting a base merges the template's values under the
 * instance's own; clearing it takes out what equals the template, so only differences are left.
 * Templates are built from small records by the helpers, and the results are compared as whole
 * records. Reading one mesh's record looks at the instance first and then at the base.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"

namespace Terrain {
namespace {

using Fields = std::vector<std::pair<std::string, int32_t>>;

// Builds a flat record of integers, so each case can be written as a literal list of names and
// values.
DynamicDataStruct ints(const Fields& fields) {
  DynamicDataStruct out;
  for (const auto& [name, value] : fields) out.set_int_var(name, value);
  return out;
}

// Gives back `record` with `nested` stored under `key`. The record comes in by value, so the
// caller's own stays unchanged. The key may be a name such as "style" or a mesh index such as 0,
// which is how the mesh property records are addressed.
DynamicDataStruct with(DynamicDataStruct record, const DynamicDataStruct::VarKey& key,
                       const DynamicDataStruct& nested) {
  record.set_dynamic_data_struct_var(key, &nested);
  return record;
}

// Two empty records count as the same before == is asked, so an expected `{}` matches any record
// that has no values left.
bool same(const DynamicDataStruct& a, const DynamicDataStruct& b) {
  return (a.empty() && b.empty()) || a == b;
}

// A template of meshes 501 and 502 with these records.
CountedPtr<MapobjectTemplate> make_template(const DynamicDataStruct& properties,
                                            const DynamicDataStruct& mesh0,
                                            const DynamicDataStruct& mesh1) {
  DynamicDataStruct mapobject;
  mapobject.set_dynamic_data_struct_var("properties", &properties);
  std::vector<DynamicDataStruct> meshes(2);
  meshes[0].set_int_var("resource_id", 501);
  meshes[0].set_dynamic_data_struct_var("properties", &mesh0);
  meshes[1].set_int_var("resource_id", 502);
  meshes[1].set_dynamic_data_struct_var("properties", &mesh1);
  mapobject.set_dynamic_data_struct_array_var("mesh_data", &meshes);
  // Adopting takes over the reference the new object starts with instead of adding one, which the
  // count of 1 expected after clearing relies on.
  auto built = CountedPtr<MapobjectTemplate>::adopt(new MapobjectTemplate(40, 1));
  // No mesh finder is passed, as these tests need only the ids and records, not loaded meshes.
  built->read_record(mapobject, nullptr);
  return built;
}

// Runs each case through set, set again and clear on a new instance. Clearing is not an exact
// undo: an own value that happened to equal the template's cannot be told from an inherited one
// and goes too.
TEST(MapobjectInstance, BaseTemplateSetThenClearedLeavesTheDifferences) {
  const DynamicDataStruct style = ints({{"roof", 1}, {"walls", 2}});
  const DynamicDataStruct door = ints({{"dob_name", 7}, {"open", 0}});
  // One row of the table: the inputs first, then what is expected after each of the two steps.
  // Mesh 1's template record is empty in each row, so only mesh 0 has template input.
  struct Case {
    const char* name;
    DynamicDataStruct template_properties, template_mesh0, own, own_meshes;
    // After setting: the properties and mesh 0's record.
    DynamicDataStruct merged, merged_mesh0;
    // After clearing: the properties and the mesh properties.
    DynamicDataStruct left, left_meshes;
  };
  // In the first case own a=5 lies over template a=1, b=2 and gives a=5, b=2; clearing removes b,
  // which equals the template, and keeps a=5. In the mesh case own open=1, lit=1 over dob_name=7,
  // open=0 gives 7, 1, 1, and clearing leaves open=1, lit=1. Nested records are compared value by
  // value, so style keeps roof=9 but loses walls=2.
  const std::vector<Case> cases = {
      {"an own value that differs stays",
       ints({{"a", 1}, {"b", 2}}),
       {},
       ints({{"a", 5}}),
       {},
       ints({{"a", 5}, {"b", 2}}),
       {},
       ints({{"a", 5}}),
       {}},
      {"an own value equal to the template's goes",
       ints({{"a", 1}}),
       {},
       ints({{"a", 1}, {"c", 3}}),
       {},
       ints({{"a", 1}, {"c", 3}}),
       {},
       ints({{"c", 3}}),
       {}},
      {"nested records merge and keep their differing part",
       with({}, "style", style),
       {},
       with({}, "style", ints({{"roof", 9}})),
       {},
       with({}, "style", ints({{"roof", 9}, {"walls", 2}})),
       {},
       with({}, "style", ints({{"roof", 9}})),
       {}},
      {"an equal nested record goes",
       with(ints({{"a", 1}}), "style", style),
       {},
       with({}, "style", style),
       {},
       with(ints({{"a", 1}}), "style", style),
       {},
       {},
       {}},
      {"no own properties", ints({{"a", 1}}), {}, {}, {}, ints({{"a", 1}}), {}, {}, {}},
      {"mesh records overlay and keep their differing part",
       {},
       door,
       {},
       with({}, 0, ints({{"open", 1}, {"lit", 1}})),
       {},
       ints({{"dob_name", 7}, {"open", 1}, {"lit", 1}}),
       {},
       with({}, 0, ints({{"open", 1}, {"lit", 1}}))},
      {"mesh records like the template's go",
       {},
       door,
       {},
       with({}, 0, ints({{"open", 0}})),
       {},
       door,
       {},
       {}},
      {"the template's mesh records without own ones", {}, door, {}, {}, {}, door, {}, {}},
      {"records past the template's meshes stay",
       {},
       door,
       {},
       with({}, 5, ints({{"x", 1}})),
       {},
       door,
       {},
       with({}, 5, ints({{"x", 1}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedPtr<MapobjectTemplate> base =
        make_template(c.template_properties, c.template_mesh0, DynamicDataStruct());
    MapobjectInstance instance;
    // The own records go in before the base, so that setting the base is the step that merges
    // them.
    instance.set_properties(&c.own);
    instance.set_mesh_properties(c.own_meshes);

    instance.set_base_template(base.get());
    EXPECT_EQ(instance.get_base_template(), base.get());
    EXPECT_TRUE(same(instance.get_properties(), c.merged)) << instance.get_properties();
    // This has to stop the test on null, because the next lines read through the pointer.
    ASSERT_NE(instance.get_mesh_properties(0), nullptr);
    EXPECT_TRUE(same(*instance.get_mesh_properties(0), c.merged_mesh0))
        << *instance.get_mesh_properties(0);
    // The template's empty record of mesh 1 is stored too.
    EXPECT_TRUE(instance.get_all_mesh_properties().is_var(1));
    // The mesh ids are kept in the same record as the per-mesh ones, under a name instead of an
    // index.
    EXPECT_EQ(instance.get_all_mesh_properties().get_int_array_var("mesh_list"),
              (std::vector<int32_t>{501, 502}));
    // Setting it again changes nothing.
    instance.set_base_template(base.get());
    // A second merge with the same base must find the values already in place; own a=5 must not
    // fall back to the template's 1.
    EXPECT_TRUE(same(instance.get_properties(), c.merged));

    instance.set_base_template(nullptr);
    EXPECT_EQ(instance.get_base_template(), nullptr);
    EXPECT_TRUE(same(instance.get_properties(), c.left)) << instance.get_properties();
    // The expected records have no "mesh_list", so clearing must take that out along with the
    // inherited mesh records.
    EXPECT_TRUE(same(instance.get_all_mesh_properties(), c.left_meshes))
        << instance.get_all_mesh_properties();
    // Only the test's own pointer still holds the template, so the instance has released its
    // reference.
    EXPECT_EQ(base->get_ref_count(), 1);
  }
}

// A "mesh_properties" record inside the given properties is split off into the mesh properties,
// and the whole call signals one change, not two.
TEST(MapobjectInstance, MeshPropertiesMoveOutOfTheProperties) {
  MapobjectInstance instance;
  int changes = 0;
  instance.get_changed_signal().connect([&] { ++changes; });
  const DynamicDataStruct meshes = with({}, 1, ints({{"lit", 1}}));
  const DynamicDataStruct given = with(ints({{"a", 2}}), "mesh_properties", meshes);
  instance.set_properties(&given);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(instance.get_properties().is_var("mesh_properties"));
  EXPECT_TRUE(same(instance.get_properties(), ints({{"a", 2}})));
  EXPECT_TRUE(same(instance.get_all_mesh_properties(), meshes));
  EXPECT_EQ(instance.get_mesh_properties(1)->get_int_var("lit"), 1);
  EXPECT_EQ(instance.get_mesh_properties(0), nullptr);
  // The caller's record is left alone.
  EXPECT_TRUE(given.is_var("mesh_properties"));

  // A "mesh_properties" that is no record is dropped.
  const DynamicDataStruct odd = ints({{"mesh_properties", 4}});
  instance.set_properties(&odd);
  EXPECT_TRUE(instance.get_properties().empty());
  // The dropped value does not reset the mesh properties; those from the first call are still
  // there.
  EXPECT_TRUE(same(instance.get_all_mesh_properties(), meshes));

  instance.set_properties(nullptr);
  // Each of the three calls signalled once, the one with null included. Null empties the
  // properties.
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(instance.get_properties().empty());
}

TEST(MapobjectInstance, MeshPropertiesFallBackToTheBase) {
  CountedPtr<MapobjectTemplate> base =
      make_template({}, ints({{"dob_name", 3}}), ints({{"dob_name", 4}}));
  MapobjectInstance instance;
  instance.set_base_template(base.get());
  // Mesh 1's record as the template gave it; taken from the base once the
  // instance's own is gone.
  instance.set_mesh_properties(with({}, 0, ints({{"own", 1}})));
  // Mesh 0 has an own record again, and this one was set after the base, so it is read as given.
  EXPECT_EQ(instance.get_mesh_properties(0)->get_int_var("own"), 1);
  // The same address, not just equal content: the instance hands out the template's own record
  // when it has none. Such a pointer depends on the base staying alive.
  EXPECT_EQ(instance.get_mesh_properties(1), base->get_mesh_properties(1));
  // Index 2 is past the two template meshes and has no own record, so neither place can answer.
  EXPECT_EQ(instance.get_mesh_properties(2), nullptr);
}

TEST(MapobjectInstance, CopiesCarryEveryField) {
  CountedPtr<MapobjectTemplate> base = make_template(ints({{"t", 1}}), {}, {});
  MapobjectInstance source;
  source.set_template_id(40);
  source.set_template_version(6);
  // The sum is 33554432 + 196608 + 512 = 33751552. The region grid is set separately on the next
  // line.
  source.set_id((2u << 24) + (3u << 16) + (4u << 7));
  source.set_region_grid(2, 3);
  // A placement is raw 32-bit words, some of them read as floats: word 0 is the local x, word 1
  // the local z and word 8 the height offset. Word 4 is compared only as part of the whole block,
  // so the copy must keep the words that these getters do not return.
  MapobjectInstance::Placement words{};
  words[0] = 0x41200000;  // 10.0f
  words[1] = 0x41a00000;  // 20.0f
  words[4] = 0xDEADBEEF;
  words[8] = 0x3f800000;  // 1.0f
  source.set_placement(words);
  const DynamicDataStruct own = ints({{"own", 1}});
  source.set_properties(&own);
  // The base is set last, so the copied properties are the merged ones, t=1 and own=1.
  source.set_base_template(base.get());

  const MapobjectInstance copy(source);
  EXPECT_EQ(copy.get_template_id(), 40);
  EXPECT_EQ(copy.get_template_version(), 6u);
  EXPECT_EQ(copy.get_id(), source.get_id());
  EXPECT_EQ(copy.get_region_grid_x(), 2);
  EXPECT_EQ(copy.get_region_grid_z(), 3);
  EXPECT_EQ(copy.get_placement(), words);
  EXPECT_FLOAT_EQ(copy.get_local_x(), 10.0f);
  EXPECT_FLOAT_EQ(copy.get_local_z(), 20.0f);
  EXPECT_FLOAT_EQ(copy.get_height_offset(), 1.0f);
  EXPECT_EQ(copy.get_base_template(), base.get());
  EXPECT_TRUE(same(copy.get_properties(), source.get_properties()));
  EXPECT_TRUE(same(copy.get_all_mesh_properties(), source.get_all_mesh_properties()));
  EXPECT_EQ(copy.get_resource_id(), -1);

  // A new instance has template id -1 but id 0, so the two need different tests for "not set".
  const MapobjectInstance fresh;
  EXPECT_EQ(fresh.get_template_id(), -1);
  EXPECT_EQ(fresh.get_id(), 0u);
  EXPECT_EQ(fresh.get_base_template(), nullptr);
}

}  // namespace
}  // namespace Terrain
