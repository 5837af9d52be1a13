#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "game_engine/core/game_core.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/core/game_core_test_vars.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/memory_archive.h"
#include "tests/support/recording_renderizer.h"

// A game core whose hooks leave marks in a trace the test owns (the core
// is gone by the time the test reads the last ones).
class TracingGameCore : public GameCore {
 public:
  explicit TracingGameCore(std::vector<std::string>* trace) : trace_(trace) {}

  void on_start_game_data(DynamicDataStruct* record) override {
    trace_->push_back("start_game_data:" + std::to_string(record->get_var_count()));
  }
  void register_lua_bindings(lua_State* L) override {
    // The engine packages are open by now.
    lua_getglobal(L, "gui_from_xml");
    trace_->push_back(std::string("bindings:") + (lua_isnil(L, -1) ? "nil" : "set"));
    lua_pop(L, 1);
  }
  void on_lua_ready() override {
    trace_->push_back("lua_ready:" + eval_lua_expression(get_main_state(), "core_ran"));
  }
  void on_deinitialize() override {
    trace_->push_back("deinitialize:" + eval_lua_expression(get_main_state(), "deinitialized"));
  }

 private:
  std::vector<std::string>* trace_;
};

// A game core on the real entity system and a manual clock, drawn into a
// 320 x 240 screen of the recording back end, with its scripts in a script
// source, a texture manager, and recorders as "game_app" (which answers
// "load_game_core_data" with the record `stored`), "Info" and "fx_manager".
class GameCoreFixture : public testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 240;

  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kWidth, kHeight);
    register_game_core_test_vars(world.vars);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    game_app = world.add_recorder("game_app", 0);
    stored.set_str_var("realm", "north");
    stored.set_int_var("visits", 4);
    game_app->answer = [this](resource_test::Recorder& self, const Message& msg) {
      if (std::string(msg.get_type()) != "load_game_core_data") return;
      auto* reply = new Message;
      reply->set_dynamic_data_struct_var("game_core_data", &stored);
      self.send_message("game_core_data", "game_core", 0, reply);
    };
    info = world.add_recorder("Info", 0);
    fx = world.add_recorder("fx_manager", 0);
    world.frames(1);
  }
  void TearDown() override {
    world.system.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    renderer.reset();
  }

  void add_script(const std::string& name, const std::string& text) {
    if (!source) {
      auto made = std::make_unique<MemoryArchive>();
      source = made.get();
      ASSERT_TRUE(scripts.add_script_source(made.release()));
    }
    source->add_file(name, text.data(), text.size());
  }

  // The usual init record: the screen as destination, the player 77 "hero"
  // on connection 3, the second game, world instance 5.
  Message* init_record() {
    auto* init = new Message;
    init->set_pointer_var("destination_widget", screen.get());
    init->set_int_var("player_connection_instance", 3);
    init->set_int_var(-1002, 77);
    init->set_str_var("name", "hero");
    init->set_int_var("game_started_count", 2);
    DynamicDataStruct start;
    start.set_int_var("world_instance", 5);
    init->set_dynamic_data_struct_var("start_game_data", &start);
    return init;
  }

  // Creates "game_core":0, then lets the first frames run.
  TracingGameCore* create(Message* init) {
    auto made = std::make_unique<TracingGameCore>(&trace);
    TracingGameCore* core = made.get();
    if (!world.manager->create_entity("game_core", 0, made.release(), init)) return nullptr;
    world.frames(3);
    return core;
  }
  TracingGameCore* create() { return create(init_record()); }

  void kill_core() {
    world.manager->kill_entity("game_core", 0);
    world.frames(3);
  }
  std::string eval(GameCore* core, const std::string& expression) {
    return eval_lua_expression(core->get_main_state(), expression);
  }
  std::string run(GameCore* core, const std::string& chunk) {
    return run_lua_chunk(core->get_main_state(), chunk);
  }

  resource_test::World world;
  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  std::unique_ptr<Screen> screen;
  ScriptManager scripts;
  MemoryArchive* source = nullptr;
  resource_test::Recorder* game_app = nullptr;
  resource_test::Recorder* info = nullptr;
  resource_test::Recorder* fx = nullptr;
  DynamicDataStruct stored;
  std::vector<std::string> trace;
};
