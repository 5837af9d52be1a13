/*
 * Builds a small working GUI around one logger and gives the tests helpers to drive it and read it
 * back. SetUp goes from the log folder over renderer, video, timer and font to the screen and
 * makes the logger last; TearDown starts with the logger. A test usually calls open_window(), logs
 * lines or pushes keys, and runs frame() to move events and queued lines on. It then compares
 * texts() of an output, or log_text(), with strings made from code() and stamp(). Time is moved by
 * hand, 16 milliseconds a frame.
 */
#pragma once

#include <SDL.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/gui_logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

// The GUI logger as the process's logger (so no recording logger beside
// it), writing log.txt into a temporary folder, with its window on a Screen
// of the recording back end; SDL events reach the screen through the
// platform importer and every frame runs the frame timer.
class GUILoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempDir>();
    // The hook below captures nothing and finds the folder through this static string, so the path
    // has to be in place before the logger asks for it.
    log_folder_path() = folder->path().string();
    LoggerConfigHooks hooks;
    hooks.get_log_path = [](std::string& value) {
      value = log_folder_path();
      return true;
    };
    set_logger_config_hooks(hooks);

    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    renderer->set_material_loader(&loader);
    renderer->current_mode.width = 640;
    renderer->current_mode.height = 480;
    // Called while no Screen exists: what it resets is shared by all screens and would carry over
    // from an earlier test.
    Screen::reset_previous_size_for_tests();
    ASSERT_TRUE(start_video()) << SDL_GetError();
    pump_events();
    // Drops the events that opening the window produced, so that a test's screen starts without
    // them.
    platform_event_queue().clear();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    ASSERT_TRUE(FontManager::create());
    // The skip leaves SetUp here, with dispatcher, screen and logger still null. TearDown runs all
    // the same, and reset() on an empty pointer does nothing.
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    dispatcher = std::make_unique<PlatformEventImport>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(640, 480);
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();

    // Switched on before the logger exists, so that it finds the variable set.
    vars.set_int_var("dbg_gui_logger", 1);
    logger = std::make_unique<GUILogger>();
    // Constructing the logger is enough to make it the process's logger.
    ASSERT_EQ(Logger::instance, logger.get());
    logger->set_output_filename("log.txt");
  }
  void TearDown() override {
    // The logger goes before the screen that holds its window, and the timer before the clock it
    // was made after.
    logger.reset();
    screen.reset();
    dispatcher.reset();
    FontManager::destroy();
    timer.reset();
    clock.reset();
    platform_event_queue().clear();
    destroy_window();
    Screen::reset_previous_size_for_tests();
    if (renderer) renderer->set_material_loader(nullptr);
    // Default hooks again, or a later logger would be sent to this test's temporary folder.
    set_logger_config_hooks(LoggerConfigHooks{});
  }

  static std::string& log_folder_path() {
    static std::string path;
    return path;
  }

  // One frame: input, then the frame timer (the logger's flush).
  void frame() {
    pump_events();
    renderer->process_events();
    // The clock moves before the timer looks at it; the other way round the timer would see this
    // frame's time one frame late.
    clock->advance_milliseconds(16);
    timer->update();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // SDL_PushEvent returns 1 when the event was queued and 0 when a filter dropped it. The
  // assertion leaves just this helper; the calling test goes on.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  static SDL_Event key(bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }
  // Control+L pressed and released, a frame each.
  void control_l() {
    push(key(true, SDL_SCANCODE_L, SDLK_l, KMOD_LCTRL));
    frame();
    push(key(false, SDL_SCANCODE_L, SDLK_l, KMOD_LCTRL));
    frame();
  }

  // The window made, shown and flushed once.
  void open_window() {
    logger->create_window(screen.get());
    ASSERT_NE(logger->get_window(), nullptr);
    logger->show();
    // Brings the lines logged during set-up into the outputs, where the loop below can clear them.
    // Without this flush they would arrive among the test's own lines.
    frame();
    // What the set-up itself logged.
    for (auto& entry : logger->get_window()->outputs) entry.value->clear_all();
  }
  // Gives null without a window. texts() turns null into an empty list, so a test expecting no
  // lines has to check separately that the output exists.
  StringListColor* output(const std::string& name) {
    return logger->get_window() ? logger->get_window()->find_output(name) : nullptr;
  }
  static std::vector<std::string> texts(StringListColor* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (int32_t i = 0; i < list->get_item_count(); ++i) out.push_back(list->get_item_text(i));
    return out;
  }
  // Reads the file anew at each call while the logger may still be running, so it finds what has
  // been written out by then.
  std::string log_text() const {
    std::ifstream in(folder->file("log.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Colour codes by index: "{{C", six hex digits and "}}". The index must lie in 0 to 16, as it is
  // not checked. In the tests 4 starts each line, 0 colours info text, 15 warnings and 5 minor
  // errors.
  static std::string code(int index) {
    static const char* const codes[] = {
        "{{CFFFFFF}}", "{{C000000}}", "{{C000080}}", "{{C008000}}", "{{C00FFFF}}", "{{C800000}}",
        "{{CFF00FF}}", "{{C804000}}", "{{CCCCCCC}}", "{{C808080}}", "{{C0000F0}}", "{{C00F000}}",
        "{{C80FFFF}}", "{{CF00000}}", "{{CFF80FF}}", "{{CFFFF00}}", "{{CFFFFFF}}"};
    return codes[index];
  }
  // Local time to the minute: five past nine in the morning gives "[09:05] ".
  static std::string stamp(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "[%02d:%02d] ", local.tm_hour, local.tm_min);
    return text;
  }

  // Members are destroyed from the last to the first, so the variables outlive the rest, the
  // loader outlives the renderer and the clock outlives the timer.
  QuietGlobalVars vars;
  std::unique_ptr<TempDir> folder;
  MemoryMaterialLoader loader;
  std::unique_ptr<Renderizer> renderer;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<PlatformEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<GUILogger> logger;
};
