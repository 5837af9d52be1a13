// The console entity in a running entity system, made from its descriptor
// and created as the client launches it ("console" instance 0), with its
// commands script in a zip source of the script manager.
#include "core_engine/application_system/lua/console.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// Sets up the descriptor, the screen and the script source for each test but leaves the console
// unmade, so a test can look at what holds before creation as well as after it. launch() takes the
// console from factory to running entity. From then on a test drives it by direct calls, by post()
// or by Lua chunks run in its state, and reads the effects back through output(), Lua globals and
// the configuration variables.
class ConsoleTest : public LuaEntityTest {
 protected:
  // The script source has to be in place before launch(), because creation runs
  // scripts/general/console_commands.lua from it.
  void SetUp() override {
    LuaEntityTest::SetUp();
    SkinLoader::close_state();
    vars = std::make_unique<QuietGlobalVars>();
    // The dispatch cases read and write fov and count on 60 as its starting value.
    vars->set_int_var("fov", 60);
    const std::string path = temp.file("scripts.zip");
    // The first script adds to a counter instead of setting it, so a second run would show. It
    // also registers help, which means that a launched console already holds one function. The
    // second script gives the text colour 1, 2, 3, 255, which the skin test looks for on the input
    // line.
    ASSERT_TRUE(script_test::write_zip(
        path,
        {
            {"scripts/general/console_commands.lua", R"lua(
                     commands_ran = (commands_ran or 0) + 1
                     commands_this = tolua.type(this)
                     function help() help_calls = (help_calls or 0) + 1 end
                     this:add_function("help", "Shows help", "help <topic>", false)
                   )lua"},
            {"scripts/gui/skins/console_look.lua",
             "ui_theme = { console = {}, console_output = {}, text = { color = {1, 2, 3, 255} } }"},
        }));
    auto zip = std::make_unique<ZipArchive>(path, 0);
    // Ownership passes only once the manager has accepted the archive. If the assertion fails,
    // SetUp() returns here and the unique_ptr still frees it.
    ASSERT_TRUE(scripts.add_script_source(zip.get()));
    zip.release();
    info = console_application_info();
  }
  void TearDown() override {
    // Closed at both ends of a test, so that no skin state is carried from one test into the next.
    SkinLoader::close_state();
    LuaEntityTest::TearDown();
  }

  // As the application manager does: made by the descriptor's factory,
  // given its screen, then created as an entity.
  Console* launch() {
    // The unique_ptr keeps the entity until create_entity() has succeeded. On a failure before
    // that, launch() returns null and the entity is deleted here.
    std::unique_ptr<Entity> made = info->factory();
    auto* console = dynamic_cast<Console*>(made.get());
    if (console == nullptr) return nullptr;
    // The screen must be set before create_entity(): a console fresh from the factory has no view,
    // and creation builds the view on this screen.
    console->set_screen(&screen);
    console->set_description(info->description);
    if (!manager->create_entity("console", 0, made.get())) return nullptr;
    made.release();
    system->update();
    // Looked up again by name and instance, so a non-null result also proves that the console is
    // registered under "console" 0.
    return dynamic_cast<Console*>(manager->get_entity("console", 0));
  }
  // Copies the texts from first to last, so the result stays usable after clear_all(). The console
  // must have been launched, since the view exists only from then on.
  std::vector<std::string> output(Console* console) {
    std::vector<std::string> lines;
    StringListColor& list = console->get_view()->get_output();
    for (int32_t i = 0; i < list.get_item_count(); ++i) lines.push_back(list.get_item_text(i));
    return lines;
  }
  // Sends the message from "tester" 0 and runs one update, so the effects can be checked as soon
  // as it returns. Callers pass a Message made with new and do not delete it. With null, only the
  // type is sent.
  void post(const char* type, Message* msg = nullptr) {
    system->post_message(type, "console", 0, msg, "tester", 0);
    system->update();
  }

  // Declared first and so destroyed last: the folder with scripts.zip outlives the script manager
  // that was given the archive.
  TempDir temp;
  script_test::DofileHookGuard hook;
  ScriptManager scripts;
  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<ApplicationInfo> info;
  // A member and not a local of launch(), because the console's view keeps its address and its
  // window becomes a child of it.
  Screen screen;
};

// The entity made here is never registered, so the unique_ptr deletes it at the end. The test
// thereby also covers a console that is made and destroyed without having been created in the
// manager.
TEST_F(ConsoleTest, TheDescriptorNamesTheConsoleAndItsFactory) {
  EXPECT_EQ(info->name, "Console");
  EXPECT_EQ(info->description, "Use commands, functions or filescripts in LUA.");
  EXPECT_EQ(info->category, "");
  EXPECT_EQ(info->width, 0);
  EXPECT_EQ(info->height, 0);
  // Has to stop the test when null, as the next check reads the first string.
  ASSERT_NE(info->icon, nullptr);
  EXPECT_EQ(std::string(info->icon[0]), "16 16 3 1");
  std::unique_ptr<Entity> made = info->factory();
  auto* console = dynamic_cast<Console*>(made.get());
  ASSERT_NE(console, nullptr);
  EXPECT_STREQ(console->get_class_name(), "Console");
  EXPECT_EQ(console->get_view(), nullptr);
}

TEST_F(ConsoleTest, CreationMakesTheViewAndRunsTheCommandsScript) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  ASSERT_NE(console->get_view(), nullptr);
  EXPECT_EQ(console->get_view()->get_screen(), &screen);
  EXPECT_EQ(console->get_view()->get_lua_state(), console->get_current_state());
  EXPECT_EQ(console->get_view()->get_window().get_parent(), &screen);
  // The helpers go into the console's state first, so that eq is there for the chunk below. An
  // empty string from run() means that the chunk raised no error.
  ASSERT_EQ(run(console, kLuaTestHelpers), "");
  EXPECT_EQ(run(console, R"lua(
    eq(commands_ran, 1, "the commands script ran once")
    eq(commands_this, "Console", "this as a Console")
    eq(tolua.type(this), "Console", "this")
    for _, name in ipairs({"ApplicationEntity", "LuaEntity", "Message", "dofile",
                           "connect_signal", "gui"}) do
      eq(_G[name] ~= nil, true, name)
    end
  )lua"),
            "");
  // The script registered help through this:add_function, so finding it here shows that a call
  // made during creation reached the view.
  EXPECT_TRUE(console->get_view()->has_function("help"));
}

TEST_F(ConsoleTest, LinesAreDispatchedByTheirPrefix) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  lua_State* L = console->get_current_state();
  // The result tells whether execute() took the line, not whether the line did anything: "/x" and
  // "/( 70" give true, yet nothing is printed and fov stays 60.
  struct Case {
    const char* line;
    bool result;
    std::vector<std::string> printed;
    int fov;
  };
  // A variable's name alone prints its value, so "/fov" gives "fov = 60". With a value after it,
  // the variable is set silently, whether the two are parted by a space, by "=" or by both.
  // "/print(1)" is taken too, but its text does not land in the console's output list. A bare "/",
  // an empty line, a line without a prefix and one starting with "#" are all turned down.
  const std::vector<Case> cases = {
      {"/fov", true, {"fov = 60"}, 60},
      {"  /fov  ", true, {"fov = 60"}, 60},
      {"/fov 70", true, {}, 70},
      {"/fov = 70", true, {}, 70},
      {"/fov=70", true, {}, 70},
      {"/print(1)", true, {}, 60},
      {"/x", true, {}, 60},
      {"x", false, {}, 60},
      {"/", false, {}, 60},
      {"", false, {}, 60},
      {"#fov 70", false, {}, 60},
      {"/( 70", true, {}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Three of the cases leave fov at 70, so it goes back to 60 before each one. Otherwise a later
    // case would see the value of an earlier one.
    vars->set_int_var("fov", 60);
    console->get_view()->get_output().clear_all();
    // Measured around the single call, so a value left on the Lua stack is reported for the very
    // line that left it.
    const int top = lua_gettop(L);
    EXPECT_EQ(console->execute(c.line), c.result);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(output(console), c.printed);
    EXPECT_EQ(vars->get_int_var("fov"), c.fov);
  }
  // A variable named by a separator is never made.
  EXPECT_FALSE(vars->is_var("("));
}

TEST_F(ConsoleTest, LuaRunsInTheConsolesStateAndRegisteredFunctionsAreCalled) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(run(console, kLuaTestHelpers), "");
  EXPECT_TRUE(console->execute("/value = 1 + 2"));
  // There are no parentheses in the line: help runs because its name is registered, and help_calls
  // becomes 1.
  EXPECT_TRUE(console->execute("/help"));
  // A runtime error and, below, a syntax error still count as taken lines. Neither adds anything
  // to the output, unlike errors from gameplay lines, which are printed.
  EXPECT_TRUE(console->execute("/error('ignored')"));
  EXPECT_TRUE(console->execute("/this is not lua"));
  EXPECT_EQ(run(console, R"lua(
    eq(value, 3, "the statement ran")
    eq(help_calls, 1, "the registered function was called")
  )lua"),
            "");
  EXPECT_TRUE(output(console).empty());
  // Precompiled chunks are refused (the calls keep the line from reading
  // as a configuration command).
  const std::string bytecode = script_test::bytecode_of("compiled_ran = true") + " () ()";
  // Drops what was logged so far, so that the warning checked below belongs to the next line.
  logger.take();
  // True again, because the prefix was known. That the chunk did not run shows only in
  // compiled_ran staying nil and in the warning.
  EXPECT_TRUE(console->execute("/" + bytecode));
  EXPECT_EQ(run(console, "eq(compiled_ran, nil, 'compiled')"), "");
  EXPECT_TRUE(
      contains(logged(Logger::WARNING), "Console: (console:0) Refused a precompiled command line"));
}

TEST_F(ConsoleTest, AMissingScriptShowsTheConsoleAndSaysSo) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  // The window has to be hidden at this point, or its being visible after the next line would
  // prove nothing.
  ASSERT_FALSE(console->get_view()->get_window().is_visible());
  // The "*" is cut off before the file is looked for, as the printed name shows. execute() gives
  // true for the prefix, while execute_script() gives false for the same missing file.
  EXPECT_TRUE(console->execute("*missing.lua"));
  EXPECT_TRUE(console->get_view()->get_window().is_visible());
  EXPECT_EQ(output(console), (std::vector<std::string>{"File script missing: missing.lua"}));
  EXPECT_FALSE(console->execute_script("missing.lua"));
  // A file that opens runs through the script manager: precompiled files
  // on disk do.
  WorkingFolderGuard folder(temp.path());
  // The guard has made the temp folder the working folder, so this relative name and the one given
  // to execute_script() mean the same file.
  script_test::write_file("on_disk.luac", script_test::bytecode_of("from_disk = 5"));
  EXPECT_TRUE(console->execute_script("on_disk.luac"));
  ASSERT_EQ(run(console, kLuaTestHelpers), "");
  EXPECT_EQ(run(console, "eq(from_disk, 5, 'ran')"), "");
}

TEST_F(ConsoleTest, TheSkinReachesTheViewOnlyOnceItExists) {
  std::unique_ptr<Entity> made = info->factory();
  auto* early = dynamic_cast<Console*>(made.get());
  ASSERT_NE(early, nullptr);
  // With no view to pass the skin to, the call must do nothing, and it must not bring a view into
  // being either.
  early->set_skin("console_look");
  EXPECT_EQ(early->get_view(), nullptr);
  made.reset();

  Console* console = launch();
  ASSERT_NE(console, nullptr);
  const RGBA_Color before = console->get_view()->get_input().get_color();
  console->set_skin("no_such_look");
  EXPECT_EQ(console->get_view()->get_input().get_color(), before);
  console->set_skin("console_look");
  EXPECT_EQ(console->get_view()->get_input().get_color(), RGBA_Color(1, 2, 3, 255));
}

// ---- Gameplay commands.

TEST_F(ConsoleTest, GameplayLinesGoToTheGameCoresState) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  // Without a game core the command itself fails, but execute() still gives true for the "-"
  // prefix. Nothing is printed in either case.
  EXPECT_FALSE(console->execute_gameplay_command("return 'x'"));
  EXPECT_TRUE(console->execute("-return 'x'"));
  EXPECT_TRUE(output(console).empty());

  // Gameplay lines run in the state of this entity, so the stack checks below measure its state
  // and not the console's.
  LuaEntity* core = add("game_core", 0);
  ASSERT_NE(core, nullptr);
  lua_State* L = core->get_current_state();
  struct Case {
    const char* line;
    std::vector<std::string> printed;
  };
  // One string or one number is printed as text, so "-return 42" gives "42". A table, a boolean,
  // two values or no value print nothing. Errors are printed, with "gameplay command" as the chunk
  // name in front of the position.
  const std::vector<Case> cases = {
      {"-return 'abc'", {"abc"}},
      {"-return 42", {"42"}},
      {"-return {}", {}},
      {"-return true", {}},
      {"-return 'a', 'b'", {}},
      {"-ran = 1", {}},
      {"-error('stops')", {"[string \"gameplay command\"]:1: stops"}},
      {"-this is not lua", {"[string \"gameplay command\"]:1: '=' expected near 'is'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    console->get_view()->get_output().clear_all();
    const int top = lua_gettop(L);
    EXPECT_TRUE(console->execute(c.line));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(output(console), c.printed);
  }
  EXPECT_EQ(run(core, "eq(ran, 1, 'ran in the game core')"), "");

  // A precompiled chunk is refused.
  console->get_view()->get_output().clear_all();
  // Taken once here and used again after the handler calls, so the refused chunk and a failing
  // handler must both leave the stack as it was.
  const int top = lua_gettop(L);
  EXPECT_TRUE(console->execute("-" + script_test::bytecode_of("compiled_ran = true")));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(run(core, "eq(compiled_ran, nil, 'compiled')"), "");

  // With the game core's own handler, it gets the text; a registered
  // function's name gets its call.
  ASSERT_EQ(run(core, R"lua(
    got = {}
    function execute_gameplay_command(text)
      got[#got + 1] = text
      if text == "fail" then error("handler failed") end
      return "not shown"
    end
  )lua"),
            "");
  // Registered as a gameplay function, so "-jump" reaches the handler as "jump()", whereas the
  // unregistered "-spawn 3" arrives as the plain text "spawn 3".
  console->add_function("jump", "Jumps", "", true);
  console->get_view()->get_output().clear_all();
  EXPECT_TRUE(console->execute("-spawn 3"));
  EXPECT_TRUE(console->execute("-jump"));
  EXPECT_TRUE(console->execute("-fail"));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(run(core, R"lua(
    eq(#got, 3, "calls")
    eq(got[1], "spawn 3", "text")
    eq(got[2], "jump()", "function")
  )lua"),
            "");
  EXPECT_EQ(output(console), (std::vector<std::string>{"[string \"chunk\"]:5: handler failed"}));
}

// ---- Messages.

TEST_F(ConsoleTest, MessagesDriveTheConsoleAndThenItsLuaHandlers) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(run(console, kLuaTestHelpers), "");
  // Each handler only records the type. The list checked at the end shows which messages also got
  // as far as Lua, and in what order.
  ASSERT_EQ(run(console, R"lua(
    seen = {}
    for _, t in ipairs({"execute_command", "show", "hide", "toggle",
                        "set_key_shortcuts_active", "print"}) do
      message_handlers[t] = function(self, msg) seen[#seen + 1] = msg:get_type() end
    end
  )lua"),
            "");
  ConsoleView* view = console->get_view();
  Window& window = view->get_window();

  auto* command = new Message;
  command->set_str_var("command", "/value = 2 * 4");
  post("execute_command", command);
  // A message without a command runs nothing, yet its Lua handler is still called, which is why
  // execute_command appears twice in the final list.
  post("execute_command");
  post("show");
  EXPECT_TRUE(window.is_visible());
  post("hide");
  EXPECT_FALSE(window.is_visible());
  post("toggle");
  EXPECT_TRUE(window.is_visible());
  post("toggle");
  EXPECT_FALSE(window.is_visible());

  // The screen's F11 toggles until the shortcuts are switched off.
  Event f11;
  f11.type = KEY;
  f11.key.pressed = true;
  f11.key.code = ConsoleView::kKeyF11;
  // emit() gives true when a slot has taken the event. With the shortcuts switched off the same
  // event gives false and the window stays as it was.
  EXPECT_TRUE(screen.pre_input.emit(&f11));
  EXPECT_TRUE(window.is_visible());
  auto* active = new Message;
  active->set_int_var("active", 0);
  post("set_key_shortcuts_active", active);
  EXPECT_FALSE(screen.pre_input.emit(&f11));
  EXPECT_TRUE(window.is_visible());

  auto* text = new Message;
  text->set_str_var("message", "one line");
  post("print", text);
  auto* lines = new Message;
  const std::vector<std::string> array = {"first", "second"};
  lines->set_string_array_var("message", &array);
  post("print", lines);
  auto* other = new Message;
  // A number is neither a string nor a string array, so this message adds no line to the output.
  // The Lua handler still sees it as the third print.
  other->set_int_var("message", 5);
  post("print", other);
  EXPECT_EQ(output(console), (std::vector<std::string>{"one line", "first", "second"}));

  EXPECT_EQ(run(console, R"lua(
    eq(value, 8, "the command ran")
    eq(table.concat(seen, " "), "execute_command execute_command show hide toggle toggle " ..
       "set_key_shortcuts_active print print print", "Lua handlers after each")
  )lua"),
            "");
}

// ---- The package.

TEST_F(ConsoleTest, ThePackageInTheConsolesState) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(run(console, kLuaTestHelpers), "");
  // Results reach Lua as the numbers 0 and 1, not as booleans, so the chunk compares with numbers.
  // This matters to scripts, because 0 counts as true in Lua. gprint belongs to the class and
  // refuses the object, while print needs the object and refuses the class.
  EXPECT_EQ(run(console, R"lua(
    check_class_members("Console", {
      functions = {"execute", "execute_command", "execute_gameplay_command", "execute_script",
                   "gprint", "show_function_list", "print", "add_function"},
      variables = {}, constants = {}})
    eq(rawget(Console, "new"), nil, "no constructor")
    eq(rawget(Console, "delete"), nil, "no delete")
    eq(getmetatable(Console) == ApplicationEntity, true, "on ApplicationEntity")
    eq(Console:gprint("a"), "a", "gprint on the class")
    eq(Console:gprint(nil), "", "gprint of nil")
    fails(function() this:gprint("a") end, arg_error("gprint", 1, "Console", "Console"),
          "gprint on the object")
    eq(type(this:execute("")), "number", "execute of nothing")
    eq(this:execute(""), 0, "empty line")
    eq(this:execute("/x"), 1, "known prefix")
    eq(this:execute_command("z = 1"), 0, "execute_command")
    eq(this:execute_gameplay_command("return 1"), 0, "no game core")
    eq(this:execute_script("missing.lua"), 0, "execute_script")
    this:add_function("two", "texts")
    this:add_function("nil_texts", nil, nil, false)
    this:print(nil)
    this:print("printed")
    fails(function() this.print(Console, "x") end, nil, "print on the class")
  )lua"),
            "");
  const std::vector<ConsoleFunction>& functions = console->get_view()->get_functions();
  // The two functions added by the chunk join help from the commands script. They are kept sorted
  // by name as help, nil_texts, two, whatever the order of adding.
  ASSERT_EQ(functions.size(), 3u);
  EXPECT_EQ(functions[2].name, "two");
  EXPECT_EQ(functions[2].description, "texts");
  EXPECT_EQ(functions[2].help, "");
  // The call for "two" left out the last two arguments, so the help text is empty and the function
  // counts as a gameplay one.
  EXPECT_TRUE(functions[2].gameplay);
  EXPECT_EQ(functions[1].name, "nil_texts");
  EXPECT_FALSE(functions[1].gameplay);
  // The chunk above has printed lines of its own, which must not mix with the list.
  console->get_view()->get_output().clear_all();
  EXPECT_EQ(run(console, "this:show_function_list()"), "");
  EXPECT_EQ(output(console),
            (std::vector<std::string>{"", "help\t\t\t : Shows help",
                                      "nil_texts\t\t\t : ", "two\t\t\t : texts", ""}));
}

// ---- Deletion.

TEST_F(ConsoleTest, DeletingTheConsoleDeletesItsWindowAndEmptiesKeptValues) {
  Console* console = launch();
  ASSERT_NE(console, nullptr);
  // This global keeps a Lua reference to the console beyond its deletion, for the last check.
  ASSERT_EQ(run(console, "kept_console = this"), "");
  // An entity on the console's state keeps the state after the console.
  LuaEntity* keeper = add_sharing("keeper", 0, console);
  ASSERT_NE(keeper, nullptr);
  // Kept only to compare addresses. After the update below the window is gone, so this pointer
  // must not be followed.
  Window* window = &console->get_view()->get_window();
  const size_t windows = Window::get_window_list().size();
  const int32_t children = screen.get_child_count();
  manager->kill_entity("console", 0);
  system->update();
  EXPECT_EQ(manager->get_entity("console", 0), nullptr);
  EXPECT_EQ(screen.get_child_count(), children - 1);
  EXPECT_EQ(Window::get_window_list().size(), windows - 1);
  for (Window* w : Window::get_window_list()) EXPECT_NE(w, window);
  // Using the kept value must end in a Lua error about self and not reach the deleted console.
  EXPECT_EQ(run(keeper,
                "fails(function() kept_console:print('x') end, "
                "\"invalid 'self' in function 'print'\", 'kept')"),
            "");
}

}  // namespace
