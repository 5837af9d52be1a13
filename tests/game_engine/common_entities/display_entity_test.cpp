// The display entity on the recording back end: the window it opens, the
// video mode messages and their answers, the frame step, the built-in fonts
// and what it leaves behind.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/custom_renderers/impostors_custom_renderer.h"
#include "core_engine/graphics/engine3d/custom_renderers/instancing_custom_renderer.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "game_engine/common_entities/display_entity.h"
#include "tests/game_engine/common_entities/display_world.h"
#include "tests/support/recording_renderer_fixture.h"

namespace {

// Runs the display entity against a renderer that records its calls, so the tests compare call
// names, order and arguments instead of pixels. A test creates the display itself, often after
// preparing configuration variables or the renderer's answers, because the window is opened during
// creation. Requests then go through the world's ask_display, and the answers are read from its
// probe. Recorded calls and log lines pile up across steps, so they are cleared right before the
// action under test. The renderer and variables outlive a world, which lets the tables build a new
// world for a row.
class DisplayRecordingTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    // Lets mode changes succeed by default; a test that wants a refusal sets refuse_display_mode.
    rec()->accept_display_mode = true;
    world = std::make_unique<DisplayWorld>(vars);
  }
  void TearDown() override {
    // The display holds references to custom renderers registered with the renderer, so it has to
    // go before the base fixture takes the renderer down.
    world.reset();
    RecordingRendererFixture<>::TearDown();
  }
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }
  // Returns the arguments of the matching calls in the order they were made, and an empty list if
  // there were none. Comparing the result with a list of one entry therefore also proves that the
  // call was made exactly once.
  std::vector<std::vector<int64_t>> args_of(const std::string& name) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& call : rec()->calls()) {
      if (call.name == name) out.push_back(call.args);
    }
    return out;
  }
  int int_var(const char* name) { return vars.get_int_var(name); }

  std::unique_ptr<DisplayWorld> world;
};

TEST_F(DisplayRecordingTest, OpensTheWindowFromTheConfigurationOrTheInitMessage) {
  struct Row {
    const char* what;
    bool use_config;
    int fullscreen_var, dev_var;
    // Width, height, depth, full screen and development flag, in the order open_display records
    // them. The last row has both variables at 1 but expects 0 and 1: without use_config the full
    // screen variable is ignored, the development one is not.
    std::vector<int64_t> opened;
  };
  const std::vector<Row> rows = {
      {"configured", true, 0, 0, {320, 240, 32, 0, 0}},
      {"configured full screen, development", true, 1, 1, {320, 240, 32, 1, 1}},
      {"init message sizes, never full screen", false, 1, 1, {200, 100, 32, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Resetting first keeps the old and new world from existing together, since the assignment
    // below builds the new one before it drops the old.
    world.reset();
    world = std::make_unique<DisplayWorld>(vars);
    // The variables have to be in place before create_display, which opens the window from them.
    vars.set_int_var("vg_fullscreen_mode", row.fullscreen_var);
    vars.set_int_var("vg_dev_mode", row.dev_var);
    rec()->clear_calls();
    auto* init = new Message;
    if (row.use_config) {
      init->set_int_var("use_config", 1);
    } else {
      init->set_int_var("screen_width", 200);
      init->set_int_var("screen_height", 100);
    }
    ASSERT_NE(world->create_display(init), nullptr);
    EXPECT_EQ(args_of("open_display"), (std::vector<std::vector<int64_t>>{row.opened}));
    // The frame drawn at creation closes the GUI before end_frame presents.
    EXPECT_EQ(rec()->call_names({"open_display", "gui_end_drawing", "frame_step"}),
              (std::vector<std::string>{"open_display", "gui_end_drawing", "frame_step"}));
  }
}

TEST_F(DisplayRecordingTest, WithoutAnInputSystemItSaysSoAndGoesOn) {
  logger.take();
  // The fixture sets up no event importer, which is the condition the logged line reports.
  DisplayEntity* display = world->create_display();
  ASSERT_NE(display, nullptr);
  bool said = false;
  for (const auto& call : logger.take()) {
    if (call.module == "Display Entity" && call.level == Logger::ERROR_MINOR &&
        call.message ==
            "this entity is being initialized and Widget::event_import==NULL! define it before "
            "initializing\n") {
      said = true;
      EXPECT_EQ(call.source, "game_engine/common_entities/display_entity");
    }
  }
  EXPECT_TRUE(said);
  EXPECT_NE(FontManager::get_singleton_instance(), nullptr);
  EXPECT_NE(world->manager->get_entity("gui_resource_manager", 0), nullptr);
}

TEST_F(DisplayRecordingTest, AWindowThatCannotOpenIsLoggedAndNothingIsDrawn) {
  // Set before the display is created, because that is when the window opens.
  rec()->open_display_error = "no graphics card";
  logger.take();
  DisplayEntity* display = world->create_display();
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->window_failed_to_open());
  EXPECT_EQ(logged("Display Entity", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"Can't open the display: no graphics card\n"}));
  int befores = 0;
  display->before_draw.connect([&] { ++befores; });
  rec()->clear_calls();
  display->draw_frame();
  // The signal still fires without a window; it is the drawing and the presenting that are left
  // out.
  EXPECT_EQ(befores, 1);
  EXPECT_TRUE(rec()->call_names({"draw_gui_mesh", "gui_end_drawing", "frame_step"}).empty());
  // The rest of the display stands.
  EXPECT_NE(FontManager::get_singleton_instance(), nullptr);
  EXPECT_NE(world->manager->get_entity("gui_resource_manager", 0), nullptr);
}

// "set_video_mode" with the configured 320 x 240 x 32 window.
TEST_F(DisplayRecordingTest, SetVideoModeTable) {
  // A payload variable: a number, or a text when `text` is set.
  struct Field {
    const char* name;
    int number;
    // Decides the variable's type: null stores number as an integer, otherwise the text is stored
    // and number is ignored.
    const char* text = nullptr;
  };
  struct Row {
    const char* what;
    std::vector<Field> fields;
    bool refused;
    std::vector<int64_t> asked;  // set_display_mode's arguments
    const char* line;            // the INFO line
  };
  // Bad values don't stop the request; they are replaced one by one. "x600" has no width, so the
  // configured 320 stays and 600 is used, while -5 and 20000 both give way to 320 x 240. A bpp of
  // 0 falls back to 32. set_display_mode is still called with the result, even if that equals the
  // current mode.
  const std::vector<Row> rows = {
      {"resolution without bpp",
       {{"resolution", 0, "1280x720"}},
       false,
       {1280, 720, 32, 0},
       "Setting 1280 x 720 x 32 video mode\n"},
      {"full screen, bpp 16",
       {{"resolution", 0, "1024x768"}, {"bpp", 16}, {"fullscreen", 1}},
       false,
       {1024, 768, 16, 1},
       "Setting 1024 x 768 x 16 fullscreen video mode\n"},
      {"width and height",
       {{"width", 800}, {"height", 600}},
       false,
       {800, 600, 32, 0},
       "Setting 800 x 600 x 32 video mode\n"},
      {"no_response on success",
       {{"resolution", 0, "640x480"}, {"no_response", 1}},
       false,
       {640, 480, 32, 0},
       "Setting 640 x 480 x 32 video mode\n"},
      {"refused",
       {{"resolution", 0, "1280x720"}},
       true,
       {1280, 720, 32, 0},
       "Setting 1280 x 720 x 32 video mode\n"},
      {"no_response when refused",
       {{"resolution", 0, "1280x720"}, {"no_response", 0, ""}},
       true,
       {1280, 720, 32, 0},
       "Setting 1280 x 720 x 32 video mode\n"},
      {"resolution without x keeps the size",
       {{"resolution", 0, "abc"}},
       false,
       {320, 240, 32, 0},
       "Setting 320 x 240 x 32 video mode\n"},
      {"0x0 keeps the size",
       {{"resolution", 0, "0x0"}},
       false,
       {320, 240, 32, 0},
       "Setting 320 x 240 x 32 video mode\n"},
      {"sides out of range keep theirs",
       {{"width", -5}, {"height", 20000}},
       false,
       {320, 240, 32, 0},
       "Setting 320 x 240 x 32 video mode\n"},
      {"a depth out of range keeps the configured one",
       {{"resolution", 0, "800x600"}, {"bpp", 0}},
       false,
       {800, 600, 32, 0},
       "Setting 800 x 600 x 32 video mode\n"},
      {"one good side",
       {{"resolution", 0, "x600"}},
       false,
       {320, 600, 32, 0},
       "Setting 320 x 600 x 32 video mode\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world.reset();
    world = std::make_unique<DisplayWorld>(vars);
    // The renderer is shared by the rows, so a refusal set by an earlier row has to be cleared
    // before the next display is created.
    rec()->refuse_display_mode.reset();
    // The mode before the change, as the renderer reports it.
    renderer->current_mode = {320, 240, 32, 0};
    DisplayEntity* display = world->create_display();
    ASSERT_NE(display, nullptr);
    // Armed after creation, so that it meets the requested mode change and not the opening of the
    // window.
    if (row.refused) rec()->refuse_display_mode = Renderizer::VideoError{7, "no such mode"};
    rec()->clear_calls();
    logger.take();
    auto* msg = new Message;
    bool answered = true;
    for (const Field& field : row.fields) {
      if (field.text) {
        msg->set_str_var(field.name, field.text);
      } else {
        msg->set_int_var(field.name, field.number);
      }
      // Turns false once a field is named no_response and stays so. Presence decides, not the
      // value: one row sends the number 1, another a text, and both expect silence, with success
      // and refusal alike.
      answered = answered && std::string(field.name) != "no_response";
    }
    world->ask_display("set_video_mode", msg);

    EXPECT_EQ(args_of("set_display_mode"), (std::vector<std::vector<int64_t>>{row.asked}));
    // The line announces the attempt, so it is expected for a refused mode too.
    EXPECT_EQ(logged("Display Entity", Logger::INFO), (std::vector<std::string>{row.line}));
    // A refused mode leaves the configuration and the screen as they were.
    const int width = row.refused ? 320 : static_cast<int>(row.asked[0]);
    const int height = row.refused ? 240 : static_cast<int>(row.asked[1]);
    EXPECT_EQ(int_var("vg_screen_width"), width);
    EXPECT_EQ(int_var("vg_screen_height"), height);
    EXPECT_EQ(int_var("vg_screen_bpp"), row.refused ? 32 : static_cast<int>(row.asked[2]));
    EXPECT_EQ(display->get_screen()->get_width(), width);
    EXPECT_EQ(display->get_screen()->get_height(), height);

    auto& replies = world->probe->replies;
    if (!answered) {
      EXPECT_TRUE(replies.empty());
      // Without an answer there is nothing more to compare, and replies[0] below would not exist.
      continue;
    }
    ASSERT_EQ(replies.size(), 1u);
    const DynamicDataStruct& reply = replies[0].payload;
    EXPECT_EQ(replies[0].type, "video_mode_changed");
    EXPECT_EQ(replies[0].sender, "display");
    // The previous mode is reported on success as well as on refusal.
    EXPECT_EQ(reply.get_int_var("previous_screen_width"), 320);
    EXPECT_EQ(reply.get_int_var("previous_screen_height"), 240);
    EXPECT_EQ(reply.get_int_var("previous_screen_bpp"), 32);
    // A receiver tells the two outcomes apart by whether these variables are present.
    EXPECT_EQ(reply.is_var("error_code"), row.refused);
    EXPECT_EQ(reply.is_var("error_string"), row.refused);
    if (row.refused) {
      EXPECT_EQ(reply.get_int_var("error_code"), 7);
      EXPECT_EQ(reply.get_str_var("error_string"), "no such mode");
      // Read once: the renderer's error is gone.
      const Renderizer::VideoError after = renderer->take_video_error();
      EXPECT_EQ(after.code, 0);
      EXPECT_EQ(after.text, "");
    }
  }
}

TEST_F(DisplayRecordingTest, SetVideoModeKeepsTheCurrentFullScreenFlag) {
  ASSERT_NE(world->create_display(), nullptr);
  // Set after creation, so it stands when the request arrives. The message has no fullscreen
  // variable, so the last argument comes from this mode: 1 here, where the table's rows without
  // the variable start from 0 and expect 0.
  renderer->current_mode = {320, 240, 32, 1};
  rec()->clear_calls();
  auto* msg = new Message;
  msg->set_str_var("resolution", "800x600");
  world->ask_display("set_video_mode", msg);
  EXPECT_EQ(args_of("set_display_mode"), (std::vector<std::vector<int64_t>>{{800, 600, 32, 1}}));
}

TEST_F(DisplayRecordingTest, TheMethodChangesNeitherLogNorConfiguration) {
  DisplayEntity* display = world->create_display();
  ASSERT_NE(display, nullptr);
  logger.take();
  EXPECT_TRUE(display->set_video_mode(1024, 768, 16, false));
  EXPECT_EQ(display->get_screen()->get_width(), 1024);
  EXPECT_EQ(display->get_screen()->get_height(), 768);
  EXPECT_EQ(display->get_screen()->get_default_min_width(), 1024);
  // The direct call resizes the screen and its minimum width, but writing the configuration,
  // logging and answering belong to the message.
  EXPECT_EQ(int_var("vg_screen_width"), 320);
  EXPECT_TRUE(logged("Display Entity", Logger::INFO).empty());
  // Gives a posted answer the chance to arrive, so the empty list below means that none was sent.
  world->frame();
  EXPECT_TRUE(world->probe->replies.empty());
  rec()->refuse_display_mode = Renderizer::VideoError{3, "refused"};
  EXPECT_FALSE(display->set_video_mode(640, 480, 32, false));
  EXPECT_EQ(display->get_screen()->get_width(), 1024);
  // The method leaves the error for its caller to take, whereas the message handler takes it to
  // fill the answer.
  EXPECT_EQ(renderer->take_video_error().text, "refused");
}

TEST_F(DisplayRecordingTest, ScreenAndModeListAnswers) {
  DisplayEntity* display = world->create_display();
  ASSERT_NE(display, nullptr);
  world->ask_display("get_screen");
  // The last number marks a full screen mode. The third entry has 0 there and is missing from the
  // expected list.
  rec()->video_mode_list = {{1920, 1080, 32, 1}, {1280, 720, 16, 1}, {640, 480, 32, 0}};
  world->ask_display("get_fullscreen_videomodes_list");
  rec()->video_mode_list.clear();
  world->ask_display("get_fullscreen_videomodes_list");
  auto& replies = world->probe->replies;
  // Three requests, three answers in the order of asking; the third was made after the renderer's
  // list had been emptied.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].type, "set_screen");
  EXPECT_EQ(replies[0].payload.get_pointer_var("screen_ptr"), display->get_screen());
  EXPECT_EQ(replies[1].type, "set_fullscreen_videomodes_list");
  std::vector<std::vector<int>> modes;
  for (const auto& mode :
       replies[1].payload.get_dynamic_data_struct_array_var("fullscreen_modes_ptr")) {
    modes.push_back(
        {mode.get_int_var("width"), mode.get_int_var("height"), mode.get_int_var("bpp")});
  }
  EXPECT_EQ(modes, (std::vector<std::vector<int>>{{1920, 1080, 32}, {1280, 720, 16}}));
  EXPECT_TRUE(replies[2].payload.is_var("fullscreen_modes_ptr"));
  EXPECT_TRUE(replies[2].payload.get_dynamic_data_struct_array_var("fullscreen_modes_ptr").empty());
}

TEST_F(DisplayRecordingTest, TheScreenIsNotHandedToTheNetwork) {
  ASSERT_NE(world->create_display(), nullptr);
  auto* msg = new Message;
  // The answer would carry screen_ptr, an address that means nothing outside this process, so the
  // request gets no reply at all.
  msg->set_from_network(true);
  world->ask_display("get_screen", msg);
  EXPECT_TRUE(world->probe->replies.empty());
}

TEST_F(DisplayRecordingTest, SkippedFramesStillSignalAndDrawNothing) {
  DisplayEntity* display = world->create_display();
  ASSERT_NE(display, nullptr);
  int before = 0, after = 0;
  std::vector<std::string> order;
  display->before_draw.connect([&] {
    ++before;
    order.push_back("before");
  });
  display->after_draw.connect([&] {
    ++after;
    order.push_back("after");
  });
  // Covers the change from drawn to skipped, two skipped frames in a row and the return to
  // drawing.
  for (bool skipped : {false, true, true, false}) {
    SCOPED_TRACE(skipped ? "skipped" : "drawn");
    rec()->frame_skipped_answer = skipped;
    rec()->clear_calls();
    // Emptied for every frame, so the comparison below sees one before and one after.
    order.clear();
    const int was = before;
    display->draw_frame();
    EXPECT_EQ(before, was + 1);
    EXPECT_EQ(after, was + 1);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
    const std::vector<std::string> drawn =
        rec()->call_names({"draw_gui_mesh", "gui_end_drawing", "frame_step"});
    if (skipped) {
      EXPECT_TRUE(drawn.empty());
    } else {
      EXPECT_EQ(drawn.back(), "frame_step");
      // Checks the last two calls only, since a varying number of draw_gui_mesh calls may come
      // before them: the GUI is closed first, then the frame is presented.
      EXPECT_EQ(drawn[drawn.size() - 2], "gui_end_drawing");
    }
  }
}

TEST_F(DisplayRecordingTest, DestructionLeavesNothingOfTheDisplayBehind) {
  ASSERT_NE(world->create_display(), nullptr);
  // Kept to read the counts after the display is gone. The registry's own reference keeps both
  // objects alive until then.
  InstancingCustomRenderer* instancing = InstancingCustomRenderer::get_instance();
  ImpostorsCustomRenderer* impostors = ImpostorsCustomRenderer::get_instance();
  ASSERT_NE(instancing, nullptr);
  ASSERT_NE(impostors, nullptr);
  // The registry's reference and the display's.
  EXPECT_EQ(instancing->ref_count, 2);
  EXPECT_EQ(impostors->ref_count, 2);
  EXPECT_EQ(renderer->find_custom_renderer(InstancingCustomRenderer::kName), instancing);
  ASSERT_NE(world->manager->get_entity("gui_resource_manager", 0), nullptr);
  world->manager->kill_entity("display", 0);
  // Runs a frame after the kill, before looking for what the display left.
  world->frame();
  EXPECT_EQ(world->manager->get_entity("gui_resource_manager", 0), nullptr);
  EXPECT_EQ(FontManager::get_singleton_instance(), nullptr);
  // Drops from 2 to 1: the display gave back its reference and the registry still holds its own.
  EXPECT_EQ(instancing->ref_count, 1);
  EXPECT_EQ(impostors->ref_count, 1);
}

// A picture of another size: the warning, then fonts all the same.
TEST_F(DisplayRecordingTest, BuiltinFontsFromAnotherPicture) {
  // An XPM header: 128 pixels wide, 128 high, 3 colours, 1 character per pixel. The three colour
  // lines and 128 rows follow, 132 lines in all.
  std::vector<std::string> text = {"128 128 3 1", "  c None", ". c #000000", "+ c #FFFFFF"};
  // Even rows are transparent and odd rows white, so glyphs cut from the picture hold something to
  // draw.
  for (int y = 0; y < 128; ++y) text.push_back(std::string(128, y % 2 ? '+' : ' '));
  // Collects pointers into the strings of text, so it is filled after the last push_back, which
  // could have moved them.
  std::vector<const char*> lines;
  for (const std::string& line : text) lines.push_back(line.c_str());
  // No display is created in this test, so it makes the font manager itself and destroys it at the
  // end, before other tests create theirs.
  ASSERT_TRUE(FontManager::create());
  logger.take();
  DisplayEntity::create_builtin_fonts(lines.data(), lines.size());
  std::vector<std::string> warned = logged("Font Manager", Logger::WARNING);
  EXPECT_EQ(warned, (std::vector<std::string>{"Default_font isn't 256x256\n"}));
  FontManager* fonts = FontManager::get_singleton_instance();
  EXPECT_TRUE(fonts->has_font(FontDescription("default_font", "")));
  EXPECT_TRUE(fonts->has_font(FontDescription("fixed_font", "")));
  CSPFont fixed = fonts->get_font(FontManager::SECOND_FONT_ID);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->get_description().family, "fixed_font");
  EXPECT_EQ(fonts->get_font(FontManager::DEFAULT_FONT_ID)->get_description().family,
            "default_font");
  // The space is blank even though the striped picture has lit pixels throughout, while 'A' is
  // drawn.
  EXPECT_EQ(fixed->get_kind(32), static_cast<uint32_t>(Glyph::BLANK));
  EXPECT_EQ(fixed->get_kind('A'), static_cast<uint32_t>(Glyph::DRAWN));
  EXPECT_EQ(fixed->get_height(), 9);
  FontManager::destroy();
}

}  // namespace
