// The objects and character doll packages: their type names and
// registration order read back from the generated sources, their open
// functions, and the watch of game objects through the tests' probe
// package.
#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>

#include "core_engine/entity_system/scripting/entity_package.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "game_engine/objects/bindings/character_doll_package.h"
#include "game_engine/objects/bindings/game_object_script_api.h"
#include "game_engine/objects/bindings/objects_package.h"
#include "tests/game_engine/objects/bindings/probe_object.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/lua_hostile_sweep.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = std::vector<std::string>;

// One row of the objects package's registration: a class with its base
// (empty for none) and collector, or a package-level group of functions or
// constants.
struct Row {
  // The row's place in the registration order, counted from 1. It is also the key by which
  // pending_rows() excludes a row and by which row 29 is told apart as the one group of functions.
  int number;
  std::string name;  // a class's Lua name; empty for a group
  // Compared literally with the base named in the generated source, so a missing base has to be
  // the empty string.
  std::string base;
  // Whether the class is registered with a collector, the function Lua's garbage collector runs
  // for an object the script owns.
  bool collector;
  // The names in the order they are registered. Empty for a class.
  Names group;
};

// Row 12 of the table, kept apart for its length. Its 48 names are the largest share of the 84
// constants counted below, and their order is part of what is compared.
Names state_constants() {
  Names names{"STATE_DEAD",
              "STATE_STARTING_GAME",
              "STATE_STANDING_IDLE",
              "STATE_SIT",
              "STATE_FIGHTING",
              "STATE_COMMERCING",
              "STATE_DOING_EMOTE",
              "STATE_CASTING",
              "STATE_MEDITATING",
              "STATE_COMBAT_MODE",
              "STATE_DOING_FLAG_CAPTURE",
              "STATE_SHOOTING_MODE",
              "STATE_STAND_BY",
              "STATE_UNENCUMBERED",
              "STATE_ENCUMBERED",
              "STATE_WEIGHT_LIMIT",
              "STATE_ARENA",
              "STATE_ENABLED",
              "STATE_KNOCK_DOWN",
              "STATE_STUN",
              "STATE_DIZZY",
              "STATE_SLEEP",
              "STATE_DANCING",
              "STATE_CARRYING",
              "STATE_FROZEN",
              "STATE_OPEN",
              "STATE_INTERACTIVE",
              "STATE_LIMIT_MOVEMENT",
              "STATE_COMBAT",
              "STATE_MAX",
              "STATE_MODE_SWITCH",
              "STATE_MODE_VAR",
              "STATE_CATEGORY_NONE",
              "STATE_CATEGORY_MOVEMENT",
              "STATE_CATEGORY_MISC",
              "STATE_CATEGORY_SYSTEM",
              "STATE_CATEGORY_INVENTORY_LOAD",
              "STATE_CATEGORY_MAX",
              "STATE_COMBAT_OFFENSIVE",
              "STATE_COMBAT_DEFENSIVE",
              "PRIORITY_MIN",
              "PRIORITY_VERY_LOW",
              "PRIORITY_LOW",
              "PRIORITY_NORMAL",
              "PRIORITY_HIGH",
              "PRIORITY_VERY_HIGH",
              "PRIORITY_MAX",
              "ACTION_FLAG_THREADED"};
  return names;
}

// The expected registration, top to bottom. A class whose base is also in the table stands after
// it, such as SpatialIndex (2) before GridSpatialIndex (3), or ObjectBase (19) before PlayerClient
// (20). The static local is built on the first call and shared by later ones, so the returned
// reference stays valid.
const std::vector<Row>& objects_rows() {
  static const std::vector<Row> rows{
      {1, "FontManager", "sigc::trackable", false, {}},
      {2, "SpatialIndex", "", false, {}},
      {3, "GridSpatialIndex", "SpatialIndex", false, {}},
      {4, "MovementObjectPhysics", "", false, {}},
      {5, "SteeringObjectPhysics", "", false, {}},
      {6, "VolumeNode", "Node", false, {}},
      {7, "VisualEffects", "", true, {}},
      {8,
       "",
       "",
       false,
       {"AC_ACTION_NAME", "AC_ACTION_INDEX", "AC_FUNCTION_NAME", "AC_DOID", "AC_TARGET_DOID",
        "AC_RADIUS", "AC_TARGET_DATA", "AC_LAST_EVENT"}},
      {9, "StateCategory", "", false, {}},
      {10,
       "",
       "",
       false,
       {"EMIT", "RECEIVE", "INMEDIATE", "CONSTANT", "START_CONSTANT", "DEFAULT"}},
      {11, "ActionableObject", "LuaEntity", false, {}},
      {12, "", "", false, state_constants()},
      {13, "StateData", "", false, {}},
      {14, "ActionInfo", "", false, {}},
      {15, "TriggerData", "", true, {}},
      {16, "ActionHandler", "", false, {}},
      {17, "ObjectBaseData", "", true, {}},
      {18, "", "", false, {"DYNAMIC_OBJECT_CLIENT", "DYNAMIC_MAPOBJECT_CLIENT", "PLAYER_CLIENT"}},
      {19, "ObjectBase", "ActionableObject", false, {}},
      {20, "PlayerClient", "ObjectBase", false, {}},
      {21, "GroundMesh", "", false, {}},
      {22, "GroundMeshes", "", true, {}},
      {23, "HeadMesh", "", false, {}},
      {24, "HeadMeshes", "", false, {}},
      {25, "AnimationInfo", "", true, {}},
      {26, "ObjectVisual", "", false, {}},
      {27, "ObjectAnimation", "", false, {}},
      {28, "ObjectAnimationData", "", false, {}},
      {29,
       "",
       "",
       false,
       {"set_animation_list", "set_animation", "get_animation", "get_composite_idle_animation_name",
        "get_composite_animation_name"}},
      {30,
       "",
       "",
       false,
       {"LAYER_PRIMARY", "LAYER_SECONDARY", "ANIMATION_FLAG_SIMPLE",
        "ANIMATION_FLAG_PARENT_BLENDING", "ANIMATION_FLAG_CURRENT_BLENDING",
        "ANIMATION_FLAG_OVERRIDE_LOOP_TO_TRUE", "ANIMATION_FLAG_OVERRIDE_LOOP_TO_FALSE",
        "ANIMATION_FLAG_WITH_SEED", "ANIMATION_FLAG_IS_PLAYER", "ANIMATION_FLAG_ENQUEUE",
        "ANIMATION_FLAG_RESET_ANIMATION", "ANIMATION_FLAG_EXCLUSIVE", "ANIMATION_FLAG_STANDARD"}},
      {31, "MovementFlags", "", false, {}},
      {32, "ControlFlags", "", false, {}},
      {33, "ObjectMovement", "", false, {}},
      {34,
       "",
       "",
       false,
       {"MOVING_FORWARD", "MOVING_BACKWARD", "MOVING_LEFT", "MOVING_RIGHT", "MOVING_STRAFE_LEFT",
        "MOVING_STRAFE_RIGHT"}},
      {35, "ClientObjectMovement", "ObjectMovement", false, {}},
  };
  return rows;
}

// Rows whose slot file is still empty; each issue that fills a slot takes
// its rows out.
const std::set<int>& pending_rows() {
  // All 35 numbers are pending at present, so the tests expect no registered entry at all. Taking
  // a number out makes its row required at once, both in the ordered list and in the check of base
  // and collector. A row numbered above 35 would not be pending and would be required from the
  // start.
  static const std::set<int> rows = [] {
    std::set<int> all;
    for (int row = 1; row <= 35; ++row) all.insert(row);
    return all;
  }();
  return rows;
}

// The type names the package declares, which are more than the classes it registers: bases,
// parameter types and signal types count as well. The spelling has to match the generated source
// exactly, down to the spaces and commas inside template arguments.
const Names kObjectsTypes{
    "AABB",
    "ActionHandler",
    "ActionInfo",
    "ActionableObject",
    "AnimationInfo",
    "CAnimationSet",
    "CAnimationSystem",
    "Chronometer",
    "ClientObjectMovement",
    "ControlFlags",
    "DynamicDataStruct",
    "DynamicObjectNode",
    "Engine3D::Animation::sp",
    "Engine3D::Mesh",
    "Event",
    "FontManager",
    "GridSpatialIndex",
    "GroundMesh",
    "GroundMeshes",
    "HeadMesh",
    "HeadMeshes",
    "HeightMapVolume",
    "LuaEntity",
    "Mesh",
    "Message",
    "MovementEvent",
    "MovementFlags",
    "MovementObjectPhysics",
    "Node",
    "ObjectAnimation",
    "ObjectAnimationData",
    "ObjectBase",
    "ObjectBaseData",
    "ObjectBody",
    "ObjectMovement",
    "ObjectVisual",
    "PlayerClient",
    "RGBA_Color",
    "Rotation3D",
    "Scene::AnimatedMeshNode",
    "Scene::SceneGraph",
    "Scene::StaticMeshNode",
    "Scene::VisibilityVolumeNode",
    "Skeleton",
    "Skin",
    "SpatialIndex",
    "SpatialObject",
    "StateCategory",
    "StateData",
    "SteeringObjectPhysics",
    "TriggerData",
    "Vector2D",
    "Vector3",
    "Vector3D",
    "VisualEffects",
    "VisualEffects::Listener",
    "Volume",
    "VolumeNode",
    "WorldMapEntity",
    "sigc::signal1<void,int>",
    "sigc::signal2<void,Resource::ID,Engine3D::Mesh*>",
    "sigc::signal2<void,int,int>",
    "sigc::signal2<void,string,RGBA_Color>",
    "sigc::signal3<void,Resource::ID,Engine3D::Animation::sp,string>",
    "sigc::signal3<void,Resource::ID,string,string>",
    "sigc::signal3<void,int,string,Resource::ID>",
    "sigc::signal3<void,int,string,bool>",
    "sigc::signal5<void,int,string,int,RGBA_Color,bool>",
    "sigc::signal6<void,Resource::ID,Engine3D::Mesh*,string,string,RGBA_Color*,float>",
    "sigc::trackable",
    "std::list<Volume*>",
    "vector_dds",
    "vector_int",
    "vector_string"};

// The same for the doll package. Some names, such as ObjectBase and Vector3D, stand in both lists,
// since a package declares the types it uses and not just those it defines.
const Names kDollTypes{"Animation",        "CAnimationSystem",
                       "CSPTexture",       "CharacterDisplay",
                       "CharacterDoll",    "Engine3D::Mesh",
                       "Matrix4D",         "ObjectBase",
                       "ObjectBody",       "RGBA_Color",
                       "ResourceEntity",   "Resource_MESH",
                       "SceneGraphWidget", "Terrain::MapobjectTemplate",
                       "Vector3D",         "sigc::signal0<void>"};

// Makes the comparison independent of order. A set also swallows repeated names, which is why the
// tests compare the sizes of the lists separately.
std::set<std::string> as_set(const Names& names) {
  return std::set<std::string>(names.begin(), names.end());
}

// Works on the text of the generated source and opens no Lua state. The types are compared as a
// set, the entries as an ordered list.
TEST(GamePackagesRegistration, ObjectsDeclareTheirTypesAndRegisterTheirRowsInOrder) {
  ASSERT_EQ(kObjectsTypes.size(), 74u);
  // The result is keyed by section: "types" holds the declared type names and "" the package-level
  // entries, where a class appears as "class " and its name.
  auto names = tolua_registration::registered_names(ORV_OBJECTS_BINDINGS_SOURCE, "objects");
  // Stops here with the path in the message if nothing could be read; otherwise the empty lists
  // would pass for a package with nothing registered.
  ASSERT_FALSE(names.empty()) << ORV_OBJECTS_BINDINGS_SOURCE;
  EXPECT_EQ(names["types"].size(), 74u);
  EXPECT_EQ(as_set(names["types"]), as_set(kObjectsTypes));

  Names want;
  // The totals cover pending rows too, so they guard the table itself against a lost or doubled
  // row: 35 rows are 28 classes and 7 groups, and the groups hold 5 functions and 84 constants.
  size_t constants = 0, classes = 0, functions = 0;
  for (const Row& row : objects_rows()) {
    if (row.name.empty()) {
      (row.number == 29 ? functions : constants) += row.group.size();
    } else {
      ++classes;
    }
    // Has to come after the counting above, or pending rows would drop out of the totals.
    if (pending_rows().count(row.number)) continue;
    if (row.name.empty()) {
      want.insert(want.end(), row.group.begin(), row.group.end());
    } else {
      want.push_back("class " + row.name);
    }
  }
  EXPECT_EQ(classes, 28u);
  EXPECT_EQ(functions, 5u);
  EXPECT_EQ(constants, 84u);
  // An exact match in both directions. A slot that is filled while its rows are still pending
  // fails here, just as a missing entry does.
  EXPECT_EQ(names[""], want);

  const auto registered =
      tolua_registration::registered_classes(ORV_OBJECTS_BINDINGS_SOURCE, "objects");
  for (const Row& row : objects_rows()) {
    // Groups have neither base nor collector, and pending classes are not in the source yet.
    if (row.name.empty() || pending_rows().count(row.number)) continue;
    SCOPED_TRACE(row.name);
    // An assertion and not an expectation, because at() below would throw for a class that is
    // absent.
    ASSERT_EQ(registered.count(row.name), 1u);
    EXPECT_EQ(registered.at(row.name).base, row.base);
    EXPECT_EQ(registered.at(row.name).collected, row.collector);
  }
}

TEST(GamePackagesRegistration, TheDollDeclaresItsTypesAndItsClassesFollowInTheirSlot) {
  ASSERT_EQ(kDollTypes.size(), 16u);
  auto names =
      tolua_registration::registered_names(ORV_CHARACTER_DOLL_BINDINGS_SOURCE, "character_doll");
  ASSERT_FALSE(names.empty()) << ORV_CHARACTER_DOLL_BINDINGS_SOURCE;
  EXPECT_EQ(names["types"].size(), 16u);
  EXPECT_EQ(as_set(names["types"]), as_set(kDollTypes));
  // CharacterDoll on SceneGraphWidget and CharacterDisplay on it, both
  // collected, come with their slot.
  EXPECT_EQ(names[""], Names{});
}

// Lets a unique_ptr close the state when a test ends, including on an early return from a failed
// ASSERT. Closing also collects the values scripts still hold, so the order in which states and
// probes are declared decides which of them ends first.
struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};
using State = std::unique_ptr<lua_State, StateCloser>;

// A fresh state with the standard libraries and no package, so that the order of opening stays the
// test's choice.
State new_state() {
  State L(luaL_newstate());
  luaL_openlibs(L.get());
  return L;
}

// The keys of the global table and of every table in it, as "name" and
// "name.key", sorted: what an open function registered.
Names registered_keys(lua_State* L) {
  // Goes one level deep: a global table Entity would give "Entity" and then names like
  // "Entity.get_instance". The global table is skipped as a member of itself, since it would list
  // every global twice, and package is skipped too. Sorting is needed because pairs() promises no
  // order, and two snapshots are compared as lists.
  const std::string chunk = R"lua(
    local out = {}
    for k, v in pairs(_G) do
      out[#out + 1] = tostring(k)
      if type(v) == "table" and k ~= "_G" and k ~= "package" then
        for member in pairs(v) do out[#out + 1] = tostring(k) .. "." .. tostring(member) end
      end
    end
    table.sort(out)
    registered_keys_out = out
  )lua";
  EXPECT_EQ(run_lua_chunk(L, chunk), "");
  Names out = lua_string_list(L, "registered_keys_out");
  // Clears the global that carried the result. If it stayed, the next snapshot would contain one
  // more key than the first and look like a changed registration.
  lua_pushnil(L);
  lua_setglobal(L, "registered_keys_out");
  out.erase(std::remove(out.begin(), out.end(), "registered_keys_out"), out.end());
  return out;
}

// Takes a snapshot of the registered keys after the first open and expects the same one after a
// second open and after the loader. Opening a package twice must therefore be harmless.
TEST(GamePackagesOpeners, EachOpenReturnsOneAndAnotherOpenChangesNothing) {
  struct Package {
    const char* name;
    int (*open)(lua_State*);
    // The entry point named luaopen_ and the package, the form that Lua's require looks for in a C
    // library.
    int (*loader)(lua_State*);
    const Names& types;
  };
  for (const Package& p : {Package{"objects", &tolua_objects_open, &luaopen_objects, kObjectsTypes},
                           Package{"character_doll", &tolua_character_doll_open,
                                   &luaopen_character_doll, kDollTypes}}) {
    SCOPED_TRACE(p.name);
    State L = new_state();
    // The entity packages are opened first, because the bases of the game classes come from there,
    // such as LuaEntity for ActionableObject.
    ASSERT_EQ(tolua_entity_open(L.get()), 1);
    ASSERT_EQ(tolua_lua_entity_open(L.get()), 1);
    EXPECT_EQ(p.open(L.get()), 1);
    // The open function returns 1 and yet leaves the stack as it found it, which matters when it
    // is called directly from C++ as here.
    EXPECT_EQ(lua_gettop(L.get()), 0);
    const Names first = registered_keys(L.get());
    EXPECT_EQ(p.open(L.get()), 1);
    EXPECT_EQ(registered_keys(L.get()), first);
    EXPECT_EQ(p.loader(L.get()), 1);
    // Drops whatever the loader left, so that the snapshot and the metatable checks start from an
    // empty stack.
    lua_settop(L.get(), 0);
    EXPECT_EQ(registered_keys(L.get()), first);
    // Both forms of every type name.
    for (const std::string& type : p.types) {
      // tolua keeps a separate metatable for the const form of a type, so "AABB" and "const AABB"
      // both have to be in the registry.
      for (const std::string& form : {type, "const " + type}) {
        luaL_getmetatable(L.get(), form.c_str());
        EXPECT_TRUE(lua_istable(L.get(), -1)) << form;
        lua_pop(L.get(), 1);
      }
    }
  }
}

// ---- the watch of game objects ----

// States with the probe package opened after the entity packages, or
// before them.
State probe_state(bool entity_packages_first) {
  State L = new_state();
  // Opening the probe package here registers ProbeObject while Entity is still unknown to the
  // state. The flag exists for the one test that needs this order.
  if (!entity_packages_first) tolua_game_object_probe_open(L.get());
  tolua_misc_open(L.get());
  tolua_entity_open(L.get());
  tolua_lua_entity_open(L.get());
  if (entity_packages_first) tolua_game_object_probe_open(L.get());
  // Comes last and once for each state, so that a test's own chunks can call helpers such as eq
  // and fails.
  EXPECT_EQ(run_lua_chunk(L.get(), kLuaTestHelpers), "");
  return L;
}

// Puts the object in the global "probe". The test keeps ownership through its unique_ptr; the
// script value merely refers to it.
void give_probe(lua_State* L, ProbeObject* probe) {
  script_push_game_object<ProbeObject>(L, probe, "ProbeObject");
  lua_setglobal(L, "probe");
}

TEST(GameObjectWatch, EntityMembersReachGameObjectsOpenedAfterTheEntityPackages) {
  auto probe = std::make_unique<ProbeObject>();
  // Both states are declared after the probe and so close before it is deleted.
  State after = probe_state(true);
  give_probe(after.get(), probe.get());
  EXPECT_EQ(run_lua_chunk(after.get(), "eq(Entity.get_instance(probe), probe:get_instance(), 'x')"),
            "");
  State before = probe_state(false);
  give_probe(before.get(), probe.get());
  // The same call is refused here: the ancestry was not known when the probe's type was
  // registered, so it does not pass for a const Entity. The message names the argument, the type
  // given and the type wanted.
  EXPECT_EQ(run_lua_chunk(before.get(), R"lua(
    fails(function() return Entity.get_instance(probe) end,
          arg_error("get_instance", 1, "ProbeObject", "const Entity"), "ancestors unknown")
  )lua"),
            "");
}

TEST(GameObjectWatch, ADeletedObjectAndItsPartsAreEmptiedInEveryState) {
  auto probe = std::make_unique<ProbeObject>();
  probe->record.set_int_var("hp", 40);
  State one = probe_state(true);
  State two = probe_state(true);
  // Both states get values for the same object, since the deletion has to reach every state that
  // holds one and not just the last. The record is stored in a global so that it outlives the
  // chunk.
  for (lua_State* L : {one.get(), two.get()}) {
    give_probe(L, probe.get());
    ASSERT_EQ(run_lua_chunk(L, R"lua(
      record = probe:get_record()
      eq(record:get_int_var("hp"), 40, "the record")
      eq(probe:get_instance(), Entity.get_instance(probe), "alive")
    )lua"),
              "");
  }
  // Deletes the object while both states still hold the probe and its record.
  probe.reset();
  for (lua_State* L : {one.get(), two.get()}) {
    // Touching either value must raise a Lua error and not read freed memory. The record fails as
    // well because get_record ties it to the probe. The closing collectgarbage() runs the
    // collector over the emptied values.
    EXPECT_EQ(run_lua_chunk(L, R"lua(
      fails(function() return Entity.get_instance(probe) end,
            "invalid 'self' in function 'get_instance'", "the probe")
      fails(function() return record:get_int_var("hp") end,
            "invalid 'self' in function 'get_int_var'", "its record")
      collectgarbage()
    )lua"),
              "");
  }
}

TEST(GameObjectWatch, APartThatEndsBeforeItsOwnerIsEmptiedInEveryState) {
  auto probe = std::make_unique<ProbeObject>();
  State one = probe_state(true);
  State two = probe_state(true);
  for (lua_State* L : {one.get(), two.get()}) {
    give_probe(L, probe.get());
    ASSERT_EQ(run_lua_chunk(L, R"lua(
      part = probe:get_part()
      eq(part.value, 7, "the part")
    )lua"),
              "");
  }
  // Handing the part to a script through get_part is what starts the watch.
  EXPECT_TRUE(probe->part->is_script_watched());
  // The new part is built before the old one is deleted, so for a moment both exist and cannot
  // share an address. The check below therefore cannot pass or fail through a reused one.
  probe->part = std::make_unique<ProbePart>();
  // The new part is not the one the scripts hold: nothing watches it yet.
  EXPECT_FALSE(probe->part->is_script_watched());
  for (lua_State* L : {one.get(), two.get()}) {
    // The probe itself is still alive here: its old part is refused while a fresh get_part()
    // works. The stale value is dropped and collected first, so that it cannot be mistaken for the
    // new part.
    EXPECT_EQ(run_lua_chunk(L, R"lua(
      fails(function() return part.value end, "invalid 'self' in accessing variable 'value'", "the ended part")
      part = nil
      collectgarbage()
      eq(probe:get_part().value, 7, "the owner hands out its new part")
    )lua"),
              "");
  }
  // A part no script was given ends without the watch.
  ProbePart unseen;
  EXPECT_FALSE(unseen.is_script_watched());
}

// ---- the hostile sweep ----

// make_stale(): a probe whose object has ended.
int make_stale_probe(lua_State* L) {
  // The unique_ptr deletes the probe as the function returns, after its value was pushed. Lua thus
  // receives a ProbeObject value that is already emptied.
  auto probe = std::make_unique<ProbeObject>();
  script_push_game_object<ProbeObject>(L, probe.get(), "ProbeObject");
  return 1;
}

// The classes of both packages, read from their generated sources, and the
// probe's: every bound function, constructor and variable called with
// hostile arguments raises a Lua error or returns.
TEST(GameHostileSweep, EveryEntryOfTheGamePackagesRaisesOrReturns) {
  // The probe's class is listed by hand because it belongs to neither generated source. It also
  // keeps the sweep from running over an empty list while the packages have no classes registered.
  Names paths{"ProbeObject"};
  for (const auto& [source, package] :
       {std::pair<const char*, const char*>{ORV_OBJECTS_BINDINGS_SOURCE, "objects"},
        {ORV_CHARACTER_DOLL_BINDINGS_SOURCE, "character_doll"}}) {
    auto names = tolua_registration::registered_names(source, package);
    for (const std::string& entry : names[""]) {
      // Takes the class entries and skips functions and constants. The prefix is six characters
      // long, so "class StateData" becomes "StateData".
      if (entry.rfind("class ", 0) == 0) paths.push_back(entry.substr(6));
    }
  }
  State L = probe_state(true);
  ASSERT_EQ(tolua_objects_open(L.get()), 1);
  ASSERT_EQ(tolua_character_doll_open(L.get()), 1);
  ASSERT_EQ(run_lua_chunk(L.get(), kLuaHostileSweep), "");
  // Both globals, sweep_make_stale and sweep_paths, are in place before the first sweep function
  // is called.
  lua_pushcfunction(L.get(), &make_stale_probe);
  lua_setglobal(L.get(), "sweep_make_stale");
  lua_newtable(L.get());
  // Lua arrays start at 1, so path 0 goes to index 1. With the string on top, the table is at -2,
  // and lua_rawseti pops the string again.
  for (size_t i = 0; i < paths.size(); ++i) {
    lua_pushstring(L.get(), paths[i].c_str());
    lua_rawseti(L.get(), -2, static_cast<int>(i + 1));
  }
  lua_setglobal(L.get(), "sweep_paths");
  // Declared after the state, so at the end of the test the probe is deleted while the state is
  // still open.
  auto probe = std::make_unique<ProbeObject>();
  give_probe(L.get(), probe.get());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The three passes run separately, so a failure names both the class and the pass. An empty
    // result says that no error escaped the sweep function itself.
    EXPECT_EQ(run_lua_chunk(L.get(), "sweep_class('" + path + "')"), "");
    EXPECT_EQ(run_lua_chunk(L.get(), "sweep_live('" + path + "')"), "");
    EXPECT_EQ(run_lua_chunk(L.get(), "sweep_static('" + path + "')"), "");
  }
  // The entries were reached and refused their arguments; the probe still
  // works.
  EXPECT_EQ(run_lua_chunk(L.get(), R"lua(
    assert(sweep_counts.raised > 0, "the entries were called")
    eq(probe:get_record():get_int_var("missing"), 0, "the probe still works")
  )lua"),
            "");
  // All the calls above have to leave the stack balanced; a leftover value shows up here.
  EXPECT_EQ(lua_gettop(L.get()), 0);
}

}  // namespace
