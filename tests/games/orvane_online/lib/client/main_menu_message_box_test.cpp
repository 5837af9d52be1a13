// The main menu's message box on the recording back end with real SDL input
// (offscreen driver): a text shows a modal box until an Escape closes it;
// no text shows nothing.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/message_box.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/games/orvane_online/lib/client/message_box_screen_test.h"

namespace {

class MainMenuMessageBox : public MessageBoxScreenTest {
 protected:
  void SetUp() override {
    MessageBoxScreenTest::SetUp();
    if (HasFatalFailure()) return;
    menu = std::make_unique<MainMenuV2>();
    menu->set_screen(screen.get());
  }
  void TearDown() override {
    menu.reset();
    MessageBoxScreenTest::TearDown();
  }

  std::unique_ptr<MainMenuV2> menu;
};

TEST_F(MainMenuMessageBox, ATextShowsABoxUntilEscapeAndNoTextShowsNothing) {
  loop->frames = 0;
  menu->show_message_box("");
  EXPECT_EQ(loop->frames, 0);
  EXPECT_EQ(box_on_screen(), nullptr);

  std::string shown;
  loop->on_frame = [&](int64_t frame) {
    if (frame == 1) {
      MessageBox* box = box_on_screen();
      ASSERT_NE(box, nullptr);
      shown = box->get_text();
    }
    if (frame == 3) push(key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  };
  menu->show_message_box("The server is full");
  EXPECT_EQ(shown, "The server is full");
  EXPECT_EQ(loop->frames, 3);
  EXPECT_EQ(box_on_screen(), nullptr);
}

}  // namespace
