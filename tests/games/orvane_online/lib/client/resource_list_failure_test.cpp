// The client's answer to a resource list that cannot be loaded, on the
// recording back end with real SDL input (offscreen driver): the screen's
// style changes, a message box shows the text until an Escape closes it,
// and the program is asked to quit.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"
#include "games/orvane_online/lib/client/game_client.h"
#include "tests/games/orvane_online/lib/client/message_box_screen_test.h"

namespace {

// The client on a screen of the test's own.
class ScreenClient : public GameClient {
 public:
  explicit ScreenClient(Screen* own) : GameClient(""), screen(own) {}
  Screen* get_screen() const override { return screen; }

 private:
  Screen* screen;
};

class ResourceListFailure : public MessageBoxScreenTest {
 protected:
  // A client whose program entity has no request yet.
  void new_client() {
    client.reset();
    client = std::make_unique<ScreenClient>(screen.get());
    char program[] = "orvane_client";
    char* list[] = {program, nullptr};
    client->ClientBase::init(1, list);
    client->register_program_entity();
  }
  void TearDown() override {
    client.reset();
    MessageBoxScreenTest::TearDown();
  }

  std::unique_ptr<ScreenClient> client;
};

TEST_F(ResourceListFailure, ShowsTheTextUntilEscapeThenQuits) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Critical error:\nCan't load resource list, aborting"},
      {3, "Unknown error"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    new_client();
    loop->frames = 0;
    std::string shown;
    bool quit_while_shown = true;
    loop->on_frame = [&](int64_t frame) {
      if (frame == 1) {
        MessageBox* box = box_on_screen();
        ASSERT_NE(box, nullptr);
        shown = box->get_text();
        quit_while_shown = client->quit_requested();
      }
      if (frame == 3) push(key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    };
    client->on_resource_list_failed(code);
    EXPECT_EQ(shown, text);
    EXPECT_FALSE(quit_while_shown);
    EXPECT_EQ(loop->frames, 3);
    EXPECT_EQ(box_on_screen(), nullptr);
    EXPECT_EQ(screen->get_style().get_mode(), 1);
    EXPECT_TRUE(client->quit_requested());
  }
}

}  // namespace
