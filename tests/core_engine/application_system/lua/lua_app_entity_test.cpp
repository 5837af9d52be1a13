/*
 * Tests application entities that run a Lua script, together with their descriptor and their
 * native counterpart. The fixture packs small scripts into a zip, hands it to the script manager
 * and registers the descriptor's factory as "lua_app". A test then creates an entity, with or
 * without an init message, runs Lua chunks in its state and reads the globals the script left
 * behind. An entity that ended itself stays reachable until a removal pass, so its state can still
 * be examined before that. Plain C callbacks report through namespace-level variables, which a
 * test clears before use.
 */
#include "core_engine/application_system/lua/lua_app_entity.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sigc++/sigc++.h>
#include <tolua++.h>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_event_import.h"

namespace {

// What the globals "T" and "gui_from_xml" were as the state closed.
std::vector<std::string> seen_at_close;

// Runs as the __gc metamethod of a sentinel userdata, so it reads the globals as they are at
// finalization. The second push leaves gui_from_xml at -1 and T at -2, and both are popped again
// because the function returns no values.
int note_globals_at_close(lua_State* L) {
  lua_getglobal(L, "T");
  lua_getglobal(L, "gui_from_xml");
  seen_at_close.push_back(std::string("T ") + luaL_typename(L, -2) + ", gui_from_xml " +
                          luaL_typename(L, -1));
  lua_pop(L, 2);
  return 0;
}

// The scripts in the archive differ in how far they get: hello.lua has a working creation_notify,
// no_notify.lua has none, broken.lua does not compile, raises.lua fails on its second line, and
// sets.lua leaves a global for the dofile tests.
class LuaAppEntityTest : public LuaEntityTest {
 protected:
  void SetUp() override {
    LuaEntityTest::SetUp();
    const std::string path = temp.file("apps.zip");
    ASSERT_TRUE(
        script_test::write_zip(path, {
                                         {"apps/hello.lua", R"lua(
                     ran = true
                     function creation_notify(app, msg)
                       got_type = tolua.type(app)
                       got_same = app == this
                       payload = msg:get_int_var("n")
                       sender = msg:get_sender_name() .. ":" .. msg:get_sender_instance()
                       meta = msg.metadata:get_str_var("route")
                       kept = msg
                     end
                   )lua"},
                                         {"apps/no_notify.lua", "ran = true"},
                                         {"apps/broken.lua", "ran = true\nfunction ("},
                                         {"apps/raises.lua", "ran = true\nerror('stops here')"},
                                         {"apps/sets.lua", "set_by_dofile = 42"},
                                     }));
    // The unique_ptr lets go only after the manager has accepted the archive, so a failed
    // assertion still frees it. From then on the manager holds the pointer.
    auto zip = std::make_unique<ZipArchive>(path, 0);
    ASSERT_TRUE(scripts.add_script_source(zip.get()));
    zip.release();
    info = lua_app_application_info();
    manager->register_entity_type("lua_app", info->factory);
  }

  // A LuaAppEntity made through the descriptor's factory, or null once it
  // is gone.
  LuaAppEntity* create(const char* name, Message* init) {
    // Creation takes effect in the system update, so the lookup has to follow it and uses the
    // instance number that was handed out. An entity that has ended itself but has not been
    // removed yet is still returned.
    const int32_t made = manager->initialize_entity(name, 0, "lua_app", init);
    system->update();
    return dynamic_cast<LuaAppEntity*>(manager->get_entity(name, made));
  }

  // The message is a bare pointer that no test deletes: it is handed over with the creation call.
  // Tests add a sender, metadata or a payload before that, and do not touch it afterwards.
  Message* init_for(const char* script) {
    auto* init = new Message;
    init->set_str_var("script_filename", script);
    return init;
  }

  // Runs the entity manager's removal of suicided entities.
  void remove_suicided() {
    // Tests use this pass in both directions: to see an ended entity disappear, and to show that a
    // working one is still there after the same pass.
    clock.advance_milliseconds(10);
    timer.update();
    timer.update();
  }

  // Members are destroyed in reverse order, so the script manager goes before the hook guard and
  // before the directory that holds its archive.
  TempDir temp;
  script_test::DofileHookGuard hook;
  ScriptManager scripts;
  std::unique_ptr<ApplicationInfo> info;
};

TEST_F(LuaAppEntityTest, WithoutAScriptItStaysWithEveryPackage) {
  Screen screen;
  LuaAppEntity* app = create("app", nullptr);
  ASSERT_NE(app, nullptr);
  app->set_screen(&screen);
  // Without an init message there is no script to run, and that must not count as a failure: the
  // removal pass leaves the entity in place.
  remove_suicided();
  ASSERT_EQ(manager->get_entity("app", 0), app);
  // An empty result from run means the chunk succeeded; otherwise it carries the error text. The
  // helpers define eq and fails inside this entity's state, so they have to be loaded before the
  // chunks that use them.
  ASSERT_EQ(run(app, kLuaTestHelpers), "");
  EXPECT_EQ(run(app, R"lua(
    for _, name in ipairs({"ApplicationEntity", "LuaAppEntity", "LuaEntity", "Message",
                           "Vector3D", "Matrix4D", "TextManager", "FontManager", "TextureManager",
                           "RGBA_Color", "SoundManager", "SoundStream", "T", "TT",
                           "connect_signal", "disconnect_signal", "dofile", "script_exists"}) do
      eq(_G[name] ~= nil, true, name)
    end
    eq(tolua.type(this), "LuaAppEntity", "this")
    eq(tolua.type(this.screen), "Screen", "screen")
    eq(ran, nil, "no script ran")
    -- The mesh manager's package, over the entity package's Entity.
    for _, name in ipairs({"get_singleton_instance", "get_mesh", "release_mesh",
                           "is_really_loaded"}) do
      eq(type(MeshManager[name]), "function", name)
    end
    eq(Entity ~= nil and getmetatable(MeshManager) == Entity, true, "on Entity")
    eq(MeshManager:get_singleton_instance(), nil, "no manager made")
  )lua"),
            "");
  EXPECT_EQ(app->get_class_name(), std::string("LuaAppEntity"));
}

// The steps the entity's state was prepared with, and whether the
// application entity's own functions were there before the first.
std::vector<std::string> heard_steps;
// Written only at the first step heard, so a test has to reset it along with heard_steps.
bool own_functions_first = false;

// The probe gets the state and the name of the step. An empty list marks the first call, and only
// then are the two globals looked up; popping both leaves the stack as the opener had it.
void hear_step(lua_State* L, const char* name) {
  if (heard_steps.empty()) {
    lua_getglobal(L, "script_exists");
    lua_getglobal(L, "connect_signal");
    own_functions_first = lua_isfunction(L, -1) && lua_isfunction(L, -2);
    lua_pop(L, 2);
  }
  heard_steps.emplace_back(name);
}

TEST_F(LuaAppEntityTest, ItsStateOpensThePackagesInOrder) {
  TestEventImport dispatcher;
  heard_steps.clear();
  own_functions_first = false;
  // The probe is taken out again before the first assertion, since a failing ASSERT returns at
  // once and would leave it set for later tests.
  LuaOpener::set_probe(&hear_step);
  LuaAppEntity* app = create("app", nullptr);
  LuaOpener::set_probe(nullptr);
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(own_functions_first);
  // Comparing the whole list makes a missing, added or swapped step fail, not just an absent name.
  EXPECT_EQ(heard_steps,
            (std::vector<std::string>{
                "tolua_math_open", "tolua_application_entity_open", "register_gui_helpers",
                "TextManager::register_lua_table", "tolua_font_manager_open",
                "tolua_open_texture_manager", "tolua_stripped_text_open", "tolua_rgba_color_open",
                "register_xml_gui_functions", "tolua_audio_open", "tolua_open_mesh_manager"}));
  ASSERT_EQ(run(app, kLuaTestHelpers), "");
  EXPECT_EQ(run(app, R"lua(
    eq(type(Widget), "table", "Widget")
    eq(type(gui), "table", "gui")
    eq(tolua.type(event_import), "EventImportBase", "event_import")
  )lua"),
            "");
}

TEST_F(LuaAppEntityTest, CreationRunsTheScriptsCreationNotify) {
  auto* init = init_for("apps/hello.lua");
  // The script's msg shows the variables of this nested "init_msg" structure, while sender and
  // metadata come from the outer message. So n = 7 is read with msg:get_int_var("n"), and the
  // sender reads "launcher:3".
  auto* payload = init->set_dynamic_data_struct_var("init_msg");
  payload->set_int_var("n", 7);
  init->set_sender("launcher", 3);
  init->metadata.set_str_var("route", "menu");
  LuaAppEntity* app = create("hello", init);
  ASSERT_NE(app, nullptr);
  // A script that supplies creation_notify keeps its entity alive through the removal pass, unlike
  // the scripts in the failing cases.
  remove_suicided();
  ASSERT_EQ(manager->get_entity("hello", 0), app);
  ASSERT_EQ(run(app, kLuaTestHelpers), "");
  // The handler stored its message in kept. The message is valid only during the notification, so
  // a later call on kept has to raise an error about its self instead of reaching a dead object.
  EXPECT_EQ(run(app, R"lua(
    eq(got_type, "LuaAppEntity", "entity")
    eq(got_same, true, "the entity itself")
    eq(payload, 7, "payload")
    eq(sender, "launcher:3", "sender")
    eq(meta, "menu", "metadata")
    fails(function() return kept:get_sender_name() end,
          "invalid 'self' in function 'get_sender_name'")
  )lua"),
            "");
}

TEST_F(LuaAppEntityTest, ScriptsThatCannotRunEndTheEntity) {
  struct Case {
    const char* what;
    const char* script;
    bool from_network;
    bool ran;
    // The start of the INFO line of LuaAppEntity, "" for none.
    std::string error;
  };
  // Error lines begin with the color code, so it belongs to the expected start: the code, then
  // [string "apps/raises.lua"]:2: stops here.
  const std::string red = log_color_codes[Logger::LIGHT_RED];
  const Case cases[] = {
      {"no creation_notify", "apps/no_notify.lua", false, true, ""},
      {"syntax error", "apps/broken.lua", false, false, red + "[string \"apps/broken.lua\"]:2:"},
      {"raises", "apps/raises.lua", false, true,
       red + "[string \"apps/raises.lua\"]:2: stops here"},
      {"missing", "apps/missing.lua", false, false, ""},
      {"from the network", "apps/hello.lua", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the fixture and the previous case logged, so that the lines counted below belong
    // to this case.
    logger.take();
    Message* init = init_for(c.script);
    init->set_from_network(c.from_network);
    LuaAppEntity* app = create("doomed", init);
    ASSERT_NE(app, nullptr);
    // The state is examined before the removal pass, while the ended entity still exists. For a
    // script that never ran, the chunk is assert(ran == nil).
    ASSERT_EQ(run(app, std::string("assert(ran == ") + (c.ran ? "true" : "nil") + ")"), "");
    std::vector<std::string> lines;
    // Other modules may log about the same script; only INFO lines of LuaAppEntity count here.
    for (const auto& call : logger.take()) {
      if (call.module == "LuaAppEntity" && call.level == Logger::INFO)
        lines.push_back(call.message);
    }
    if (c.error.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      // Only the start is compared, because the rest of a syntax error is worded by Lua itself.
      EXPECT_EQ(lines[0].substr(0, c.error.size()), c.error);
    }
    remove_suicided();
    EXPECT_EQ(manager->get_entity("doomed", 0), nullptr);
  }
}

TEST_F(LuaAppEntityTest, TheScriptManagersLoadersReachLaterStates) {
  LuaAppEntity* app = create("app", nullptr);
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(run(app, kLuaTestHelpers), "");
  // loadfile and load are replaced by functions that load nothing; select("#") shows that loadfile
  // returns no value at all, not even nil. dofile and script_exists do reach the archive.
  EXPECT_EQ(run(app, R"lua(
    eq(select("#", loadfile("apps/sets.lua")), 0, "loadfile")
    eq(loadfile("apps/sets.lua"), nil, "loadfile")
    eq(load(function() return nil end), nil, "load")
    dofile("apps/sets.lua")
    eq(set_by_dofile, 42, "dofile")
    eq(script_exists("apps/sets.lua"), true, "exists")
    eq(script_exists("apps/none.lua"), false, "missing")
  )lua"),
            "");
  // A plain Lua entity shares the archive's dofile but keeps Lua's own loadfile and load, so the
  // replacement of those two is limited to application states.
  LuaEntity* plain = add("plain", 0);
  ASSERT_NE(plain, nullptr);
  lua_State* A = app->get_main_state();
  lua_State* P = plain->get_main_state();
  // Compares functions across states by their C address, since Lua values of two separate states
  // cannot be compared directly.
  auto function_of = [](lua_State* L, const char* name) {
    lua_getglobal(L, name);
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return f;
  };
  EXPECT_EQ(function_of(P, "dofile"), function_of(A, "dofile"));
  EXPECT_NE(function_of(P, "loadfile"), function_of(A, "loadfile"));
  EXPECT_NE(function_of(P, "load"), function_of(A, "load"));
  EXPECT_EQ(run(plain, R"lua(
    dofile("apps/sets.lua")
    eq(set_by_dofile, 42, "dofile")
    eq(type(loadstring("return 5")), "function", "loadstring")
    local f, err = loadfile("no/such/file.lua")
    eq(f, nil, "own loadfile")
    eq(type(err), "string", "own loadfile's error")
  )lua"),
            "");
}

TEST_F(LuaAppEntityTest, ThePackageBindsScreenAndDescription) {
  Screen screen;
  LuaAppEntity* app = create("app", nullptr);
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(run(app, kLuaTestHelpers), "");
  lua_State* L = app->get_main_state();
  // Pushes the address of the local screen under its tolua type, which lets the script pass a real
  // C++ object back through the binding.
  tolua_pushusertype(L, &screen, "Screen");
  lua_setglobal(L, "scr");
  // Argument 2 is the first one after self. The method's error names the type GUI::Screen, whereas
  // assigning to the property names it Screen, so the two paths are checked separately.
  EXPECT_EQ(run(app, R"lua(
    eq(this.screen, nil, "no screen")
    this.screen = scr
    eq(this.screen, scr, "assigned")
    this.screen = nil
    eq(this.screen, nil, "assigned nil")
    this:set_screen(scr)
    eq(this.screen, scr, "set_screen")
    this:set_screen(nil)
    eq(this.screen, nil, "set_screen nil")
    this:set_description("Sums")
    eq(this:get_description(), "Sums", "description")
    fails(function() this:set_description({}) end, arg_error("set_description", 2, "table", "string"))
    fails(function() this:set_screen(5) end, arg_error("set_screen", 2, "number", "GUI::Screen"))
    fails(function() this.screen = 5 end, value_error("number", "Screen"))
    fails(function() ApplicationEntity.get_description(nil) end,
          "invalid 'self' in function 'get_description'")
    fails(function() return ApplicationEntity.screen end)
  )lua"),
            "");
  EXPECT_EQ(app->get_description(), "Sums");
  // A screen set from C++ has to be the same object for the script as the pushed scr.
  app->set_screen(&screen);
  EXPECT_EQ(run(app, "eq(this.screen, scr, 'native')"), "");
}

TEST_F(LuaAppEntityTest, ReleaseRemovesItsGlobalsAndCutsItsConnections) {
  sigc::signal<void(int)> numbers;
  LuaAppEntity* app = create("app", nullptr);
  ASSERT_NE(app, nullptr);
  lua_State* L = app->get_main_state();
  tolua_pushusertype(L, &numbers, "sigc::signal1<void,int>");
  lua_setglobal(L, "numbers");
  // gui_from_xml is defined here so that the release has something to remove, and the connection
  // gives it something to cut.
  ASSERT_EQ(run(app,
                "gui_from_xml = function() end\n"
                "calls = 0\n"
                "connect_signal(numbers, function(n) calls = calls + n end)"),
            "");
  // Notes the two globals as the state closes.
  *static_cast<char*>(lua_newuserdata(L, 1)) = 0;
  lua_newtable(L);
  lua_pushcfunction(L, note_globals_at_close);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  // The global keeps the sentinel reachable, so its __gc runs as the state closes and not in an
  // earlier collection.
  lua_setglobal(L, "sentinel");
  numbers.emit(2);
  lua_getglobal(L, "calls");
  EXPECT_EQ(lua_tonumber(L, -1), 2);
  lua_pop(L, 1);

  seen_at_close.clear();
  app->suicide();
  remove_suicided();
  EXPECT_EQ(manager->get_entity("app", 0), nullptr);
  // Exactly one entry shows that the state really closed, and once only. Both globals were already
  // nil by then, so they were removed before the finalizers ran.
  EXPECT_EQ(seen_at_close, std::vector<std::string>{"T nil, gui_from_xml nil"});
  EXPECT_TRUE(numbers.empty());
  // With the connection cut this reaches no handler; a slot left behind would call into a closed
  // state.
  numbers.emit(3);
}

// The sources' "dofile" stays every new state's runner after the manager is
// gone: it finds the manager when it runs, and without one runs only
// precompiled files from disk (Lua's own would run any text file).
TEST(ScriptManagerGoneTest, LaterStatesKeepTheSourcesRunnerWithoutAManager) {
  script_test::DofileHookGuard hook;
  RecordingLogger logger;
  TempDir temp;
  const std::string text_script = temp.file("plain.lua");
  script_test::write_file(text_script, "ran_from_disk = true");
  lua_CFunction runner = nullptr;
  {
    // The manager lives only in this block. The first state is closed inside it, and the address
    // of its dofile is kept for comparison with a state made afterwards.
    ScriptManager manager;
    lua_State* first = luaL_newstate();
    luaL_openlibs(first);
    ScriptManager::register_lua_functions(first);
    lua_getglobal(first, "dofile");
    runner = lua_tocfunction(first, -1);
    lua_close(first);
  }
  EXPECT_EQ(ScriptManager::get_singleton_instance(), nullptr);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  register_lua_helpers(L);
  lua_getglobal(L, "dofile");
  EXPECT_EQ(lua_tocfunction(L, -1), runner);
  lua_pop(L, 1);
  const std::string chunk = "dofile('" + text_script + "')";
  // The call itself succeeds: without a manager the text file is passed over without an error, so
  // only the unset global shows that it did not run.
  EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
  lua_getglobal(L, "ran_from_disk");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_close(L);
}

TEST(ApplicationInfoTest, Descriptors) {
  const ApplicationInfo plain;
  EXPECT_EQ(plain.category, "debug");
  EXPECT_FALSE(plain.factory);
  EXPECT_EQ(plain.name, "");
  EXPECT_EQ(plain.description, "");
  EXPECT_EQ(plain.entity_name, "");
  EXPECT_EQ(plain.icon, nullptr);
  EXPECT_EQ(plain.width, 0);
  EXPECT_EQ(plain.height, 0);

  const std::unique_ptr<ApplicationInfo> lua_app = lua_app_application_info();
  EXPECT_EQ(lua_app->name, "Lua App");
  EXPECT_EQ(lua_app->description, "Lua Application Entity");
  EXPECT_EQ(lua_app->category, "");
  EXPECT_EQ(lua_app->entity_name, "");
  EXPECT_EQ(lua_app->icon, nullptr);
  EXPECT_EQ(lua_app->width, 100);
  EXPECT_EQ(lua_app->height, 100);
  // Calling an empty std::function throws, so the test stops here if there is no factory.
  ASSERT_TRUE(lua_app->factory);
  std::unique_ptr<Entity> made = lua_app->factory();
  EXPECT_NE(dynamic_cast<LuaAppEntity*>(made.get()), nullptr);
}

// A native application that notes its notifications.
class NotedApp : public NativeAppEntity {
 public:
  // Keeps a reference, so the vector has to outlive the entity.
  explicit NotedApp(std::vector<std::string>& notes) : notes_(notes) {}
  void on_created(Message* init_msg) override {
    notes_.push_back(init_msg ? "created with " + init_msg->get_str_var("k") : "created");
  }
  void on_destroy() override { notes_.push_back("destroyed"); }

 private:
  std::vector<std::string>& notes_;
};

TEST_F(LuaAppEntityTest, NativeApplicationsGetTheirNotifications) {
  std::vector<std::string> notes;
  manager->register_entity_type("noted", [&notes] { return std::make_unique<NotedApp>(notes); });
  auto* init = new Message;
  init->set_str_var("k", "v");
  const int32_t made = manager->initialize_entity("applet", 0, "noted", init);
  system->update();
  Entity* applet = manager->get_entity("applet", made);
  ASSERT_NE(applet, nullptr);
  Screen screen;
  // The factory above makes a NotedApp, so a static_cast is enough to reach the native interface.
  static_cast<NativeAppEntity*>(applet)->set_screen(&screen);
  applet->suicide();
  // Removal happens while notes is still in scope, because on_destroy writes to it.
  remove_suicided();
  EXPECT_EQ(notes, (std::vector<std::string>{"created with v", "destroyed"}));
}

}  // namespace
