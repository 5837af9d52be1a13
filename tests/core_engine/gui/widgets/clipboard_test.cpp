/*
 * Takes the single shared clipboard through its life: absent, created, filled past its limit,
 * created again, given a lower limit, destroyed and created afresh. The instance is static state
 * that outlives a test body, so the fixture destroys it both before and after the test.
 */
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/clipboard.h"

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { Clipboard::destroy(); }
  void TearDown() override { Clipboard::destroy(); }
};

TEST_F(ClipboardTest, KeepsTheFirstMaxLengthBytes) {
  EXPECT_EQ(Clipboard::get_instance(), nullptr);
  ASSERT_TRUE(Clipboard::create());
  Clipboard* clipboard = Clipboard::get_instance();
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(clipboard->get_text(), "");
  EXPECT_EQ(clipboard->get_max_length(), 2048u);
  std::string long_text(3000, 'x');
  // Different bytes on either side of the limit pin the cut: the kept prefix ends in 'a' at index
  // 2047, and the 'b' at 2048 is dropped.
  long_text[2047] = 'a';
  long_text[2048] = 'b';
  clipboard->set_text(long_text);
  EXPECT_EQ(clipboard->get_text(), long_text.substr(0, 2048));

  // A second create changes nothing.
  EXPECT_FALSE(Clipboard::create());
  EXPECT_EQ(Clipboard::get_instance(), clipboard);
  EXPECT_EQ(clipboard->get_text().size(), 2048u);

  // A lower limit leaves the stored text and cuts the next one.
  clipboard->set_max_length(10);
  EXPECT_EQ(clipboard->get_text().size(), 2048u);
  clipboard->set_text("0123456789abc");
  EXPECT_EQ(clipboard->get_text(), "0123456789");
  clipboard->set_text("short");
  EXPECT_EQ(clipboard->get_text(), "short");

  Clipboard::destroy();
  EXPECT_EQ(Clipboard::get_instance(), nullptr);
  // Destroying with no instance does nothing, which SetUp also depends on.
  Clipboard::destroy();
  ASSERT_TRUE(Clipboard::create());
  EXPECT_EQ(Clipboard::get_instance()->get_text(), "");
}

}  // namespace
