#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/gui/widgets/screen.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/pop_up_frame_loop.h"

// A screen on the recording back end with real SDL input (offscreen
// driver), fonts, and the pop-up loop that runs frames of 20 ms while a
// modal box waits.
class MessageBoxScreenTest : public PlatformInputTest {
 protected:
  static constexpr int64_t kFrameMs = 20;
  static constexpr int64_t kFrameLimit = 500;

  void SetUp() override {
    PlatformInputTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    loop =
        make_screen_frame_loop([this] { frame(); }, *clock, *timer, *screen, kFrameMs, kFrameLimit);
    ASSERT_EQ(get_main_loop_holder(), loop.get());
  }
  void TearDown() override {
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
};
