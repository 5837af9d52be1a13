// The skin loader with the script manager reading a temporary scripts
// folder.
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_event_import.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh skin state and a script manager that reads from a temporary folder. A
// test writes a script, loads it by name and compares the address of the result with the empty
// skin, which is what a failed load returns. The loader is reached through static calls, so what
// it holds outlasts a fixture; this is why the state is closed at both ends and why script names
// are made unique. Log lines are gathered in calls, which take_log() fills.
class SkinLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test starts a skin state of its own; skins cached by other tests
    // have other paths.
    SkinLoader::close_state();
    manager = std::make_unique<ScriptManager>();
    auto source = std::make_unique<DirectoryArchive>(temp.path().string(), 0);
    ASSERT_TRUE(manager->add_script_source(source.get()));
    // The script manager holds the source from here on. Ownership is let go only after the call
    // succeeded, so on a failed assertion the pointer still deletes it.
    source.release();
  }
  void TearDown() override {
    SkinLoader::close_state();
    manager.reset();
  }

  // Writes a script under the scripts folder with a modification time of
  // `seconds` past a fixed moment.
  void write(const std::string& name, const std::string& text, int seconds = 0) {
    const fs::path path = temp.path() / name;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes the file at the end of this statement. It has to be closed before
    // the time is set, as a later write would change the time again.
    std::ofstream(path, std::ios::binary) << text;
    // The time is counted from an hour before the call, so a script written with 10 is about ten
    // seconds newer than one written just before with 0, without any waiting.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                  std::chrono::seconds(seconds));
  }

  // A path no other test of the process uses.
  std::string unique(const std::string& stem) {
    // The fixture's address alone could come up again after the fixture is freed, so the test's
    // name is added to it.
    return stem + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Reads a global of the skin state. lua_tonumber() gives 0 for a name that is unset or not a
  // number, and the pop leaves the stack as it was.
  double global_number(const char* name) {
    lua_State* L = SkinLoader::get_state();
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }

  // Counts exact matches among the lines already moved to calls, so take_log() has to run first.
  size_t logged(const std::string& message) {
    size_t count = 0;
    for (const auto& call : calls) count += call.message == message ? 1 : 0;
    return count;
  }
  // Appends to calls; tests that need a fresh count clear it themselves.
  void take_log() {
    for (auto& call : logger.take()) calls.push_back(call);
  }

  RecordingLogger logger;
  std::vector<RecordingLogger::Call> calls;
  TempDir temp;
  std::unique_ptr<ScriptManager> manager;
};

// Only a table that is a plain list of numbers becomes a double array, at whatever depth it lies.
// Tables with named keys and empty tables stay records.
TEST_F(SkinLoaderTest, NumberArraysBecomeDoubleArraysAndRecordsStay) {
  const std::string name = unique("arrays");
  write("scripts/gui/skins/" + name + ".lua",
        "ui_theme = { Button = { color = {1, 0.5, 0.25, 1}, pad = {1, 2, x = 3},"
        " deep = { inner = {7, 8} }, empty = {}, label = 'ok' } }");
  Skin& skin = SkinLoader::load_skin(name);
  ASSERT_NE(&skin, &SkinLoader::get_empty_skin());
  ASSERT_EQ(skin.get_var_type("Button"), DynamicDataStruct::T_DDS);
  const DynamicDataStruct& button = skin.get_dynamic_data_struct_var("Button");
  ASSERT_EQ(button.get_var_type("color"), DynamicDataStruct::T_DOUBLE_ARRAY);
  EXPECT_EQ(button.get_double_array_var("color"), (std::vector<double>{1, 0.5, 0.25, 1}));
  // The list 1, 2 also has the key x, and that one named key keeps the whole table a record.
  EXPECT_EQ(button.get_var_type("pad"), DynamicDataStruct::T_DDS);
  const DynamicDataStruct& deep = button.get_dynamic_data_struct_var("deep");
  ASSERT_EQ(deep.get_var_type("inner"), DynamicDataStruct::T_DOUBLE_ARRAY);
  EXPECT_EQ(deep.get_double_array_var("inner"), (std::vector<double>{7, 8}));
  EXPECT_EQ(button.get_var_type("empty"), DynamicDataStruct::T_DDS);
  EXPECT_EQ(button.get_str_var("label"), "ok");
}

TEST_F(SkinLoaderTest, CachedUntilTheFileIsNewer) {
  const std::string name = unique("cached");
  const std::string path = "scripts/gui/skins/" + name + ".lua";
  write(path, "runs = (runs or 0) + 1; ui_theme = { Panel = { alpha = 1 } }");
  // The script adds 1 to a global on each run, so runs tells how often it was executed. After two
  // loads it is still 1: the second came from the cache.
  Skin& first = SkinLoader::load_skin(name);
  Skin& again = SkinLoader::load_skin(name);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(global_number("runs"), 1);

  write(path, "runs = (runs or 0) + 1; ui_theme = { Panel = { alpha = 2 } }", 10);
  Skin& reloaded = SkinLoader::load_skin(name);
  // The reload fills the same object again, so references handed out earlier stay valid.
  EXPECT_EQ(&reloaded, &first);
  EXPECT_EQ(global_number("runs"), 2);
  // The holder of the first reference sees the new content.
  EXPECT_EQ(first.get_dynamic_data_struct_var("Panel").get_double_var("alpha"), 2);
  EXPECT_NE(first.get_associated(), nullptr);

  // A failing script gives the empty skin and leaves the cached one.
  write(path, "ui_theme = {", 20);
  // Drops earlier lines so that the count of 1 below is about this load alone.
  logger.take();
  Skin& failed = SkinLoader::load_skin(name);
  take_log();
  EXPECT_EQ(&failed, &SkinLoader::get_empty_skin());
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(logged("Error loading skin script"), 1u);
  bool at_level = false;
  for (const auto& call : calls) {
    at_level |= call.message == "Error loading skin script" && call.module == "SkinLoader" &&
                call.level == Logger::ERROR_MINOR;
  }
  EXPECT_TRUE(at_level);
  // The skin loaded before still holds alpha 2, although the file behind it no longer parses.
  EXPECT_EQ(first.get_dynamic_data_struct_var("Panel").get_double_var("alpha"), 2);
  // The file has not changed since, but the failure cached nothing: it runs
  // again.
  calls.clear();
  EXPECT_EQ(&SkinLoader::load_skin(name), &SkinLoader::get_empty_skin());
  take_log();
  EXPECT_EQ(logged("Error loading skin script"), 1u);
}

TEST_F(SkinLoaderTest, PathsOfNames) {
  struct Case {
    const char* name;
    const char* path;
  };
  // A plain name is put in the skins folder and given the extension. A name with a slash, a
  // backslash or a dot counts as a path and is left as it is.
  const Case cases[] = {
      {"main", "scripts/gui/skins/main.lua"},
      {"a/b", "a/b"},
      {"b.x", "b.x"},
      {"a\\b", "a\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SkinLoader::skin_path(c.name), c.path) << c.name;

  // A skin outside the skins folder is found by its path from the root of the script source.
  write("elsewhere/look.lua", "ui_theme = { Where = { here = true } }");
  Skin& skin = SkinLoader::load_skin("elsewhere/look.lua");
  EXPECT_TRUE(skin.get_dynamic_data_struct_var("Where").get_bool_var("here"));
}

TEST_F(SkinLoaderTest, HelpersRunOnceWithTheState) {
  // Without the helpers script the failure is logged once per state.
  const std::string name = unique("helpers");
  write("scripts/gui/skins/" + name + ".lua", "ui_theme = { A = { b = 1 } }");
  logger.take();
  SkinLoader::load_skin(name);
  // No such script exists, but this load uses the state already prepared, so the helpers are not
  // tried again and the count stays at 1.
  SkinLoader::load_skin(unique("absent"));
  take_log();
  EXPECT_EQ(logged("Error loading helpers script"), 1u);

  // The helpers run only when a state is prepared, so the state must be closed for the new script
  // to be picked up.
  SkinLoader::close_state();
  write("common_scripts/helpers.lua", "function helper_size() return 12 end");
  const std::string with_helper = unique("with_helper");
  write("scripts/gui/skins/" + with_helper + ".lua", "ui_theme = { A = { size = helper_size() } }");
  calls.clear();
  Skin& skin = SkinLoader::load_skin(with_helper);
  take_log();
  EXPECT_EQ(logged("Error loading helpers script"), 0u);
  // The skin's script calls helper_size() itself, so the value 12 shows that the helpers ran
  // before it and in the same state.
  EXPECT_EQ(skin.get_dynamic_data_struct_var("A").get_double_var("size"), 12);
}

// The steps the skin state was prepared with, as the probe heard them.
std::vector<std::string> heard_steps;
lua_State* heard_state = nullptr;

// Handed over by address, so it has no fixture to write to and keeps what it hears in the two
// variables above.
void hear_step(lua_State* L, const char* name) {
  heard_steps.emplace_back(name);
  heard_state = L;
}

TEST_F(SkinLoaderTest, TheStateOpensItsPackagesInOrderWithTheGuiPackage) {
  TestEventImport dispatcher;
  heard_steps.clear();
  // The probe is set just around get_state(). SetUp() closed any earlier state, so this call has
  // to prepare a new one and every step is heard.
  LuaOpener::set_probe(&hear_step);
  lua_State* L = SkinLoader::get_state();
  LuaOpener::set_probe(nullptr);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(heard_state, L);
  // The whole list is compared, so an added, missing or moved step fails the test. The helpers
  // script comes last, after the packages and helper functions are in place.
  EXPECT_EQ(heard_steps,
            (std::vector<std::string>{"luaL_openlibs", "tolua_misc_open", "register_gui_helpers",
                                      "register_lua_helpers", "common_scripts/helpers.lua"}));
  for (const char* name : {"Widget", "gui", "event_import", "DynamicDataStruct", "string"}) {
    lua_getglobal(L, name);
    EXPECT_FALSE(lua_isnil(L, -1)) << name;
    lua_pop(L, 1);
  }
  // Prepared once per state.
  heard_steps.clear();
  LuaOpener::set_probe(&hear_step);
  EXPECT_EQ(SkinLoader::get_state(), L);
  LuaOpener::set_probe(nullptr);
  // The second call returned the same state without a single step.
  EXPECT_TRUE(heard_steps.empty());
}

TEST_F(SkinLoaderTest, ResolversAreConnectedOnce) {
  // Each round closes its state, so the next load prepares a new one. Connecting the resolvers
  // once per state would leave ten connections on each signal instead of 1.
  for (int i = 0; i < 10; ++i) {
    const std::string name = unique("ten" + std::to_string(i));
    write("scripts/gui/skins/" + name + ".lua",
          "ui_theme = { N = { i = " + std::to_string(i) + " } }");
    SkinLoader::load_skin(name);
    SkinLoader::close_state();
  }
  EXPECT_EQ(Skin::image_by_resource_number.size(), 1u);
  EXPECT_EQ(Skin::texture_by_resource_number.size(), 1u);
  EXPECT_EQ(Skin::image_by_resource_name.size(), 1u);
  EXPECT_EQ(Skin::texture_by_resource_name.size(), 1u);
  EXPECT_EQ(Skin::font_by_description.size(), 1u);
  // Without their targets the resolvers answer nothing.
  logger.take();
  EXPECT_EQ(Skin::image_by_resource_number.emit(5), 0);
  EXPECT_EQ(Skin::texture_by_resource_number.emit(5), 0);
  EXPECT_EQ(Skin::image_by_resource_name.emit("x"), 0);
  // Here "nothing" is -1, while the other four resolvers answer 0.
  EXPECT_EQ(Skin::texture_by_resource_name.emit("x"), -1);
  EXPECT_EQ(Skin::font_by_description.emit(FontDescription("x", "")), 0u);
}

// Skins whose tables share tables (a few lines that would convert to
// gigabytes), nest too deep or loop are refused with one line each; a
// skin just within both limits loads.
TEST_F(SkinLoaderTest, SkinsPastTheValueOrDepthLimitAreRefusedWithALine) {
  struct Case {
    const char* name;
    std::string script;
    bool loads;
  };
  // The scripts start from one empty table and wrap it once per round, so n rounds nest n + 1
  // tables. One round less than the limit gives exactly kMaxTableDepth tables, and as many rounds
  // as the limit gives one too many.
  const std::string depth_inside = std::to_string(SkinLoader::kMaxTableDepth - 1);
  const std::string depth_past = std::to_string(SkinLoader::kMaxTableDepth);
  // In "shared" each of the 40 rounds refers four times to the table before it, so 4 to the power
  // of 40 paths lead to the one inner list if every reference is converted anew. "wide" is shallow
  // but holds 300000 numbers. "looped" contains itself and so has no end in depth.
  const std::vector<Case> cases = {
      {"shared", R"lua(
        local t = {1, 2, 3, 4, 5, 6, 7, 8}
        for i = 1, 40 do t = {a = t, b = t, c = t, d = t} end
        ui_theme = {button = {deep = t}}
      )lua",
       false},
      {"wide", "local t = {} for i = 1, 300000 do t[i] = i end ui_theme = {button = {wide = t}}",
       false},
      {"deep", "local t = {} for i = 1, " + depth_past + " do t = {x = t} end ui_theme = t", false},
      {"looped", "local t = {} t.self = t ui_theme = {button = t}", false},
      {"just inside",
       "local t = {} for i = 1, " + depth_inside + " do t = {x = t} end ui_theme = t", true},
  };
  // The state opens first: its own lines are not the skins'.
  ASSERT_NE(SkinLoader::get_state(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = unique(std::string("bounded_") + c.name);
    write("scripts/gui/skins/" + name + ".lua", c.script);
    // Drops the lines of the case before, so those read after the load belong to this skin.
    logger.take();
    Skin& skin = SkinLoader::load_skin(name);
    const auto lines = logger.take();
    if (c.loads) {
      EXPECT_NE(&skin, &SkinLoader::get_empty_skin());
      // A skin within the limits loads without logging anything.
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_EQ(&skin, &SkinLoader::get_empty_skin());
    // One line for the whole skin, however many values or levels were past the limit.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].module, "SkinLoader");
    EXPECT_NE(lines[0].message.find("not loaded"), std::string::npos) << lines[0].message;
  }
}

}  // namespace
