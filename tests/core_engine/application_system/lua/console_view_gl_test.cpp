// The console window on a screen drawn by the OpenGL back end, driven by
// real SDL key events that the renderer pumps into the platform importer.
#include "core_engine/application_system/lua/console_view.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

// Positions in the tests follow from these sizes: Shift+F11 opens the window 400 - 50 = 350 pixels
// high, and the text used to take the focus starts at 400 - 30 = 370.
constexpr int32_t kScreenWidth = 320;
constexpr int32_t kScreenHeight = 400;

// Feeds keys in through the SDL queue, so each one passes the renderer, the importer and the
// screen before the view sees it. push() only queues an event and frame() delivers what has
// gathered; press(), type() and enter() do both. No console stands behind the view: the lines it
// sends are collected in commands and are not run.
class ConsoleViewGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kScreenWidth, kScreenHeight), nullptr);
    // Called before the screen is made and again after it is gone, so that a size from one test
    // does not reach the next.
    Screen::reset_previous_size_for_tests();
    dispatcher = std::make_unique<PlatformEventImport>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kScreenWidth, kScreenHeight);
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    L = luaL_newstate();
    // The view gets both the screen and the Lua state as plain pointers, so both have to exist
    // first.
    view = std::make_unique<ConsoleView>(screen.get(), L);
    view->command_signal.connect([this](const std::string& line) { commands.push_back(line); });
  }
  void TearDown() override {
    // The view goes first because it still points to the screen and the Lua state. The screen then
    // goes before the importer, the reverse of the order in which they were made.
    view.reset();
    lua_close(L);
    screen.reset();
    dispatcher.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }

  // SDL copies the event into its queue, so passing the address of the parameter is enough. A
  // result of 1 means that it was queued. A failed assertion leaves only this helper, and the
  // calling test runs on.
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static SDL_Event key(bool down, SDL_Scancode scancode, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    // Taken from the scancode, so that the two key fields agree under the current keyboard layout.
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    return e;
  }
  // One frame's input: the renderer pumps the window layer itself.
  void frame() { renderer->process_events(); }
  // Press and release are queued together and handled in one frame, so no key is still down when
  // the next call starts.
  void press(SDL_Scancode scancode, Uint16 mod = 0) {
    push(key(true, scancode, mod));
    push(key(false, scancode, mod));
    frame();
  }
  // Each byte as a key press carrying it as its typed character.
  void type(const std::string& text) {
    for (char c : text) {
      SDL_Event typed{};
      typed.type = SDL_TEXTINPUT;
      // The initialiser has zeroed the rest of the buffer, so the text ends after this one byte.
      typed.text.text[0] = c;
      // The key is the same for every character. What is typed comes from the text event queued
      // between press and release.
      push(key(true, SDL_SCANCODE_A));
      push(typed);
      push(key(false, SDL_SCANCODE_A));
    }
    frame();
  }
  void enter(const std::string& line) {
    type(line);
    press(SDL_SCANCODE_RETURN);
  }
  std::vector<std::string> output() {
    std::vector<std::string> lines;
    StringListColor& list = view->get_output();
    for (int32_t i = 0; i < list.get_item_count(); ++i) lines.push_back(list.get_item_text(i));
    return lines;
  }
  std::string input() { return view->get_input().get_text(); }
  // Replaces the text without any key events and puts the cursor behind it, where typing would
  // have left it.
  void set_input(const std::string& text) {
    view->get_input().set_text(text);
    view->get_input().set_cursor_pos(static_cast<int32_t>(text.size()));
  }
  bool shown() { return view->get_window().is_visible(); }

  std::unique_ptr<PlatformEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
  std::unique_ptr<ConsoleView> view;
  // Holds the lines in the order in which command_signal gave them out.
  std::vector<std::string> commands;
};

TEST_F(ConsoleViewGLTest, TheWindowIsBuiltHiddenAtTheTopOfTheScreen) {
  Window& window = view->get_window();
  EXPECT_EQ(window.get_title(), "Console");
  EXPECT_EQ(window.get_parent(), screen.get());
  EXPECT_EQ(window.get_pos_x(), 0);
  EXPECT_EQ(window.get_pos_y(), 0);
  EXPECT_EQ(window.get_width(), kScreenWidth);
  EXPECT_EQ(window.get_height(), ConsoleView::kHeight);
  EXPECT_FALSE(window.is_titlebar_visible());
  EXPECT_FALSE(window.get_dockable());
  EXPECT_EQ(window.get_class(), "console");
  EXPECT_EQ(window.get_priority(), 10);
  // The window starts hidden, so tests that type into it press F11 first.
  EXPECT_FALSE(window.is_visible());
  EXPECT_EQ(view->get_output().get_class(), "console_output");
  EXPECT_TRUE(view->get_output().is_rich_text());
  EXPECT_EQ(view->get_line_limit(), 200u);
  EXPECT_EQ(view->get_history_position(), 0);
  EXPECT_EQ(view->get_lua_state(), L);
  // Shown, the input row keeps its 40 pixels under the expanding output.
  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown());
  EXPECT_EQ(view->get_input_row().get_height(), ConsoleView::kInputRowHeight);
  EXPECT_GT(view->get_output().get_height(), 0);
  EXPECT_EQ(view->get_input().get_parent(), &view->get_input_row());
}

TEST_F(ConsoleViewGLTest, AnEnteredLineIsEchoedSentOnceAndCleared) {
  press(SDL_SCANCODE_F11);
  // Typed keys go to the widget with the focus, so without it the rest of the test would say
  // nothing.
  ASSERT_TRUE(view->get_input().has_focus());
  enter("/fov 70");
  EXPECT_EQ(commands, (std::vector<std::string>{"/fov 70"}));
  EXPECT_EQ(output(), (std::vector<std::string>{"/fov 70"}));
  EXPECT_EQ(input(), "");
  EXPECT_EQ(view->get_input().get_cursor_pos(), 0);
  EXPECT_TRUE(view->get_input().has_focus());
  EXPECT_EQ(view->get_history(), (std::vector<std::string>{"/fov 70"}));
  // The position after sending equals the number of kept lines, one past the last entry, so the
  // next Up starts at the newest line.
  EXPECT_EQ(view->get_history_position(), 1);
  // An empty input sends nothing.
  press(SDL_SCANCODE_RETURN);
  // Both counts stay at 1: the empty line is neither sent nor echoed.
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_EQ(output().size(), 1u);
}

TEST_F(ConsoleViewGLTest, UpAndDownWalkTheHistoryAndTheEndEmptiesTheInput) {
  press(SDL_SCANCODE_F11);
  // Nothing to walk yet.
  press(SDL_SCANCODE_UP);
  EXPECT_EQ(input(), "");
  for (const char* line : {"/a", "/b", "/c"}) enter(line);
  // Three lines put the position at 3. Up moves it to 2, which is "/c", and the cursor goes behind
  // its two characters.
  press(SDL_SCANCODE_UP);
  EXPECT_EQ(input(), "/c");
  EXPECT_EQ(view->get_input().get_cursor_pos(), 2);
  press(SDL_SCANCODE_UP);
  press(SDL_SCANCODE_UP);
  // The presses before this one went to "/b" and "/a". With the position already at 0, this one
  // changes nothing.
  press(SDL_SCANCODE_UP);
  EXPECT_EQ(input(), "/a");
  EXPECT_EQ(view->get_history_position(), 0);
  press(SDL_SCANCODE_DOWN);
  EXPECT_EQ(input(), "/b");
  press(SDL_SCANCODE_DOWN);
  EXPECT_EQ(input(), "/c");
  // Steps past the newest entry to position 3, where there is no line to show and the input
  // becomes empty. Another Down stays at 3.
  press(SDL_SCANCODE_DOWN);
  EXPECT_EQ(input(), "");
  EXPECT_EQ(view->get_history_position(), 3);
  press(SDL_SCANCODE_DOWN);
  EXPECT_EQ(view->get_history_position(), 3);
  // The keys went to the history, not to the input's own handling.
  EXPECT_TRUE(view->get_input().has_focus());
}

TEST_F(ConsoleViewGLTest, TheLineAfterTheLimitEmptiesTheHistoryFirst) {
  press(SDL_SCANCODE_F11);
  for (int i = 0; i < 200; ++i) {
    type("l" + std::to_string(i));
    // Only queued here. The frame inside the next type() handles this Return before the new
    // characters, so "l0" is sent while "l1" is being typed. The last Return has no type() after
    // it and needs the frame() behind the loop.
    push(key(true, SDL_SCANCODE_RETURN));
    push(key(false, SDL_SCANCODE_RETURN));
  }
  frame();
  ASSERT_EQ(view->get_history().size(), 200u);
  EXPECT_EQ(view->get_history().back(), "l199");
  EXPECT_EQ(commands.size(), 200u);
  enter("last");
  EXPECT_EQ(view->get_history(), (std::vector<std::string>{"last"}));
  EXPECT_EQ(view->get_history_position(), 1);
  // The output keeps the last 200 lines.
  const std::vector<std::string> lines = output();
  ASSERT_EQ(lines.size(), 200u);
  // The output, in contrast, loses only its oldest line for each new one: "l0" is gone, and "l1"
  // to "l199" plus "last" make 200.
  EXPECT_EQ(lines.front(), "l1");
  EXPECT_EQ(lines.back(), "last");
}

// ---- Tab.

TEST_F(ConsoleViewGLTest, TabCompletesTheLastWord) {
  vars->set_int_var("graphics_a", 1);
  vars->set_int_var("graphics_b", 2);
  // The only gameplay function of the three; the next one is the only one with a help text. The
  // cases below rest on these differences.
  view->add_function("spawn_monster", "Makes a monster", "", true);
  view->add_function("helpme", "Shows help", "helpme <topic>", false);
  view->add_function("zoom_in", "Zooms in", "", false);
  struct Case {
    const char* name;
    const char* typed;
    const char* after;
    std::vector<std::string> printed;
  };
  // Only the last word is completed, and the line is put into lower case even without a match, so
  // "/Qq(zz" becomes "/qq(zz". With several matches the word grows to their common start and they
  // are listed: "/gr" gives "/graphics_". A single function also sets the prefix to its kind, "-"
  // for gameplay and "/" for plain, so "/spawn_m" becomes "-spawn_monster". A finished name with a
  // help text prints its description and help.
  const std::vector<Case> cases = {
      {"two variables", "/gr", "/graphics_", {"graphics_a", "graphics_b", ""}},
      {"one variable", "/fov graphics_A", "/fov graphics_a", {}},
      {"separators only", "()", "()", {}},
      {"a lone prefix", "/", "/", {}},
      {"spaces after the prefix", "-   ", "-   ", {}},
      {"gameplay function", "/spawn_m", "-spawn_monster", {}},
      {"plain function", "-zoo", "/zoom_in", {}},
      {"function with help",
       "/helpme",
       "/helpme",
       {"{{CCCCCCC}}Shows help", "{{CFFFFFF}}helpme <topic>"}},
      {"no candidate", "/Qq(zz", "/qq(zz", {}},
      {"the last occurrence", "/zo+zo", "/zo+zoom_in", {}},
      {"server prefix", "\\Say Hi", "\\say hi", {}},
      {"lone backslash", "\\", "\\", {}},
  };
  press(SDL_SCANCODE_F11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->get_output().clear_all();
    set_input(c.typed);
    press(SDL_SCANCODE_TAB);
    EXPECT_EQ(input(), c.after);
    EXPECT_EQ(output(), c.printed);
    // Tab is used up by the completion and must not move the focus away from the input.
    EXPECT_TRUE(view->get_input().has_focus());
  }
  // None of the completions may send a line, even when the result is a full command.
  EXPECT_TRUE(commands.empty());
}

TEST_F(ConsoleViewGLTest, CompletionListsVariablesThenFunctionsCaseSensitively) {
  vars->set_int_var("zz_var", 1);
  view->add_function("zz_fun", "", "", false);
  view->add_function("ZZ_upper", "", "", false);
  // The two matches share no more than "zz_", so the text comes back unchanged and both are
  // listed, closed by an empty line. "ZZ_upper" is not among them because complete() itself tells
  // upper from lower case; the lower-casing seen with Tab happens outside it.
  EXPECT_EQ(view->complete("zz_"), "zz_");
  EXPECT_EQ(output(), (std::vector<std::string>{"zz_var", "zz_fun", ""}));
  view->get_output().clear_all();
  // A single match comes back in full and is not listed, so the output is still empty at the end.
  EXPECT_EQ(view->complete("ZZ"), "ZZ_upper");
  EXPECT_EQ(view->complete("nothing_like_it"), "nothing_like_it");
  EXPECT_TRUE(output().empty());
}

// ---- F11.

TEST_F(ConsoleViewGLTest, F11TogglesWhenPermittedAndShiftF11OpensTall) {
  bool permitted = false;
  // The slot reads the local flag by reference, so changing the flag below takes effect without
  // connecting again.
  view->toggle_permission_signal.connect([&] { return permitted; });
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(shown());
  permitted = true;
  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown());
  EXPECT_EQ(view->get_window().get_height(), ConsoleView::kHeight);
  EXPECT_EQ(view->get_window().get_width(), kScreenWidth);
  EXPECT_TRUE(view->get_input().has_focus());
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(shown());
  press(SDL_SCANCODE_F11, KMOD_LSHIFT);
  ASSERT_TRUE(shown());
  // 400 - 50 = 350. The minimum height is raised to the same value, which the next check covers.
  EXPECT_EQ(view->get_window().get_height(), kScreenHeight - 50);
  EXPECT_EQ(view->get_window().get_default_min_height(), kScreenHeight - 50);
  // Shift+F11 closes an open window as well, just as plain F11 does.
  press(SDL_SCANCODE_F11, KMOD_LSHIFT);
  EXPECT_FALSE(shown());
  // Other modifiers are no shortcut of the console.
  press(SDL_SCANCODE_F11, KMOD_LCTRL);
  EXPECT_FALSE(shown());
}

TEST_F(ConsoleViewGLTest, SwitchedOffShortcutsLeaveShiftF11AndTheInputsOwnF11) {
  view->set_key_shortcuts_active(false);
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(shown());
  // The switch covers plain F11 only; the tall opening still works.
  press(SDL_SCANCODE_F11, KMOD_LSHIFT);
  ASSERT_TRUE(shown());
  ASSERT_TRUE(view->get_input().has_focus());
  // The input line hands F11 to the console itself.
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(shown());
  // F11 could close the window through the input line, but with the shortcut off it cannot bring
  // it back.
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(shown());
  view->set_key_shortcuts_active(true);
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(shown());
}

TEST_F(ConsoleViewGLTest, LosingFocusAndTheCloseSignalHide) {
  Text elsewhere;
  // False is the result for a widget that was added: the text takes the focus further down.
  ASSERT_FALSE(screen->add_child(&elsewhere));
  elsewhere.set_pos(0, kScreenHeight - 30);
  elsewhere.set_size(kScreenWidth, 30);
  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown());
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.state = SDL_PRESSED;
  click.button.x = 10;
  // The click at 10, 390 falls inside the text, which covers 370 to 400 over the full width. That
  // moves the focus off the input line, and the console hides.
  click.button.y = kScreenHeight - 10;
  push(click);
  click.type = SDL_MOUSEBUTTONUP;
  click.button.state = SDL_RELEASED;
  push(click);
  frame();
  EXPECT_TRUE(elsewhere.has_focus());
  EXPECT_FALSE(shown());
  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown());
  view->get_window().close_signal();
  EXPECT_FALSE(shown());
  // The text is a local of this test, so it has to leave the screen before it is destroyed.
  screen->remove_child(&elsewhere);
}

TEST_F(ConsoleViewGLTest, AScreenResizeWidensTheWindow) {
  SDL_Event resized{};
  // Only the event is made up here; the real window keeps its size. The screen takes its new width
  // from data1, and the console's window then follows the screen.
  resized.type = SDL_WINDOWEVENT;
  resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  resized.window.data1 = 500;
  resized.window.data2 = kScreenHeight;
  push(resized);
  frame();
  ASSERT_EQ(screen->get_width(), 500);
  EXPECT_EQ(view->get_window().get_width(), 500);
}

TEST_F(ConsoleViewGLTest, DestroyingTheViewLeavesTheScreen) {
  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown());
  // Counted while the console's window is still a child, so exactly one must be missing once the
  // view is gone.
  const int32_t children = screen->get_child_count();
  view.reset();
  EXPECT_EQ(screen->get_child_count(), children - 1);
  // The screen's shortcut and resize slot are gone with the view.
  press(SDL_SCANCODE_F11);
  screen->set_size(kScreenWidth + 10, kScreenHeight);
  // With the input line destroyed, the focus must have fallen back to the screen itself.
  EXPECT_EQ(screen->poll_focus(), screen.get());
}

// ---- Output and functions.

TEST_F(ConsoleViewGLTest, FunctionsSortByteWiseKeepDuplicatesAndListWithTabs) {
  view->add_function("b", "second", "", false);
  view->add_function("\xC3\xA9", "high byte", "", false);
  view->add_function("B", "upper", "", true);
  view->add_function("b", "again", "help", false);
  view->add_function("a", "first", "", false);
  std::vector<std::string> names;
  for (const ConsoleFunction& f : view->get_functions())
    names.push_back(f.name + ":" + f.description);
  // Names are ordered by unsigned byte value: "B" is 0x42, "a" is 0x61, "b" is 0x62, and the
  // accented name starts with 0xC3. Compared as signed chars, that last one would come first. The
  // two entries named "b" are both kept, in the order of adding.
  EXPECT_EQ(names, (std::vector<std::string>{"B:upper", "a:first", "b:second", "b:again",
                                             "\xC3\xA9:high byte"}));
  EXPECT_TRUE(view->has_function("b"));
  EXPECT_FALSE(view->has_function("c"));
  EXPECT_TRUE(view->is_gameplay_function("B"));
  EXPECT_FALSE(view->is_gameplay_function("b"));
  // An unknown name gives false, the same answer as a plain function. has_function() is what tells
  // the two apart.
  EXPECT_FALSE(view->is_gameplay_function("missing"));
  view->show_function_list();
  EXPECT_EQ(output(),
            (std::vector<std::string>{"", "B\t\t\t : upper", "a\t\t\t : first", "b\t\t\t : second",
                                      "b\t\t\t : again", "\xC3\xA9\t\t\t : high byte", ""}));
}

TEST_F(ConsoleViewGLTest, PrintKeepsTheLastLinesOfTheLimit) {
  for (int i = 0; i < 450; ++i) view->print("{{CFFFFFF}}line " + std::to_string(i));
  const std::vector<std::string> lines = output();
  ASSERT_EQ(lines.size(), 200u);
  // Of 450 lines, numbered from 0, the last 200 remain, 250 to 449. The colour marks are part of
  // the stored text and come back with it.
  EXPECT_EQ(lines.front(), "{{CFFFFFF}}line 250");
  EXPECT_EQ(lines.back(), "{{CFFFFFF}}line 449");
  // The shown window draws its coloured lines.
  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown());
  screen->queue_redraw();
  screen->draw_tree();
  // Drawing the coloured lines must not add to or drop from the list.
  EXPECT_EQ(output().size(), 200u);
}

TEST_F(ConsoleViewGLTest, AKnownSkinReachesTheWindowPartsAndAnUnknownOneChangesNothing) {
  // Clears away any skin state from before, so the skins below are looked up through the manager
  // made next.
  SkinLoader::close_state();
  auto manager = std::make_unique<ScriptManager>();
  auto source = std::make_unique<DirectoryArchive>(temp.path().string(), 0);
  ASSERT_TRUE(manager->add_script_source(source.get()));
  // The manager owns the archive from here on. Until it had accepted the archive, the unique_ptr
  // would have freed it on a failed assertion.
  source.release();
  const std::filesystem::path folder = temp.path() / "scripts/gui/skins";
  std::filesystem::create_directories(folder);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before set_skin() asks for it.
  std::ofstream(folder / "console_test_skin.lua")
      << "ui_theme = { console = {}, text = { color = {10, 20, 30, 255} },"
         " console_output = { default_color = {40, 50, 60, 255} } }";

  const RGBA_Color input_before = view->get_input().get_color();
  const RGBA_Color output_before = view->get_output().get_default_color();
  view->set_skin("no_such_console_skin");
  EXPECT_EQ(view->get_input().get_color(), input_before);
  EXPECT_EQ(view->get_output().get_default_color(), output_before);

  // The name leads to scripts/gui/skins/console_test_skin.lua. Its text block colours the input
  // line, and its console_output block sets the default colour of the output.
  view->set_skin("console_test_skin");
  EXPECT_EQ(view->get_input().get_color(), RGBA_Color(10, 20, 30, 255));
  EXPECT_EQ(view->get_output().get_default_color(), RGBA_Color(40, 50, 60, 255));
  // The skin state is closed while the script manager still exists, and only then is the manager
  // destroyed.
  SkinLoader::close_state();
  manager.reset();
}

}  // namespace
