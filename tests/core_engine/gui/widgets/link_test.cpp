// Links opening their URL through the desktop's opener program, replaced
// here by a script that appends its arguments to a file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/link.h"
#include "core_engine/platform/desktop/system_services.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

namespace {

class LinkTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    out = dir.file("opened");
    const std::string script = dir.file("opener");
    {
      // The inner block closes the stream, so the script is complete on disk before anything runs
      // it.
      std::ofstream s(script);
      s << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << out << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    set_url_opener(script);
  }
  void TearDown() override {
    // Puts the usual opener back, because the script lives in this test's temporary directory.
    set_url_opener("xdg-open");
    WidgetTest::TearDown();
  }
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }
  // What the opener wrote once it has written `lines` lines; the program
  // runs on its own, so this waits for it (at most ten seconds).
  std::string opened(size_t lines) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
      // The file is opened afresh on each try, since it may not exist yet. A missing file reads as
      // empty text, and after the last try whatever was found is returned.
      std::ifstream in(out);
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      size_t count = 0;
      for (char c : text) count += c == '\n' ? 1 : 0;
      if (count >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  TempDir dir;
  std::string out;
};

TEST_F(LinkTest, LooksAndTexts) {
  Link link;
  EXPECT_EQ(link.get_type(), "Link");
  EXPECT_EQ(link.get_class(), "link");
  EXPECT_EQ(link.get_style_normal().get_mode(), StyleBox::NONE);
  EXPECT_EQ(link.get_style_over().get_mode(), StyleBox::NONE);
  EXPECT_EQ(link.get_style_pressed().get_mode(), StyleBox::NONE);
  EXPECT_EQ(link.get_label_color_normal(), RGBA_Color(0, 0, 200, 255));
  EXPECT_EQ(link.get_label_color_over(), RGBA_Color(0, 0, 255, 255));
  EXPECT_EQ(link.get_label_color_pressed(), RGBA_Color(100, 100, 200, 255));
  // An empty text makes the link show its URL.
  link.set_url("https://example.org/", "");
  EXPECT_EQ(link.get_text(), "https://example.org/");
  link.set_url("https://example.org/a", "Home");
  EXPECT_EQ(link.get_text(), "Home");
  EXPECT_EQ(link.get_url(), "https://example.org/a");
}

TEST_F(LinkTest, RefusedAndEmptyUrlsStartNothingThenAGoodOneOpensOnce) {
  Link link;
  const char* refused[] = {"file:///etc/passwd", "javascript:x", "https://example.org/\nx"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    link.set_url(url, "x");
    link.push_signal();
    // One line is expected in every pass, so lines() has to return only what was logged since the
    // previous call.
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Link|" + std::to_string(Logger::ERROR_MINOR) + "|", 0), 0u);
  }
  // An empty URL is not an error: nothing is opened and nothing is logged.
  link.set_url("", "x");
  link.push_signal();
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(std::filesystem::exists(out));

  rec()->clear_calls();
  link.set_url("https://example.org/page?a=1&b=2", "x");
  link.push_signal();
  // Compares the whole file, so a line written for one of the earlier URLs would fail here too.
  // The & has to arrive inside the single argument.
  EXPECT_EQ(opened(1), "1|https://example.org/page?a=1&b=2\n");
  EXPECT_TRUE(rec()->call_names({"set_display_mode"}).empty());
}

TEST_F(LinkTest, FullScreenLeavesTheModeFirst) {
  // Starts in full screen, so that pushing the link has to change the display mode exactly once.
  // The previous test expects no such call.
  renderer->current_mode.fullscreen = 1;
  rec()->clear_calls();
  Link link;
  link.set_url("http://example.org/", "");
  link.push_signal();
  EXPECT_EQ(opened(1), "1|http://example.org/\n");
  const auto calls = rec()->calls();
  int modes = 0;
  for (const auto& call : calls) {
    if (call.name != "set_display_mode") continue;
    ++modes;
    EXPECT_EQ(call.args, (std::vector<int64_t>{0, 0, 0, 0}));
  }
  EXPECT_EQ(modes, 1);
}

}  // namespace
