// The game core's creation, Lua globals, configuration, events, scene layers
// and deletion, on the real entity system.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/third_person_camera_node.h"
#include "game_engine/common_entities/loading_screen.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_info.h"
#include "game_engine/core/game_core_constants.h"
#include "tests/core_engine/scene/logic/spatial_index/typed_volume_node.h"
#include "tests/game_engine/core/game_core_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

namespace gc = game_core_constants;

// Creates and deletes a real game core and checks what it publishes to Lua, what it sends to other
// services and what it gives back at the end. Recorders stand in for those services and count the
// messages they get, while eval and run look into the core's own Lua state. The core script has to
// be registered before the core is created, because creation runs it. Later tests post messages
// and run two frames before checking the result. The script tests at the end work on files in a
// temporary folder.
const char* const kCoreScript = R"lua(
core_ran = true
session_at_start = next(session_data) == nil
function deinitialize_core() deinitialized = true end
)lua";

using GameCoreLife = GameCoreFixture;

TEST_F(GameCoreLife, CreationPublishesTheGlobalsInItsOrder) {
  add_script(GameCore::kCoreScript, kCoreScript);
  // Two different values, so that a mix-up of the shader model in use and the detected one shows
  // in the Lua globals below.
  recording->shader_model = 3;
  recording->detected_shader_model = 4;
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(core->is_initialized());
  ASSERT_NE(core->get_main_state(), nullptr);

  // Falls back to an empty name when there is no logger, so the comparison with CURRENT_USER works
  // either way.
  const std::string user = Logger::instance ? Logger::instance->get_user_name() : "";
  struct Global {
    const char* expression;
    std::string want;
  };
  // Each expression is evaluated in the core's state and compared as text. The last one reads a
  // value that core.lua stored while it ran, which shows that session_data was already a table
  // then but still empty.
  for (const Global& g : std::vector<Global>{
           {"SYSTEM.RAM > 0", "true"},
           {"type(SYSTEM.VRAM)", "number"},
           {"OS", "Linux"},
           {"type(OSVERSION) == 'string' and #OSVERSION > 0", "true"},
           {"CURRENT_USER", user},
           {"shader_model", "3"},
           {"gpu_shader_model", "4"},
           {"CURSOR_ATTACK", "-1"},
           {"CURSOR_TALK", "-1"},
           {"CURSOR_INTERACT", "-1"},
           {"game_started_count", "2"},
           {"world_instance", "5"},
           {"game_core", "nil"},
           {"type(model_animation_list)", "table"},
           {"type(dofile)", "function"},
           {"type(clear_function_cache)", "function"},
           {"type(lua_stats)", "function"},
           {"type(script_exists)", "function"},
           {"session_at_start", "true"},
       }) {
    EXPECT_EQ(eval(core, g.expression), g.want) << g.expression;
  }
  // User-type globals exist exactly for the types the state knows.
  lua_State* L = core->get_main_state();
  for (const auto& [global, type] : std::vector<std::pair<const char*, const char*>>{
           {"scene_graph", "ClientSceneGraph"},
           {"screen_widget", "Widget"},
           {"camera_widget", "CameraWidget"},
           {"frame_processed_signal", "sigc::signal0<void>"},
       }) {
    // Pushes the type's metatable, or nil if the state does not know the type. It has to be popped
    // again so that the stack stays level for the evaluations that follow.
    luaL_getmetatable(L, type);
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(eval(core, std::string(global) + " ~= nil"), known ? "true" : "false") << global;
  }
  // No such services here: nil whatever the state knows.
  for (const char* global : {"text_manager", "font_manager", "sound_manager", "event_import"}) {
    EXPECT_EQ(eval(core, global), "nil") << global;
  }
  EXPECT_EQ(eval(core, "screen_widget ~= nil"), "true");
  EXPECT_EQ(eval(core, "camera_widget ~= nil"), "true");

  // The game application's answer fills the session's table.
  EXPECT_EQ(game_app->count("load_game_core_data"), 1u);
  EXPECT_EQ(eval(core, "session_data.realm"), "north");
  EXPECT_EQ(eval(core, "session_data.visits"), "4");
  // The hooks: bindings after the packages, ready after core.lua, then the
  // start record.
  EXPECT_EQ(trace,
            (std::vector<std::string>{"bindings:set", "lua_ready:true", "start_game_data:1"}));

  // What creation set up around the scripts.
  EXPECT_EQ(core->get_player_connection().instance, 3);
  EXPECT_EQ(core->get_player_id(), 77);
  EXPECT_EQ(core->get_player_name(), "hero");
  // The view hangs below the screen widget and covers its full size.
  EXPECT_EQ(core->get_camera_widget().get_parent(), screen.get());
  EXPECT_EQ(core->get_camera_widget().get_width(), kWidth);
  EXPECT_EQ(core->get_camera_widget().get_height(), kHeight);
  const Scene::SceneRenderSettings& settings = core->get_camera_widget().get_render_settings();
  EXPECT_EQ(settings.render_path, "deferred");
  EXPECT_EQ(settings.post_process_changed, 1);
  EXPECT_EQ(settings.editor_window, 0);
  EXPECT_EQ(settings.in_game_window, 1);
  EXPECT_TRUE(core->get_game_core_timer().is_started());
  EXPECT_TRUE(TextureManager::get_singleton_instance()->is_unload_timer_enabled());
  // The effects manager is told of the new core exactly once and gets pointers to it and to its
  // scene graph.
  const std::vector<Message> launched = fx->of_type("game_core_launched");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].get_pointer_var("game_core_ptr"), static_cast<void*>(core));
  EXPECT_EQ(launched[0].get_pointer_var("scene_graph"),
            static_cast<void*>(core->get_scene_graph()));
  const std::vector<std::string> lines = world.log_lines();
  EXPECT_TRUE(world.contains(lines, "Default is no game interface!\n"));
  EXPECT_TRUE(world.contains(lines, "World map could not be created.\n"));
}

// The two lines carry different module names, one with a space and one without. Both are compared
// exactly, so making them alike would fail here.
TEST_F(GameCoreLife, TheLogLinesOfCreationCarryTheirModuleAndLevel) {
  add_script(GameCore::kCoreScript, kCoreScript);
  create();
  int found = 0;
  for (const auto& call : world.logger.take()) {
    if (call.message == "Default is no game interface!\n") {
      EXPECT_EQ(call.module, "GameCore");
      EXPECT_EQ(call.level, Logger::WARNING);
      ++found;
    } else if (call.message == "World map could not be created.\n") {
      EXPECT_EQ(call.module, "Game Core");
      EXPECT_EQ(call.level, Logger::ERROR_CRASH);
      ++found;
    }
  }
  // Each line must appear once; a repeated line would raise the count as well.
  EXPECT_EQ(found, 2);
}

// A missing destination and a null one are told apart by their log line, but both leave a core
// that exists without a Lua state or running timers.
TEST_F(GameCoreLife, WithoutADestinationTheCoreStaysInert) {
  add_script(GameCore::kCoreScript, kCoreScript);
  struct Case {
    const char* name;
    bool with_pointer;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", false, "Trying to initialize Game Core without destination_widget\n"},
           {"null", true, "Invalid destination_widget specified, cannot initialize GameCore\n"},
       }) {
    SCOPED_TRACE(c.name);
    auto* init = new Message;
    if (c.with_pointer) init->set_pointer_var("destination_widget", nullptr);
    GameCore* core = create(init);
    ASSERT_NE(core, nullptr);
    int lines = 0;
    for (const auto& call : world.logger.take()) {
      if (call.message != c.line) continue;
      EXPECT_EQ(call.module, "Game Core");
      EXPECT_EQ(call.level, Logger::ERROR_SEVERE);
      ++lines;
    }
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(core->is_initialized());
    EXPECT_EQ(core->get_main_state(), nullptr);
    EXPECT_FALSE(core->get_game_core_timer().is_started());
    EXPECT_FALSE(core->get_game_status_timer().is_started());
    // Three seconds of game time would bring three status reports from a running core; here none
    // may come.
    for (int i = 0; i < 3; ++i) world.frame(1000);
    EXPECT_EQ(info->count("client_status"), 0u);
    EXPECT_EQ(game_app->count("load_game_core_data"), 0u);
    kill_core();
    // Nothing was loaded, so nothing may be saved either. Saving here would hand over session data
    // that the core never had.
    EXPECT_EQ(game_app->count("save_game_core_data"), 0u);
    EXPECT_TRUE(trace.empty());
  }
}

TEST_F(GameCoreLife, ConfigurationFollowsTheVariables) {
  add_script(GameCore::kCoreScript, kCoreScript);
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  Scene::ThirdPersonCameraNode* camera = core->get_third_person_camera();
  // The rig comes with player control; the handler only needs the camera.
  camera->init(core->get_scene_graph(), nullptr, nullptr, nullptr);
  ASSERT_NE(camera->camera, nullptr);
  EXPECT_EQ(core->set_render_mode("x"), "x");
  const Scene::SceneRenderSettings& settings = core->get_camera_widget().get_render_settings();

  // In far_plane and auto_return a value of -1 means that the step does not check it. The render
  // path is checked in every step.
  struct Step {
    const char* name;
    float value;
    bool minimal;
    const char* path;
    float far_plane;
    int auto_return;
  };
  // The steps build on each other. Debug normals replace the path x and give it back when switched
  // off. A far plane of 3000 is taken as it is, but in minimal mode the wish for 2500 yields the
  // fixed value.
  for (const Step& s : std::vector<Step>{
           {"vg_debug_normals", 1, false, "debug_normals", -1, -1},
           {"vg_debug_normals", 0, false, "x", -1, -1},
           {"vg_camera_far_plane", 3000, false, "x", 3000, -1},
           {"vg_camera_far_plane", 2500, true, "x", gc::kFixedFarPlane, -1},
           {"vg_camera_auto_correct", 0, false, "x", -1, 0},
           {"vg_camera_auto_correct", 1, false, "x", -1, 1},
       }) {
    SCOPED_TRACE(std::string(s.name) + "=" + std::to_string(s.value));
    recording->minimal_mode = s.minimal;
    // The far plane is set as a float variable and the others as integers.
    if (std::string(s.name) == "vg_camera_far_plane") {
      world.vars.set_float_var(s.name, s.value);
    } else {
      world.vars.set_int_var(s.name, static_cast<int>(s.value));
    }
    EXPECT_EQ(settings.render_path, s.path);
    if (s.far_plane >= 0) {
      EXPECT_FLOAT_EQ(camera->camera->get_far_plane(), s.far_plane);
    }
    if (s.auto_return >= 0) {
      EXPECT_EQ(camera->auto_return_enabled, s.auto_return);
    }
  }
  // The debug view must not be remembered as the previous mode, or switching it off could not lead
  // back to x.
  EXPECT_EQ(core->get_prev_render_mode(), "x");
}

TEST_F(GameCoreLife, GameplayEventsAskTheScripts) {
  add_script(GameCore::kCoreScript, R"lua(
events = {}
function enable_gameplay_event(name, record)
  events[#events + 1] = "on:" .. name .. ":" .. tolua.type(record) .. ":" .. record:get_int_var("level")
end
function disable_gameplay_event(name, record)
  events[#events + 1] = "off:" .. name .. ":" .. tolua.type(record)
end
function is_gameplay_event_enabled(name)
  if name == "broken" then error("no answer") end
  if name == "a" then return 1 end
  if name == "b" then return false end
end
)lua");
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  DynamicDataStruct record;
  record.set_int_var("level", 3);
  core->enable_gameplay_event("a", &record);
  core->disable_gameplay_event("b", &record);
  EXPECT_EQ(lua_string_list(core->get_main_state(), "events"),
            (std::vector<std::string>{"on:a:DynamicDataStruct:3", "off:b:DynamicDataStruct"}));
  // Remembers the stack height. The calls below, including the one whose script function raises an
  // error, must leave it as it was.
  const int top = lua_gettop(core->get_main_state());
  // The script answers 1 for a, false for b, nothing for c, and fails for broken. The answer 1
  // alone counts as enabled; a missing answer or an error means false.
  for (const auto& [name, want] : std::vector<std::pair<const char*, bool>>{
           {"a", true}, {"b", false}, {"c", false}, {"broken", false}}) {
    EXPECT_EQ(core->is_event_enabled(name), want) << name;
  }
  EXPECT_EQ(lua_gettop(core->get_main_state()), top);
  // Without the functions: false, and nothing runs.
  EXPECT_EQ(run(core, "is_gameplay_event_enabled = nil enable_gameplay_event = nil"), "");
  EXPECT_FALSE(core->is_event_enabled("a"));
  core->enable_gameplay_event("a", &record);
  // The count stays at the two entries from before, so the call without a script function had no
  // effect and raised nothing.
  EXPECT_EQ(eval(core, "#events"), "2");
  EXPECT_EQ(lua_gettop(core->get_main_state()), top);
}

TEST_F(GameCoreLife, SessionDataFromTheNetworkIsRefused) {
  add_script(GameCore::kCoreScript, kCoreScript);
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  // The record would be valid if it came from the game application. What makes the core refuse it
  // is the network mark on the message, so north stays.
  DynamicDataStruct hostile;
  hostile.set_str_var("realm", "south");
  auto* msg = new Message;
  msg->set_dynamic_data_struct_var("game_core_data", &hostile);
  msg->set_from_network(true);
  world.post("game_core_data", "game_core", 0, msg, "player", 0);
  world.frames(2);
  EXPECT_EQ(eval(core, "session_data.realm"), "north");
  // A record of the wrong type changes nothing either.
  auto* odd = new Message;
  // The variable has the expected name but holds an integer instead of a record. The message is
  // local, so here the type is what gets it ignored.
  odd->set_int_var("game_core_data", 5);
  world.post("game_core_data", "game_core", 0, odd, "game_app", 0);
  world.frames(2);
  EXPECT_EQ(eval(core, "session_data.realm"), "north");
}

// A node of a given type, box width along x and own layer.
class LayeredNode : public TypedVolumeNode {
 public:
  // The box runs from the origin to (width, 1, 1), so the width sets the node's size. The volume
  // has to be updated after the box is set, or it would not match. An own layer of -1 means no
  // preference.
  LayeredNode(int32_t type, float width, int32_t own_layer)
      : TypedVolumeNode(type), own_layer_(own_layer) {
    set_box(Vector3D(0, 0, 0), Vector3D(width, 1, 1));
    update_volume();
  }
  int32_t get_preferred_spatial_layer() const override { return own_layer_; }

 private:
  int32_t own_layer_;
};

TEST_F(GameCoreLife, TheSceneAsksTheCoreForLayersAndDistances) {
  add_script(GameCore::kCoreScript, kCoreScript);
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  Scene::GridSpatialIndex* index = core->get_scene_graph()->get_spatial_index();
  ASSERT_NE(index, nullptr);
  // One layer comes on top of the gameplay layers, which makes room for layer 0 beside the layers
  // numbered from 1.
  EXPECT_EQ(index->get_layer_count(), static_cast<uint32_t>(1 + gc::kGameplayLayerCount));
  Scene::LayerChooser* chooser = index->get_layer_chooser();
  ASSERT_NE(chooser, nullptr);

  // The factor scales every distance, so kind 0 with 700 must give 1400. Kinds above 4 and
  // negative kinds share one distance.
  world.vars.set_float_var("vg_grid_distance_factor", 2.0f);
  for (const auto& [kind, want] :
       std::vector<std::pair<int32_t, float>>{{0, 700.0f},
                                              {1, gc::kKindDistance1},
                                              {2, gc::kKindDistance2},
                                              {3, gc::kKindDistance3},
                                              {4, gc::kKindDistance4},
                                              {5, gc::kKindDistanceOther},
                                              {9, gc::kKindDistanceOther},
                                              {-3, gc::kKindDistanceOther}}) {
    EXPECT_FLOAT_EQ(chooser->get_culling_distance(kind), 2.0f * want) << kind;
  }

  struct NodeCase {
    int32_t type;
    float width;
    int32_t own_layer;
    int32_t want;
  };
  // Larger nodes get lower layer numbers. The averages lie between two neighbouring limits, and a
  // width of exactly kLayerSize4 still gives 5, so a node must exceed a limit to move up. The
  // special kind goes to layer 0 whatever its width, and a node's own layer overrides both rules.
  for (const NodeCase& n : std::vector<NodeCase>{
           {0, gc::kLayerSize1 + 1, -1, 1},
           {0, (gc::kLayerSize1 + gc::kLayerSize2) / 2, -1, 2},
           {0, (gc::kLayerSize2 + gc::kLayerSize3) / 2, -1, 3},
           {0, (gc::kLayerSize3 + gc::kLayerSize4) / 2, -1, 4},
           {0, gc::kLayerSize4 / 2, -1, 5},
           {0, gc::kLayerSize4, -1, 5},
           {gc::kLayerZeroKind, gc::kLayerSize1 + 1, -1, 0},
           {gc::kLayerZeroKind, 1, 2, 2},
           {0, gc::kLayerSize1 + 1, 2, 2},
       }) {
    LayeredNode node(n.type, n.width, n.own_layer);
    EXPECT_EQ(chooser->get_layer(&node, "Node"), n.want)
        << "type " << n.type << " width " << n.width << " own " << n.own_layer;
  }
  // A null node is answered with layer 0 instead of being followed.
  EXPECT_EQ(core->get_layer(nullptr), 0);
}

TEST_F(GameCoreLife, DeletionSavesTheSessionAndTearsDownInOrder) {
  add_script(GameCore::kCoreScript, kCoreScript);
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  // Written by a script after the load, so the save must carry it together with the loaded realm.
  EXPECT_EQ(run(core, "session_data.score = 'nine'"), "");
  // The status report, once a second while the game runs.
  for (int i = 0; i < 3; ++i) world.frame(1000);
  const std::vector<Message> status = info->of_type("client_status");
  ASSERT_EQ(status.size(), 3u);
  for (const Message& m : status) {
    ASSERT_TRUE(m.is_var("dob_count"));
    const DynamicDataStruct& counts = m.get_dynamic_data_struct_var("dob_count");
    for (const char* name :
         {"dobs", "mobs", "npcs", "players", "mapobjects", "mo_loaded_meshes", "mo_total_meshes"}) {
      EXPECT_TRUE(counts.is_var(name)) << name;
    }
  }
  world.logger.take();
  // Clears the hooks traced during creation, so that only those of the deletion are compared.
  trace.clear();

  kill_core();
  const std::vector<Message> saved = game_app->of_type("save_game_core_data");
  // The session is saved once, and the record holds both the loaded and the added value. It must
  // be read from Lua before the state closes.
  ASSERT_EQ(saved.size(), 1u);
  const DynamicDataStruct& data = saved[0].get_dynamic_data_struct_var("game_core_data");
  EXPECT_EQ(data.get_str_var("realm"), "north");
  EXPECT_EQ(data.get_str_var("score"), "nine");
  // No "kill_player": the error is reported and deletion goes on.
  bool reported = false;
  for (const auto& call : world.logger.take()) {
    reported = reported || call.message.find("attempt to call") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(trace, std::vector<std::string>{"deinitialize:true"});
  EXPECT_FALSE(TextureManager::get_singleton_instance()->is_unload_timer_enabled());
  // The view has left the screen widget, which outlives the core and would otherwise keep a child
  // that is gone.
  EXPECT_EQ(screen->get_child_count(), 0);
  for (int i = 0; i < 3; ++i) world.frame(1000);
  // Still three after three more seconds: the report timer ended with the core.
  EXPECT_EQ(info->count("client_status"), 3u);
}

TEST_F(GameCoreLife, TheServicesOfTheGameAreMadeWhenTheirTypesExist) {
  add_script(GameCore::kCoreScript, kCoreScript);
  // "fx_manager" exists already (the recorder); "lod_system" is made from
  // its type and goes with the game core.
  world.manager->register_entity_type("lod_system",
                                      [] { return std::make_unique<resource_test::Recorder>(); });
  // The core reuses an fx_manager that is already there and makes the missing lod_system. At
  // deletion it removes what it made itself, so the recorder must still be the same entity
  // afterwards.
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(world.manager->get_entity("fx_manager", 0), fx);
  EXPECT_NE(world.manager->get_entity("lod_system", 0), nullptr);
  kill_core();
  EXPECT_EQ(world.manager->get_entity("lod_system", 0), nullptr);
  EXPECT_EQ(world.manager->get_entity("fx_manager", 0), fx);
}

TEST_F(GameCoreLife, AnEffectsManagerIsMadeWhenThereIsNone) {
  add_script(GameCore::kCoreScript, kCoreScript);
  // The fixture's recorder is removed first, and the frames let the removal finish, so the address
  // is free when the core looks for an effects manager.
  world.manager->kill_entity("fx_manager", 0);
  world.frames(2);
  world.manager->register_entity_type("fx_manager",
                                      [] { return std::make_unique<resource_test::Recorder>(); });
  ASSERT_NE(create(), nullptr);
  auto* made = dynamic_cast<resource_test::Recorder*>(world.manager->get_entity("fx_manager", 0));
  ASSERT_NE(made, nullptr);
  // The new manager also hears of the launch, so it has to exist before that message goes out.
  EXPECT_EQ(made->count("game_core_launched"), 1u);
  // Without a type nothing is made: "lod_system" is not registered here.
  EXPECT_EQ(world.manager->get_entity("lod_system", 0), nullptr);
}

TEST_F(GameCoreLife, TheLoadingScreenHidesTheView) {
  add_script(GameCore::kCoreScript, kCoreScript);
  // The loading screen runs its own script, and this empty function is all the test needs of it.
  add_script(LoadingScreen::kScriptPath, "function lua_interface(self, msg, name) end\n");
  // release() hands the screen over to the entity manager, so the test must not delete it.
  world.manager->create_entity("loading_screen", 0, make_loading_screen().release(), nullptr);
  world.frames(2);
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  const CameraWidget& view = core->get_camera_widget();
  EXPECT_TRUE(view.is_visible());
  // Showing the loading screen hides the view and hiding it brings the view back, so the two are
  // never visible together.
  for (const auto& [message, visible] :
       std::vector<std::pair<const char*, bool>>{{"show", false}, {"hide", true}}) {
    world.post(message, "loading_screen", 0, new Message, "game_app", 0);
    world.frames(2);
    EXPECT_EQ(view.is_visible(), visible) << message;
  }
  kill_core();
  // Gone with the core: the screen's signals reach nothing now.
  world.post("show", "loading_screen", 0, new Message, "game_app", 0);
  // There is nothing to compare here. A connection left behind would call into the deleted core
  // during these frames.
  world.frames(2);
}

TEST_F(GameCoreLife, TheCompassRotationGoesToTheScript) {
  add_script(GameCore::kCoreScript,
             "angles = {}\n"
             "function set_compass_rotation(a) angles[#angles + 1] = "
             "tostring(a) end\n");
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  core->set_compass_rotation(1.5f);
  EXPECT_EQ(lua_string_list(core->get_main_state(), "angles"), std::vector<std::string>{"1.5"});
  EXPECT_EQ(run(core, "set_compass_rotation = nil"), "");
  // The script function is gone by now. The call must do nothing and leave the stack at this
  // height.
  const int top = lua_gettop(core->get_main_state());
  core->set_compass_rotation(2.0f);
  EXPECT_EQ(lua_gettop(core->get_main_state()), top);
}

TEST_F(GameCoreLife, TheConsoleGetsTheAudioPackage) {
  add_script(GameCore::kCoreScript, kCoreScript);
  // The console is a Lua entity with a state of its own. It has to exist before the core is
  // created, since creation is when it gets the package.
  ASSERT_TRUE(world.manager->create_entity("console", 0, new LuaEntity));
  world.frames(2);
  auto* console = dynamic_cast<LuaEntity*>(world.manager->get_entity("console", 0));
  ASSERT_NE(console, nullptr);
  lua_State* L = console->get_main_state();
  ASSERT_NE(L, nullptr);
  // A type is known to a state when its metatable is registered there. The pop keeps the console's
  // stack level.
  auto knows_sound_manager = [L] {
    luaL_getmetatable(L, "SoundManager");
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    return known;
  };
  EXPECT_FALSE(knows_sound_manager());
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(knows_sound_manager());
  // The two states are separate, so the package had to be added to the console's state as well as
  // to the core's.
  EXPECT_NE(core->get_main_state(), L);
}

TEST_F(GameCoreLife, TheRaceMeshesAreAskedForInOrderAndGivenBack) {
  add_script(GameCore::kCoreScript, kCoreScript);
  world.manager->register_entity_type("mesh_manager", &MeshManager::create);
  // Takes the place of the resource manager, so the load requests of the mesh manager can be read
  // back in order.
  resource_test::Recorder* resources = world.add_recorder("resource_manager", 0);
  world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
  world.frames(2);
  MeshManager* meshes = MeshManager::get_singleton_instance();
  ASSERT_NE(meshes, nullptr);
  Message* init = init_record();
  // The nested record is copied, extended and put back, which keeps the fixture's other start
  // values.
  DynamicDataStruct start = init->get_dynamic_data_struct_var("start_game_data");
  // Mesh 12 is named twice. It is loaded once, in the place where it first appears, but used
  // twice, so the requests are 12, 11 and the use counts 2 and 1.
  std::vector<int32_t> ids = {12, 11, 12};
  start.set_int_array_var("race_resource_ids", &ids);
  init->set_dynamic_data_struct_var("start_game_data", &start);
  ASSERT_NE(create(init), nullptr);
  std::vector<int32_t> asked;
  for (const Message& m : resources->of_type("request_resource_load")) {
    asked.push_back(m.get_int_var("id"));
  }
  EXPECT_EQ(asked, (std::vector<int32_t>{12, 11}));
  ASSERT_EQ(meshes->get_entries().count(12), 1u);
  EXPECT_EQ(meshes->get_entries().at(12)->use_count, 2);
  EXPECT_EQ(meshes->get_entries().at(11)->use_count, 1);
  kill_core();
  for (int32_t id : {11, 12}) {
    const auto found = meshes->get_entries().find(id);
    // Both uses of 12 have to be given back. The manager may then drop the entry or keep it
    // unused, and either is accepted.
    EXPECT_TRUE(found == meshes->get_entries().end() || found->second->use_count == 0) << id;
  }
}

// Scripts run through "dofile" from a folder on disk, which is the working
// folder.
class GameCoreScripts : public GameCoreFixture {
 protected:
  void SetUp() override {
    GameCoreFixture::SetUp();
    work = temp.path() / "work";
    // The folders have to exist before write() opens files in them.
    std::filesystem::create_directories(work / "scripts");
    write("scripts/core.lua", "core_ran = true\n");
    write("scripts/extra.lua", "extra_runs = (extra_runs or 0) + 1\nfunction walk_fn() end\n");
    // Lands beside the work folder, not in it. The file really exists, so when a script cannot
    // reach it, the path is the reason.
    write("../outside.lua", "outside_ran = true\n");
    guard = std::make_unique<WorkingFolderGuard>(work);
    ASSERT_TRUE(scripts.add_script_source(new DirectoryArchive(work.string(), 0)));
  }
  void TearDown() override {
    // The core goes first, while the working folder is still in place. The old folder is restored
    // next, before the temporary one is removed.
    GameCoreFixture::TearDown();
    guard.reset();
  }
  void write(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((work / name).string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  TempDir temp;
  std::filesystem::path work;
  std::unique_ptr<WorkingFolderGuard> guard;
};

TEST_F(GameCoreScripts, ChangedScriptsRunAgainOnReload) {
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(run(core, "dofile('scripts/extra.lua')"), "");
  EXPECT_EQ(eval(core, "extra_runs"), "1");
  // Running a script through dofile notes its time under the path as it was given; reloading
  // compares against these times.
  ASSERT_NE(core->get_script_times().find("scripts/extra.lua"), nullptr);

  ActionHandler* handler = core->get_action_handler();
  handler->add_action("walk", "", 0, 0, 0, 0);
  // Looking the function up fills the action's cache, which gives the reload below something to
  // clear.
  ASSERT_NE(handler->get_action_function("walk", "walk_fn"), nullptr);
  ASSERT_FALSE(handler->get_action("walk")->function_cache.empty());

  // Unchanged: a reload runs nothing again.
  world.post("reload_scripts", "game_core", 0, new Message, "game_app", 0);
  world.frames(2);
  EXPECT_EQ(eval(core, "extra_runs"), "1");

  const std::filesystem::path file = work / "scripts/extra.lua";
  // Moves the file's time ten seconds ahead instead of rewriting it, so the change is seen however
  // coarse the file system's times are.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  world.logger.take();
  world.post("reload_scripts", "game_core", 0, new Message, "game_app", 0);
  world.frames(2);
  EXPECT_EQ(eval(core, "extra_runs"), "2");
  // The cache held a function of the earlier run. The script has defined walk_fn anew, so keeping
  // the entry would go on calling the old one.
  EXPECT_TRUE(handler->get_action("walk")->function_cache.empty());
  int lines = 0;
  for (const auto& call : world.logger.take()) {
    if (call.message == "(game_core:0)  - scripts/extra.lua was modified, reloading...") {
      EXPECT_EQ(call.module, "GameCore");
      EXPECT_EQ(call.level, Logger::INFO);
      ++lines;
    }
  }
  // The changed script alone is reported; core.lua is unchanged and gives no line.
  EXPECT_EQ(lines, 1);

  // From the network the reload is refused.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  // The file is newer again, so an accepted reload would raise the count to 3.
  auto* hostile = new Message;
  hostile->set_from_network(true);
  world.post("reload_scripts", "game_core", 0, hostile, "player", 0);
  world.frames(2);
  EXPECT_EQ(eval(core, "extra_runs"), "2");
}

TEST_F(GameCoreScripts, PathsLeavingTheFolderAreNeitherTimedNorRun) {
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  const size_t before = core->get_script_times().size();
  // Three ways out of the folder: directly upwards, upwards through a subfolder, and by an
  // absolute path. Each must return something other than 0 and leave the script unrun.
  for (const std::string& path :
       {std::string("../outside.lua"), std::string("scripts/../../outside.lua"),
        (temp.path() / "outside.lua").string()}) {
    EXPECT_EQ(eval(core, "dofile('" + path + "') ~= 0"), "true") << path;
    EXPECT_EQ(eval(core, "outside_ran"), "nil") << path;
  }
  // A refused path is not noted either, or a later reload could run it.
  EXPECT_EQ(core->get_script_times().size(), before);
  // A missing script is not timed; the script manager reports it.
  EXPECT_EQ(eval(core, "dofile('scripts/none.lua') ~= 0"), "true");
  EXPECT_EQ(core->get_script_times().find("scripts/none.lua"), nullptr);
  // Not a text: an argument error, nothing else.
  EXPECT_NE(run(core, "dofile({})"), "");
}

TEST_F(GameCoreScripts, LuaStatsLogsOneLinePerCall) {
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  world.logger.take();
  EXPECT_EQ(run(core, "lua_stats() lua_stats() lua_stats()"), "");
  int lines = 0;
  for (const auto& call : world.logger.take()) {
    if (call.module != "ZoneServer") continue;
    EXPECT_EQ(call.level, Logger::INFO);
    // A search from the end that may begin no later than position 0 tests whether the line starts
    // with this text.
    EXPECT_EQ(call.message.rfind("(game_core:0)  - State size: ", 0), 0u) << call.message;
    EXPECT_EQ(call.message.substr(call.message.size() - 3), " kb");
    ++lines;
  }
  EXPECT_EQ(lines, 3);
}

// The game's scripts hear the camera widget's picking questions.
TEST_F(GameCoreLife, ScriptsConnectHandlersToThePickingSignals) {
  // The handler notes each id it is asked about and says yes to 7 only. The connection is kept in
  // a global, so the test can check its type from outside.
  add_script(GameCore::kCoreScript, R"lua(
    asked = {}
    picking = connect_signal(camera_widget.pick_object_request, function(id, self)
      asked[#asked + 1] = id
      return id == 7
    end)
  )lua");
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(eval(core, "tolua.type(picking)"), "lua_connection");
  // The script's answer comes back as the result of the signal: true for 7 and false for 8. Both
  // ids are noted, so the handler ran each time.
  EXPECT_TRUE(core->get_camera_widget().pick_object_request.emit(7));
  EXPECT_FALSE(core->get_camera_widget().pick_object_request.emit(8));
  EXPECT_EQ(eval(core, "table.concat(asked, ' ')"), "7 8");
}

}  // namespace
