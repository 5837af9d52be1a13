/*
 * Runs message boxes, dialogs and the file chooser through their nested loops with pushed SDL
 * events and a manual clock, so frame counts and timeouts can be asserted exactly. The fixture
 * puts a focused panel on the screen and creates the frame loop that a pop-up iterates on. On a
 * frame the test's callback runs first, then input, clock, timers and drawing, so an event pushed
 * in the callback is handled on that same frame. The file chooser tests add a temporary folder
 * with known entries, and some of them call the chooser directly without entering its loop.
 */
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/dialog_ok_cancel.h"
#include "core_engine/gui/widgets/file_selection_pop_up.h"
#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/core_engine/gui/widgets/pop_up_frame_loop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

namespace {

// Turns a timer's delay into a frame count a test can assert: 100 ms takes 5 frames and 60 ms
// takes 3.
constexpr int64_t kFrameMs = 20;
// Far more frames than any test needs: a loop that runs on is ended.
constexpr int64_t kFrameLimit = 500;

class PopUpTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure is
    // checked here before the screen, clock and timer are used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    // Both values are reached without an instance and carry over from one chooser to the next.
    // Without the reset, a directory or filter left by an earlier test would show up here.
    FileSelectionPopUp::last_directory().clear();
    FileSelectionPopUp::last_filter_extension().clear();
    loop =
        make_screen_frame_loop([this] { frame(); }, *clock, *timer, *screen, kFrameMs, kFrameLimit);
    // Quit on every frame, which a pop-up does not look at.
    loop->quit_from = 1;
    // Creating the loop is enough to make it the main loop; a pop-up that iterates finds it there.
    ASSERT_EQ(get_main_loop_holder(), loop.get());
    // add_child answers false when the child was accepted, hence ASSERT_FALSE.
    ASSERT_FALSE(screen->add_child(&before));
    // The panel has to hold the focus before a pop-up opens, because the tests check that the
    // focus comes back to it.
    before.set_allow_focus(true);
    before.set_size(20, 20);
    before.grab_focus();
  }
  // GoogleTest calls this after a skip or failure in SetUp too, so `loop` may still be null. The
  // loop goes before the base TearDown because its body refers to the clock, the timer and the
  // screen.
  void TearDown() override {
    before.unparent();
    loop.reset();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  template <class T>
  T* find_on_screen() {
    // Looks at the screen's direct children, not deeper, and returns the first match in child
    // order, or null.
    for (int32_t i = 0; i < screen->get_child_count(); ++i) {
      if (auto* found = dynamic_cast<T*>(screen->get_child(i))) return found;
    }
    return nullptr;
  }
  // A left click at the middle of `w`, pushed for the frame about to run.
  static void push_click(Widget& w) {
    // The position is read when the events are pushed, so a widget that moves before they are
    // handled would be missed. A widget at x 100 with width 50 is clicked at 125.
    const int x = w.get_global_x() + w.get_width() / 2;
    const int y = w.get_global_y() + w.get_height() / 2;
    push(motion(x, y, 0, 0));
    push(button(true, SDL_BUTTON_LEFT, x, y));
    push(button(false, SDL_BUTTON_LEFT, x, y));
  }
  // Works for plain ASCII characters: the key code of 'a' is the character's own value, and the
  // text is one byte plus the terminator. Press and text arrive in one run, the release in the
  // next. It uses run(), not the pop-up loop.
  void type(char c) {
    const auto sym = static_cast<SDL_Keycode>(c);
    const char utf8[2] = {c, 0};
    run({key(true, SDL_GetScancodeFromKey(sym), sym), PlatformInputTest::text(utf8)});
    run({key(false, SDL_GetScancodeFromKey(sym), sym)});
  }

  std::unique_ptr<PopUpFrameLoop> loop;
  Panel before;
};

TEST_F(PopUpTest, NewPopUpsLook) {
  MessageBox box("hello");
  EXPECT_EQ(box.get_priority(), PopUpBase::kPriority);
  EXPECT_FALSE(box.get_dockable());
  EXPECT_FALSE(box.is_resize_allowed());
  EXPECT_FALSE(box.get_max_med_button()->is_visible());
  EXPECT_FALSE(box.get_min_button()->is_visible());
  EXPECT_EQ(box.get_text(), "hello");
  EXPECT_EQ(box.get_button().get_text(), "Accept");
  DialogOkCancel dialog;
  EXPECT_EQ(dialog.get_ok_button().get_text(), "  Ok  ");
  EXPECT_EQ(dialog.get_cancel_button().get_text(), " Cancel ");
  dialog.set_button_label(0, "Yes");
  dialog.set_button_label(1, "No");
  // Index 2 names neither button, so both labels stay as they were.
  dialog.set_button_label(2, "Maybe");
  EXPECT_EQ(dialog.get_ok_button().get_text(), "Yes");
  EXPECT_EQ(dialog.get_cancel_button().get_text(), "No");
  EXPECT_EQ(dialog.get_selected_option(), 0);
}

TEST_F(PopUpTest, QuickDisplayEndsOnEscapeAndGivesTheFocusBack) {
  bool destroyed = false;
  // The callback refers to locals of this test, so the loop must not run another frame after the
  // test body returns.
  loop->on_frame = [&](int64_t frame) {
    if (frame == 1) {
      // quick_display creates the box itself and does not return until it closes, so the first
      // frame is where the test can get hold of it.
      MessageBox* box = find_on_screen<MessageBox>();
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->get_text(), "Something happened");
      EXPECT_TRUE(box->poll_modal());
      box->destroyed.connect([&](Widget*) { destroyed = true; });
    }
    if (frame == 3) push(key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  };
  MessageBox::quick_display(screen.get(), "Something happened", nullptr);
  // Every frame answered quit; only the Escape of the third one ended it.
  EXPECT_EQ(loop->frames, 3);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(find_on_screen<MessageBox>(), nullptr);
  EXPECT_EQ(screen->poll_focus(), &before);
}

TEST_F(PopUpTest, DialogAnswersThroughClicksAndCancelIterationKeepsTheOption) {
  DialogOkCancel dialog;
  ASSERT_FALSE(screen->add_child(&dialog));
  dialog.set_size(300, 150);
  dialog.set_message("Sure?");
  // Restarts the frame count and replaces the callback, so one dialog can be iterated several
  // times. The first frame passes without input and draws the dialog; the click comes on the
  // second and ends the loop on that frame.
  const auto click_on_second_frame = [&](Button& target) {
    loop->frames = 0;
    loop->on_frame = [&](int64_t frame) {
      if (frame == 2) push_click(target);
    };
    dialog.iterate_until_okey();
  };
  click_on_second_frame(dialog.get_cancel_button());
  EXPECT_EQ(dialog.get_selected_option(), DialogOkCancel::CANCEL);
  EXPECT_EQ(loop->frames, 2);
  click_on_second_frame(dialog.get_ok_button());
  EXPECT_EQ(dialog.get_selected_option(), DialogOkCancel::OK);
  // Leaves CANCEL selected, which is the option the timer's cancellation below must not change.
  click_on_second_frame(dialog.get_cancel_button());
  EXPECT_EQ(dialog.get_selected_option(), DialogOkCancel::CANCEL);

  // A timer cancels after 100 ms: five frames, and the option stays.
  TimerEvent cancel("cancel_dialog", 100);
  cancel.event.connect([&] { dialog.cancel_iteration(); });
  cancel.start();
  loop->frames = 0;
  // The callback still clicks a button on frame 2, which would end the loop before the timer
  // fires.
  loop->on_frame = nullptr;
  dialog.iterate_until_okey();
  // The clock advances before the timers update, so the fifth frame already sees the full 100 ms
  // and no sixth is needed.
  EXPECT_EQ(loop->frames, 5);
  EXPECT_TRUE(dialog.is_cancelled());
  EXPECT_EQ(dialog.get_selected_option(), DialogOkCancel::CANCEL);
  EXPECT_EQ(dialog.get_type(), "Pop Up Base");
  EXPECT_FALSE(dialog.poll_modal());
  EXPECT_EQ(screen->poll_focus(), &before);
  // The dialog is a local object, so it leaves the screen before it goes out of scope.
  dialog.unparent();
}

TEST_F(PopUpTest, PopUpDeletedByATimerEndsItsLoop) {
  // Allocated with new because the timer's handler deletes it; the test must not touch `box` after
  // the loop returns.
  auto* box = new MessageBox("going");
  ASSERT_FALSE(screen->add_child(box));
  bool destroyed = false;
  box->destroyed.connect([&](Widget*) { destroyed = true; });
  TimerEvent kill("delete_pop_up", 60);
  kill.event.connect([&] { delete box; });
  kill.start();
  // The box is deleted while this call is still running on it, so the loop has to notice the
  // deletion and leave without using its members.
  box->iterate_until_okey();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(loop->frames, 3);
  EXPECT_EQ(find_on_screen<MessageBox>(), nullptr);
  // The focus holder it would have given the focus back to is untouched.
  EXPECT_TRUE(before.get_parent() == screen.get());
}

class FileSelectionTest : public PopUpTest {
 protected:
  void SetUp() override {
    PopUpTest::SetUp();
    // A skip in the parent SetUp returns from there too, so it is checked along with failure.
    if (HasFatalFailure() || IsSkipped()) return;
    // The names share prefixes for the type-ahead search, and "b.PNG" differs in case from the
    // "png" filter.
    for (const char* name : {"a.png", "ab.txt", "b.PNG"}) std::ofstream(folder.file(name)) << "x";
    std::filesystem::create_directory(folder.path() / "sub");
    // The chooser's directory is compared as a string, so symbolic links in the temporary path are
    // resolved first.
    root = std::filesystem::canonical(folder.path()).string();
  }
  static std::string selected_file(FileSelectionPopUp& chooser) {
    StringList& list = chooser.get_file_list();
    const int32_t row = list.get_selected_row();
    // A negative row means that nothing is selected.
    return row < 0 ? std::string() : list.get_item_text(row);
  }
  static std::vector<std::string> files(FileSelectionPopUp& chooser) {
    std::vector<std::string> out;
    StringList& list = chooser.get_file_list();
    for (int32_t i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_text(i));
    return out;
  }

  TempDir folder;
  std::string root;
};

TEST_F(FileSelectionTest, TypeAheadSearchesWithinTwoSeconds) {
  FileSelectionPopUp chooser;
  ASSERT_FALSE(screen->add_child(&chooser));
  chooser.set_dir(root);
  // The status starts as cancelled, before any button is pressed.
  EXPECT_EQ(chooser.get_status(), FileSelectionPopUp::CANCEL_PRESSED);
  EXPECT_EQ(files(chooser), (std::vector<std::string>{"a.png", "ab.txt", "b.PNG"}));
  chooser.grab_focus();
  type('a');
  EXPECT_EQ(selected_file(chooser), "a.png");
  // 1500 ms is within the search window, so 'b' extends "a" to "ab" and finds "ab.txt". After the
  // 2100 ms further down, 'b' starts a new search and finds "b.PNG"; "abb" would have matched
  // nothing.
  clock->advance_milliseconds(1500);
  timer->update();
  type('b');
  EXPECT_EQ(selected_file(chooser), "ab.txt");
  EXPECT_EQ(chooser.get_file_name_field().get_text(), "ab.txt");
  clock->advance_milliseconds(2100);
  timer->update();
  type('b');
  EXPECT_EQ(selected_file(chooser), "b.PNG");
  // No file starts with "bz" or "z": nothing new is selected.
  type('z');
  EXPECT_EQ(selected_file(chooser), "b.PNG");
  chooser.unparent();
}

TEST_F(FileSelectionTest, FiltersFoldersAndTheRememberedPlace) {
  {
    FileSelectionPopUp chooser;
    ASSERT_FALSE(screen->add_child(&chooser));
    chooser.set_dir(root);
    EXPECT_EQ(chooser.get_dir(), root);
    EXPECT_EQ(chooser.get_current_extension_filter(), "");
    chooser.add_extension_filter("png", "Images");
    OptionMenu& menu = chooser.get_filter_menu();
    // The menu holds "All Files" at index 0 before a filter is added, so the first added filter is
    // at index 1.
    ASSERT_EQ(menu.get_option_count(), 2);
    EXPECT_EQ(menu.get_selected_option_text(0), "All Files");
    EXPECT_EQ(menu.get_selected_option_text(1), "Images: (*.png)");
    menu.select_option(1);
    EXPECT_EQ(chooser.get_current_extension_filter(), ".png");
    EXPECT_EQ(files(chooser), (std::vector<std::string>{"a.png", "b.PNG"}));

    StringList& folders = chooser.get_directory_list();
    int32_t sub = -1;
    // The row is looked up by its text, since the list may hold other entries than the folder made
    // in SetUp.
    for (int32_t i = 0; i < folders.get_item_count(); ++i) {
      if (folders.get_item_text(i) == "sub") sub = i;
    }
    ASSERT_GE(sub, 0);
    // A double click on the folder's row, through real events.
    chooser.set_pos(0, 0);
    screen->draw_tree();
    Panel& rows = folders.get_list_panel();
    const int x = rows.get_global_x() + 20;
    // The middle of the row: with row 1 and a row height of 20, that is 20 + 10 = 30 pixels below
    // the panel's top.
    const int y =
        rows.get_global_y() + sub * folders.get_row_height() + folders.get_row_height() / 2;
    run({motion(x, y, 0, 0)});
    run({button(true, SDL_BUTTON_LEFT, x, y), button(false, SDL_BUTTON_LEFT, x, y)});
    run({button(true, SDL_BUTTON_LEFT, x, y), button(false, SDL_BUTTON_LEFT, x, y)});
    EXPECT_EQ(chooser.get_dir(), root + "/sub");
    EXPECT_TRUE(files(chooser).empty());
    chooser.get_up_button().push_signal();
    EXPECT_EQ(chooser.get_dir(), root);
    EXPECT_EQ(chooser.get_path_field().get_text(), root);
    // Back in the root the folder has the same row, so emitting the signal enters "sub" again.
    // That is the directory the second chooser has to start in.
    folders.execute_row.emit(sub);

    chooser.get_file_name_field().set_text("");
    EXPECT_EQ(chooser.get_file(), "");
    // The extension is what follows the last dot, "c" here. A name whose only dot comes first, or
    // that has no dot, has none.
    chooser.get_file_name_field().set_text("a.b.c");
    EXPECT_EQ(chooser.get_file(), root + "/sub/a.b.c");
    EXPECT_EQ(chooser.get_file_extension(), "c");
    chooser.get_file_name_field().set_text(".x");
    EXPECT_EQ(chooser.get_file_extension(), "");
    chooser.get_file_name_field().set_text("plain");
    EXPECT_EQ(chooser.get_file_extension(), "");
    chooser.unparent();
  }
  FileSelectionPopUp second;
  EXPECT_EQ(second.get_dir(), root + "/sub");
  EXPECT_EQ(second.get_current_extension_filter(), "");
  // The remembered ".png" takes effect once a matching filter is added, so "txt" leaves "All
  // Files" selected. Adding "png" then selects index 2, after "All Files" and "Texts".
  second.add_extension_filter("txt", "Texts");
  EXPECT_EQ(second.get_current_extension_filter(), "");
  second.add_extension_filter("png", "Images");
  EXPECT_EQ(second.get_current_extension_filter(), ".png");
  EXPECT_EQ(second.get_filter_menu().get_selected_option_index(), 2);
}

TEST_F(FileSelectionTest, OpenThroughTheLoop) {
  FileSelectionPopUp chooser;
  ASSERT_FALSE(screen->add_child(&chooser));
  chooser.set_dir(root);
  loop->on_frame = [&](int64_t frame) {
    // Row 1 is "ab.txt", after "a.png". The selection also fills in the file name, so Accept on
    // the next frame has a file to return.
    if (frame == 1) chooser.get_file_list().select(1);
    if (frame == 2) push_click(chooser.get_accept_button());
  };
  chooser.iterate_until_okey();
  EXPECT_EQ(chooser.get_status(), FileSelectionPopUp::OK_PRESSED);
  EXPECT_EQ(chooser.get_file(), root + "/ab.txt");
  chooser.unparent();
}

}  // namespace
