// Pop-ups from Lua: registration order read from the generated source, and
// scripts that wait in a pop-up while whole frames of a test application
// run, with input injected as SDL events and a real folder for the chooser.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/dialog_ok_cancel.h"
#include "core_engine/gui/widgets/file_selection_pop_up.h"
#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/core_engine/gui/widgets/pop_up_frame_loop.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

TEST(GuiPopUpsRegistration, ClassesInOrderAndPlace) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // The lists hold what a class registers itself: DialogOkCancel has no iterate_until_okey here,
  // though scripts call it on a dialog through its base PopUpBase. MessageBox repeats the
  // constructor names, one set per constructor.
  const std::map<std::string, Names> want = {
      {"PopUpBase", {"iterate_until_okey", "cancel_iteration", "delete"}},
      {"MessageBox",
       {"quick_display", "new", "new_local", ".call", "new", "new_local", ".call", "delete"}},
      {"DialogOkCancel",
       {"OK", "CANCEL", "set_message", "get_selected_option", "set_button_label", "new",
        "new_local", ".call", "delete"}},
      {"FileSelectionPopUp",
       {"SAVE", "LOAD", "SELECT_DIR", "OK_PRESSED", "CANCEL_PRESSED", "get_status",
        "add_extension_filter", "get_current_extension_filter", "set_dir", "get_dir",
        "get_file_extension", "get_file", "new", "new_local", ".call", "delete"}},
  };
  for (const auto& [name, members] : want) EXPECT_EQ(modules[name], members) << name;
  const Names& root = modules[""];
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), "class FileSelectionPopUp");
  // The three pop-ups come together, before the item list's classes.
  const auto at = std::find(root.begin(), root.end(), "class PopUpBase");
  ASSERT_NE(at, root.end());
  // Guards the slice of three entries built next.
  ASSERT_GE(root.end() - at, 3);
  EXPECT_EQ(Names(at, at + 3),
            (Names{"class PopUpBase", "class MessageBox", "class DialogOkCancel"}));
  EXPECT_LT(at - root.begin(),
            std::find(root.begin(), root.end(), "class DragContainer") - root.begin());
}

// Handed to the frame loop together with the limit below; 500 frames of 20 ms make 10 seconds.
constexpr int64_t kFrameMs = 20;
// Far more frames than any test needs: a loop that runs on is ended.
constexpr int64_t kFrameLimit = 500;

class GuiPopUpsTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before its objects are used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    // The chooser keeps its last folder and filter in state that outlives one test; clearing both
    // stops an earlier choice from reaching the next test.
    FileSelectionPopUp::last_directory().clear();
    FileSelectionPopUp::last_filter_extension().clear();
    loop =
        make_screen_frame_loop([this] { frame(); }, *clock, *timer, *screen, kFrameMs, kFrameLimit);
    // The frame loop has to be the installed main loop, since a script that waits in a pop-up
    // passes no loop to it.
    ASSERT_EQ(get_main_loop_holder(), loop.get());
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(lua(kLuaTestHelpers), "");
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  void TearDown() override {
    // Closing the state collects the widgets that scripts own, so it comes before the loop, the
    // fonts and the screen go. L is still null when SetUp returned early or skipped.
    if (L != nullptr) lua_close(L);
    loop.reset();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  std::string lua(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      // Copied before the pop, after which Lua may free the message.
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  template <class T>
  T* find_on_screen() {
    // Looks at direct children only and returns the first match, or null.
    for (int32_t i = 0; i < screen->get_child_count(); ++i) {
      if (auto* found = dynamic_cast<T*>(screen->get_child(i))) return found;
    }
    return nullptr;
  }
  // Puts the pop-up the global `name` holds on the screen. (Until windows
  // are bound, scripts cannot pass a pop-up as a widget.)
  void show(const char* name) {
    lua_getglobal(L, name);
    auto* popup = static_cast<PopUpBase*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    ASSERT_NE(popup, nullptr);
    screen->add_child(popup);
  }
  // Another script of the same state, run once a frame.
  void tick() {
    lua_getglobal(L, "tick");
    // Runs while the main script is itself blocked in a C++ call on the same state. The protected
    // call keeps an error from unwinding through the frame loop and the waiting pop-up.
    if (lua_pcall(L, 0, 0, 0) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
    }
  }

  std::unique_ptr<PopUpFrameLoop> loop;
  lua_State* L = nullptr;
};

TEST_F(GuiPopUpsTest, ScriptWaitsWhileOtherScriptsRunUntilOk) {
  ASSERT_EQ(lua("ticks = 0 function tick() ticks = ticks + 1 end"), "");
  // Has to be set before the script starts, because iterate_until_okey blocks the script until the
  // wait ends. tick() comes ahead of the frame check, so at frame 5, where the OK signal is
  // emitted, five ticks are already counted.
  loop->on_frame = [this](int64_t frame) {
    tick();
    if (frame == 5) {
      auto* dialog = find_on_screen<DialogOkCancel>();
      ASSERT_NE(dialog, nullptr);
      dialog->get_ok_button().push.emit();
    }
  };
  ASSERT_EQ(lua("dlg = DialogOkCancel()"), "");
  show("dlg");
  EXPECT_EQ(lua(R"lua(
    dlg:set_message("Sure?")
    dlg:set_button_label(2, "nothing")
    dlg:iterate_until_okey()
    eq(ticks >= 5, true, "other script ran during the wait")
    eq(dlg:get_selected_option(), DialogOkCancel.OK, "ok")
  )lua"),
            "");
  EXPECT_GE(loop->frames, 5);
}

TEST_F(GuiPopUpsTest, QuittingEndsTheWait) {
  loop->quit_from = 3;
  ASSERT_EQ(lua("dlg = DialogOkCancel()"), "");
  show("dlg");
  EXPECT_EQ(lua(R"lua(
    dlg:iterate_until_okey()
    MessageBox:quick_display(screen, "bye")
    -- No parent: the box waits on its own.
    MessageBox:quick_display(nil, "alone")
    fails(function() MessageBox.quick_display(screen, "not the class") end, nil, "needs the class")
    eq(tolua.type(MessageBox("text")), "MessageBox", "with a text")
    MessageBox:new():delete()
  )lua"),
            "");
  // The dialog waits through frames 1 to 3, where quitting begins, and each of the two boxes
  // opened after that ends within a single frame: 3 + 1 + 1 = 5.
  EXPECT_EQ(loop->frames, 5);
  EXPECT_EQ(find_on_screen<MessageBox>(), nullptr);
  // C++ pop-ups still wait for their answer.
  EXPECT_FALSE(PopUpBase::get_end_on_quit());
}

TEST_F(GuiPopUpsTest, DialogDeletedDuringItsLoopEndsIt) {
  // C++ deletes the dialog while iterate_until_okey is still running on it, so the loop must
  // notice and return without using it again.
  loop->on_frame = [this](int64_t frame) {
    if (frame == 2) delete find_on_screen<DialogOkCancel>();
  };
  ASSERT_EQ(lua("dlg = DialogOkCancel:new()"), "");
  show("dlg");
  // The deletion also invalidates the Lua handle, so the later get_selected_option raises an error
  // instead of reaching the destroyed dialog.
  EXPECT_EQ(lua(R"lua(
    dlg:iterate_until_okey()
    local ok, err = pcall(function() return dlg:get_selected_option() end)
    eq(ok, false, "raises")
    eq(string.find(err, "invalid 'self'", 1, true) ~= nil, true, err)
  )lua"),
            "");
  EXPECT_EQ(loop->frames, 2);
}

TEST_F(GuiPopUpsTest, FileChooserFiltersAndRemembersItsFolder) {
  TempDir dir;
  // b.TXT checks that the filter ignores case; c.png must drop out.
  for (const char* name : {"a.txt", "b.TXT", "c.png"}) std::ofstream(dir.path() / name) << "x";
  // Long brackets keep Lua from reading backslashes in the path as escapes.
  ASSERT_EQ(lua("folder = [[" + dir.path().string() + "]]"), "");
  EXPECT_EQ(lua(R"lua(
    f = FileSelectionPopUp()
    f:set_dir(folder)
    f:add_extension_filter(".txt", "Text")
    eq(f:get_current_extension_filter(), "", "all files first")
    eq(f:get_status(), FileSelectionPopUp.CANCEL_PRESSED, "cancel until open")
  )lua"),
            "");
  lua_getglobal(L, "f");
  auto* chooser = static_cast<FileSelectionPopUp*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(chooser, nullptr);
  OptionMenu& menu = chooser->get_filter_menu();
  // Entry 0 is the choice of all files, so the added filter has index 1.
  ASSERT_EQ(menu.get_option_count(), 2);
  EXPECT_EQ(menu.get_selected_option_text(1), "Text: (*.txt)");
  menu.select_option(1);
  // Added as ".txt", the filter is reported without the dot.
  EXPECT_EQ(lua("eq(f:get_current_extension_filter(), 'txt', 'chosen')"), "");
  StringList& files = chooser->get_file_list();
  std::vector<std::string> listed;
  for (int32_t i = 0; i < files.get_item_count(); ++i) listed.push_back(files.get_item_text(i));
  // Sorted, as the test is about which files are listed, not their order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "b.TXT"}));
  // Deleting f invalidates chooser, menu and files, which is why the C++ checks come first. The
  // folder and the filter outlive the object and greet the next chooser.
  EXPECT_EQ(lua(R"lua(
    local dir = f:get_dir()
    f:delete()
    local again = FileSelectionPopUp()
    eq(again:get_dir(), dir, "the last folder")
    again:add_extension_filter(".txt", "Text")
    eq(again:get_current_extension_filter(), "txt", "the last filter is current at once")
  )lua"),
            "");
}

}  // namespace
