#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "game_engine/core/game_app.h"
#include "game_engine/core/game_core.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/core/game_core_test_vars.h"
#include "tests/support/memory_archive.h"
#include "tests/support/recording_renderizer.h"

// A game core with an empty script that keeps a copy of its init record.
class RecordingGameCore : public GameCore {
 public:
  void creation_notify(Message* init_msg) override {
    if (init_msg) init_record = *init_msg;
    GameCore::creation_notify(init_msg);
  }
  DynamicDataStruct init_record;
};

// A game application that counts the losses of its game core.
class CountingGameApp : public GameApp {
 public:
  void on_game_core_destroyed() override { ++cores_lost; }
  int cores_lost = 0;
};

// The game application on the real entity system and a manual clock, its
// window on a 320 x 240 screen of the recording back end, with the test
// game core registered as "game_core" and a script source whose core
// script is empty; "player_connection":0 and "asker":2 are recorders.
class GameAppFixture : public testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 240;

  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kWidth, kHeight);
    register_game_core_test_vars(world.vars);
    world.vars.set_int_var("vg_wireframe_mode", 0, GlobalVars::VAR);
    world.vars.set_int_var("vg_wireframe_mode", 0);
    auto source = std::make_unique<MemoryArchive>();
    source->add_file(GameCore::kCoreScript, "", 0);
    ASSERT_TRUE(scripts.add_script_source(source.release()));
    world.manager->register_entity_type("game_core",
                                        [] { return std::make_unique<RecordingGameCore>(); });
    player_connection = world.add_recorder("player_connection", 0);
    asker = world.add_recorder("asker", 2);
    world.frames(1);
  }
  void TearDown() override {
    world.system.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    renderer.reset();
  }

  // The creation record as the product's scripts hand it over.
  static Message* creation_record() {
    auto* init = new Message;
    init->set_str_var("username", "hero");
    init->set_int_var("game_connection_instance", 3);
    init->set_int_var("player_connection_instance", 4);
    return init;
  }

  // "game_app":0 on the screen, then a frame.
  CountingGameApp* create_app(Message* init = creation_record()) {
    auto made = std::make_unique<CountingGameApp>();
    CountingGameApp* app = made.get();
    app->set_screen(screen.get());
    if (!world.manager->create_entity("game_app", 0, made.get(), init)) return nullptr;
    made.release();
    frame();
    return app;
  }

  void frame() { world.frame(16); }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }

  // A message to the application from `from`:`instance`, then frames.
  void post(const char* type, Message* msg = nullptr, const char* from = "player_connection",
            int32_t instance = 0) {
    world.post(type, "game_app", 0, msg, from, instance);
    frames(3);
  }
  void start_session() {
    auto* msg = new Message;
    msg->set_str_var("name", "hero");
    DynamicDataStruct start;
    start.set_int_var("world_instance", 5);
    msg->set_dynamic_data_struct_var("start_game_data", &start);
    post("connection_established", msg);
  }
  RecordingGameCore* core() {
    return dynamic_cast<RecordingGameCore*>(world.manager->get_entity("game_core", 0));
  }
  Entity* app_entity() { return world.manager->get_entity("game_app", 0); }

  resource_test::World world;
  std::unique_ptr<Renderizer> renderer;
  std::unique_ptr<Screen> screen;
  ScriptManager scripts;
  resource_test::Recorder* player_connection = nullptr;
  resource_test::Recorder* asker = nullptr;
};
