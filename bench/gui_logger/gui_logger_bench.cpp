// One INFO line through the GUI logger with its window shown and enabled
// (queued, written to the file, and added to the output by a flush every
// 64 lines, as the frame timer would), against the base logger writing the
// same line to the file alone.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/gui_logger.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

const char kMessage[] = "Loaded resource pack 'terrain' with 128 entries in 12 ms";
const char kModule[] = "Resource Manager";
const char kSource[] = "game_engine/resources/resource_manager.cpp";
constexpr int kLine = 42;

std::string folder;
bool folder_hook(std::string& value) {
  value = folder;
  return true;
}

// A fresh folder for the run's log files, removed at the end of the run.
struct BenchFolder {
  BenchFolder() {
    char name[] = "/tmp/orvane-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    folder = name;
    LoggerConfigHooks hooks;
    hooks.get_log_path = &folder_hook;
    set_logger_config_hooks(hooks);
  }
  ~BenchFolder() {
    set_logger_config_hooks(LoggerConfigHooks{});
    std::filesystem::remove_all(folder);
  }
};

// The registry, the recording back end and a font of fixed glyphs.
struct Gui {
  Gui() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    FontManager::create();
    CSPFont font = CSPFont::adopt(new Font());
    font->set_description(FontDescription("default_font", ""));
    font->set_height(12);
    for (int c = 0; c < 256; ++c) {
      Glyph g;
      g.kind = c == ' ' ? Glyph::BLANK : Glyph::DRAWN;
      g.width = 6;
      font->set_glyph(static_cast<uint8_t>(c), g);
    }
    FontManager::get_singleton_instance()->set_default_font(font);
  }
  ~Gui() { FontManager::destroy(); }

  GlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
  // Widgets register with the input importer.
  PlatformEventImport dispatcher;
};

}  // namespace

static void BM_GUILoggerShown(benchmark::State& state) {
  // The registry installs its own log folder hooks: ours go in after it.
  Gui gui;
  BenchFolder dir;
  gui.vars.set_int_var("dbg_gui_logger", 1);
  {
    GUILogger logger;
    logger.set_output_filename("log.txt");
    Screen screen;
    screen.set_draw_area(new Drawable_GUIMesh());
    screen.set_size(640, 480);
    logger.create_window(&screen);
    logger.show();
    int64_t count = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(logger.log(kMessage, "", kModule, Logger::INFO, kSource, kLine));
      if (++count % 64 == 0) logger.flush();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GUILoggerShown);

static void BM_LoggerFileOnly(benchmark::State& state) {
  BenchFolder dir;
  {
    Logger logger;
    logger.set_output_to_screen(false);
    logger.set_output_filename("log.txt");
    for (auto _ : state) {
      benchmark::DoNotOptimize(logger.log(kMessage, "", kModule, Logger::INFO, kSource, kLine));
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerFileOnly);

ORV_BENCH_RATIO("BM_GUILoggerShown", "BM_LoggerFileOnly", RatioReporter::TIME, 0);
