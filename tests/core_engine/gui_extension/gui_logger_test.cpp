// The GUI logger as the process logger: lines in its outputs, the colour
// conversion, Control+L through real SDL events, the queue's bound and the
// screen's destruction.
#include "core_engine/gui_extension/gui_logger.h"

#include <SDL.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/gui_extension/gui_logger_fixture.h"

namespace {

TEST_F(GUILoggerTest, InfoAndWarningLinesTakeTheirPrefixAndColour) {
  open_window();
  // The minute may turn while the line is logged. Taking the time on both sides of the call and
  // accepting either stamp keeps the test from failing then.
  const time_t before = std::time(nullptr);
  logger->log("hello there\n", "", "Module", Logger::INFO, "core/thing.cpp", 7);
  const time_t after = std::time(nullptr);
  logger->log("careful", "", "Module", Logger::WARNING, "gui/screen.cpp", 42);
  // Queued until the next frame's flush.
  EXPECT_TRUE(texts(output("default")).empty());
  frame();
  const std::vector<std::string> lines = texts(output("default"));
  ASSERT_EQ(lines.size(), 2u);
  // The message's closing line break is gone on screen.
  const std::string info_tail = code(0) + "hello there";
  EXPECT_TRUE(lines[0] == code(4) + stamp(before) + info_tail ||
              lines[0] == code(4) + stamp(after) + info_tail)
      << lines[0];
  // A warning shows its source instead of the time: "gui/screen.cpp" and 42 become "screen(42): ",
  // without folder and extension.
  EXPECT_EQ(lines[1], code(4) + "screen(42): " + code(15) + "careful");
  // The file gets both; the module is in the file, not on screen.
  EXPECT_NE(log_text().find("[Module][thing.cpp(7)] hello there"), std::string::npos);
}

TEST_F(GUILoggerTest, ForeignContextsStayOffAndChannelsBecomeOutputs) {
  open_window();
  logger->log("not ours", "someone_else_entirely", "", Logger::INFO, "a.cpp", 1);
  // The line is turned away before the queue, and the last check of this test shows that the file
  // does not get it either.
  EXPECT_EQ(logger->get_queue_size(), 0u);
  // Setting a channel makes an output of that name and sends the following lines there, leaving
  // "default" empty.
  logger->set_channel("server");
  ASSERT_NE(output("server"), nullptr);
  logger->log("from the server", "", "", Logger::WARNING, "net/link.cpp", 3);
  frame();
  EXPECT_TRUE(texts(output("default")).empty());
  EXPECT_EQ(texts(output("server")),
            (std::vector<std::string>{code(4) + "link(3): " + code(15) + "from the server"}));
  EXPECT_EQ(log_text().find("not ours"), std::string::npos);
}

TEST_F(GUILoggerTest, ConsoleEscapesBecomeColourCodes) {
  struct Case {
    std::string text, want;
  };
  // An escape of 200 numbers, far longer than a real one, but properly closed by "m". It has to
  // shrink to a single code, with just the "!" after it.
  std::string many = "\033[";
  for (int i = 0; i < 200; ++i) many += std::to_string(i * 7919) + ";";
  many += "m!";
  // In these cases the last number settles the colour: 31 gives code(13) whether 32 or 43 stands
  // before it, 30 gives code(1), 37 code(8) and 33 code(15). Unknown numbers, or none at all, give
  // code(0).
  const Case cases[] = {
      {"a\033[1;32;31mb\033[0;40;39mc", "a" + code(13) + "b" + code(0) + "c"},
      {"\033[0;32;30mx\033[0;32;37my", code(1) + "x" + code(8) + "y"},
      {"\033[01;32;33mz\033[1;43;31mw", code(15) + "z" + code(13) + "w"},
      {"\033[0mplain", code(0) + "plain"},
      {"\033[9;9;9mq", code(0) + "q"},
      {"no escape", "no escape"},
      // No later "m": the conversion ends, the rest kept without the escape.
      {"a\033[1;32;31mb\033[1;32;31 rest", "a" + code(13) + "b[1;32;31 rest"},
      {"\033m", code(0)},
      {many, code(0) + "!"},
  };
  for (const Case& c : cases) {
    // The conversion needs no window, which is made only after this loop.
    EXPECT_EQ(logger->convert_console_colors(c.text), c.want) << c.text;
  }
  // Colour codes inside a logged message reach the output converted.
  open_window();
  // The colour for minor errors, code(5), is put in front of the message, and the message's own
  // code(13) follows at once. Both stay in the text, as does the closing code(0).
  logger->log("\033[01;32;31mred\033[0;40;39m", "", "", Logger::ERROR_MINOR, "x/y.cpp", 1);
  frame();
  EXPECT_EQ(texts(output("default")),
            (std::vector<std::string>{code(4) + "y(1): " + code(5) + code(13) + "red" + code(0)}));
}

TEST_F(GUILoggerTest, ControlLShowsEachOutputThenHides) {
  logger->create_window(screen.get());
  logger->set_output("second");
  // "default" exists since the window was made, so naming it adds nothing and the count below
  // stays at two.
  logger->set_output("default");
  GUILoggerWindow* window = logger->get_window();
  ASSERT_EQ(window->outputs.size(), 2u);
  // The order is read from the container instead of being assumed, since Control+L walks through
  // the outputs in just this order.
  std::vector<std::string> order;
  for (auto& entry : window->outputs) order.push_back(entry.key);
  EXPECT_FALSE(logger->is_window_visible());

  // The first press opens the window at the first output, the second moves to the next, and the
  // third, past the last, hides it. Both outputs exist throughout; having a parent marks the one
  // on display.
  control_l();
  EXPECT_TRUE(logger->is_window_visible());
  EXPECT_EQ(logger->get_selected_output(), order[0]);
  EXPECT_EQ(output(order[0])->get_parent() != nullptr, true);
  EXPECT_EQ(output(order[1])->get_parent(), nullptr);

  control_l();
  EXPECT_TRUE(logger->is_window_visible());
  EXPECT_EQ(logger->get_selected_output(), order[1]);
  EXPECT_EQ(output(order[0])->get_parent(), nullptr);
  EXPECT_NE(output(order[1])->get_parent(), nullptr);

  control_l();
  EXPECT_FALSE(logger->is_window_visible());
  EXPECT_FALSE(logger->is_shown());
}

TEST_F(GUILoggerTest, AnOutputKeepsItsVisibleRowsAndQueuedLinesWaitForTheWindow) {
  open_window();
  StringListColor* list = output("default");
  ASSERT_NE(list, nullptr);
  // Ten rows in an area with room for nine line heights and part of a
  // tenth; showing the window in full screen sizes the area again.
  const Border margins = list->get_margins();
  auto ten_rows = [&] {
    // One pixel more than nine lines and the margins. With a line height of 16 that is 145 pixels
    // plus margins: nine full rows and a sliver, which counts as the tenth.
    list->get_draw_area()->set_height(9 * list->get_line_height() + margins.top + margins.bottom +
                                      1);
  };
  ten_rows();
  ASSERT_EQ(list->get_visible_rows(), 10);
  // Fifteen lines for ten rows: 0 to 4 are pushed out, and 5 to 14 remain.
  for (int i = 0; i < 15; ++i)
    logger->log(("line " + std::to_string(i)).c_str(), "", "", Logger::WARNING, "f.cpp", i);
  frame();
  std::vector<std::string> lines = texts(list);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), code(4) + "f(5): " + code(15) + "line 5");
  EXPECT_EQ(lines.back(), code(4) + "f(14): " + code(15) + "line 14");

  logger->hide();
  for (int i = 15; i < 18; ++i)
    logger->log(("line " + std::to_string(i)).c_str(), "", "", Logger::WARNING, "f.cpp", i);
  // The frames go on while the window is hidden, but the three lines stay queued and the list
  // keeps its content.
  frames(3);
  EXPECT_EQ(texts(list), lines);
  EXPECT_EQ(logger->get_queue_size(), 3u);
  logger->show();
  // Has to be repeated between show() and the flush, because showing changed the height and with
  // it the number of rows kept.
  ten_rows();
  frame();
  lines = texts(list);
  ASSERT_EQ(lines.size(), 10u);
  // The list held 5 to 14. Three new lines push out 5 to 7, so 8 is now first, 15 stands at index
  // 7 and 17 at index 9.
  EXPECT_EQ(lines[7], code(4) + "f(15): " + code(15) + "line 15");
  EXPECT_EQ(lines[9], code(4) + "f(17): " + code(15) + "line 17");
  EXPECT_EQ(logger->get_queue_size(), 0u);
}

TEST_F(GUILoggerTest, AHiddenWindowQueuesOnlyTheNewestThousand) {
  logger->create_window(screen.get());
  ASSERT_FALSE(logger->is_window_visible());
  // No frame runs in this loop and the window is hidden, so nothing but the limit itself can
  // shorten the queue.
  for (int i = 0; i < 5000; ++i) {
    logger->log(("message " + std::to_string(i)).c_str(), "", "", Logger::WARNING, "q.cpp", i);
  }
  EXPECT_EQ(logger->get_queue_size(), GUILogger::kQueueLimit);
  logger->show();
  frame();
  const std::vector<std::string> lines = texts(output("default"));
  ASSERT_FALSE(lines.empty());
  // Message 4999 at the end shows that a full queue gives up its oldest lines, not the new ones.
  EXPECT_EQ(lines.back(), code(4) + "q(4999): " + code(15) + "message 4999");
  // The first message left the queue long ago; the file has it because writing there does not
  // depend on the queue.
  EXPECT_NE(log_text().find("message 0\n"), std::string::npos);
}

TEST_F(GUILoggerTest, AfterTheScreenDiesMessagesStillReachTheFile) {
  open_window();
  ASSERT_TRUE(logger->is_enabled());
  // The window goes with its screen. The logger must forget its pointer and begin to discard lines
  // meant for the display.
  screen.reset();
  EXPECT_EQ(logger->get_window(), nullptr);
  EXPECT_TRUE(logger->is_discarding());
  EXPECT_FALSE(logger->is_enabled());
  logger->log("shutting down", "", "Client", Logger::INFO, "client.cpp", 9);
  frame();
  EXPECT_NE(log_text().find("shutting down"), std::string::npos);
  // Discarded lines are not queued, so they cannot pile up with no window to take them.
  EXPECT_EQ(logger->get_queue_size(), 0u);

  // A new screen gets a new window and outputs; nothing more is shown.
  screen = std::make_unique<Screen>();
  screen->set_draw_area(new Drawable_GUIMesh());
  screen->set_size(640, 480);
  dispatcher->set_toplevel_widget(screen.get());
  logger->create_window(screen.get());
  // Needed for the check further down: texts() of a missing output would be empty too.
  ASSERT_NE(output("default"), nullptr);
  logger->show();
  logger->log("after", "", "", Logger::INFO, "client.cpp", 10);
  frame();
  // Discarding outlasts the new window: even after show() the line goes to the file alone.
  EXPECT_TRUE(texts(output("default")).empty());
  EXPECT_NE(log_text().find("after"), std::string::npos);
}

TEST_F(GUILoggerTest, TheVariableEnablesAndDisables) {
  open_window();
  EXPECT_TRUE(logger->is_window_visible());
  EXPECT_TRUE(logger->get_timer().is_started());
  // The change takes effect inside this call, with no frame in between: the window is hidden and
  // the flush timer stopped.
  vars.set_int_var("dbg_gui_logger", 0);
  EXPECT_FALSE(logger->is_enabled());
  EXPECT_FALSE(logger->is_window_visible());
  EXPECT_FALSE(logger->get_timer().is_started());
  vars.set_int_var("dbg_gui_logger", 1);
  EXPECT_TRUE(logger->is_enabled());
  // The window comes back without a call of show().
  EXPECT_TRUE(logger->is_window_visible());
  // An empty skin changes nothing.
  logger->set_skin("no_such_skin_anywhere");
  logger->set_output("later");
  ASSERT_NE(output("later"), nullptr);
  // An output made after the skin was not found still gets the flat panel colour, black with an
  // alpha of 100.
  EXPECT_EQ(output("later")->get_panel_style().get_flat_center_color(), RGBA_Color(0, 0, 0, 100));
}

}  // namespace

namespace {

// The client makes its logger before its configuration registry and its
// frame timer.
TEST(GUILoggerRegistry, TheVariableHandlerAndTheTimerJoinWhenTheWindowIsMade) {
  ASSERT_EQ(GlobalVars::get_instance(), nullptr);
  ASSERT_EQ(CentralTimer::get_instance(), nullptr);
  // Made while neither variables nor timer exist. Being declared first it is also destroyed last,
  // so it has to cope with both being gone before it.
  GUILogger logger;
  QuietGlobalVars vars;
  ManualClock clock;
  CentralTimer timer;
  MemoryMaterialLoader loader;
  RecordingRenderizer::install_factory();
  std::unique_ptr<Renderizer> renderer(Renderizer::create_renderer("opengl", 0, nullptr));
  ASSERT_TRUE(renderer);
  renderer->set_material_loader(&loader);
  {
    Screen screen;
    screen.set_draw_area(new Drawable_GUIMesh());
    screen.set_size(640, 480);
    logger.create_window(&screen);
    // The window is made but the variable has not been set, so the logger is still off.
    EXPECT_FALSE(logger.is_enabled());
    // That this switches the logger on and starts its timer shows that create_window() joined it
    // to both.
    vars.set_int_var("dbg_gui_logger", 1);
    EXPECT_TRUE(logger.is_enabled());
    EXPECT_TRUE(logger.get_timer().is_started());
    vars.set_int_var("dbg_gui_logger", 0);
    EXPECT_FALSE(logger.is_enabled());
  }
  renderer->set_material_loader(nullptr);
}

}  // namespace
