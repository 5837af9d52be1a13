#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core_engine/gui_extension/video_widget.h"
#include "core_engine/misc/timers/central_timer.h"

namespace {

struct World {
  World() {
    char folder[] = "/tmp/orv_subtitles_fuzz_XXXXXX";
    if (mkdtemp(folder) != nullptr) path = std::string(folder) + "/cues.srt";
  }
  CentralTimer timer;
  std::string path;
};

}  // namespace

// Input: a SubRip file as any tool writes it. Reading it never runs past a
// line or a cue, whatever the line lengths and timing lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static World world;
  if (world.path.empty()) return 0;
  std::FILE* file = std::fopen(world.path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  VideoWidget widget;
  widget.load_subtitles(world.path);
  std::remove(world.path.c_str());
  return 0;
}
