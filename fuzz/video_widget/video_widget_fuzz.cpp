#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui_extension/video_widget.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "fuzz/support/memory_folder.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The recording back end answering video and dynamic-texture calls, a
// manual clock and the central timer the widget's frame timer runs on.
struct World {
  World() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    auto* rec = static_cast<RecordingRenderizer*>(renderer.get());
    rec->supports_video_answer = true;
    rec->dynamic_texture_answer = true;
  }
  RecordingRenderizer& recorder() { return *static_cast<RecordingRenderizer*>(renderer.get()); }
  // Each input is written there: in memory, and gone at exit.
  MemoryFolder folder;
  std::string path = folder.path() + "/film.ogv";
  QuietGlobalVars vars;
  ManualClock clock;
  CentralTimer timer;
  std::unique_ptr<Renderizer> renderer;
};

}  // namespace

// Input: a film file as a user may replace it. Playing it and 50 updates
// never read outside the mapping nor allocate from unchecked sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static World world;
  std::FILE* file = std::fopen(world.path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  {
    VideoWidget widget;
    widget.set_size(64, 48);
    widget.play(world.path, "/nonexistent.srt");
    for (int i = 0; i < 50 && widget.is_playing(); ++i) {
      world.clock.advance_milliseconds(40);
      widget.update_frame();
    }
    widget.stop();
  }
  std::remove(world.path.c_str());
  // The recorded calls would grow with every input and set off libFuzzer's
  // leak check after each one.
  world.recorder().clear_calls();
  return 0;
}
