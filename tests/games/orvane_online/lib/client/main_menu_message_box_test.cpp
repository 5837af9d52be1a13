// The main menu's message box on the recording back end with real SDL input
// (offscreen driver): a text shows a modal box until an Escape closes it;
// no text shows nothing.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/gui/widgets/screen.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/pop_up_frame_loop.h"

namespace {

constexpr int64_t kFrameMs = 20;
constexpr int64_t kFrameLimit = 500;

class MainMenuMessageBox : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    loop =
        make_screen_frame_loop([this] { frame(); }, *clock, *timer, *screen, kFrameMs, kFrameLimit);
    menu = std::make_unique<MainMenuV2>();
    menu->set_screen(screen.get());
  }
  void TearDown() override {
    menu.reset();
    loop.reset();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  MessageBox* box_on_screen() {
    for (int32_t i = 0; i < screen->get_child_count(); ++i) {
      if (auto* box = dynamic_cast<MessageBox*>(screen->get_child(i))) return box;
    }
    return nullptr;
  }

  std::unique_ptr<PopUpFrameLoop> loop;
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
