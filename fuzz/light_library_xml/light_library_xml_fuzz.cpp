#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/quiet_stdout.h"
#include "game_engine/fx_system/light_fx/light_fx_library.h"

namespace {

// Reachable names that a save writes.
size_t saved_names(const Effect::LightFXLibrary& library) {
  size_t count = 0;
  for (auto it = library.begin(); it != library.end(); ++it) {
    if (it->first != Effect::LightFXLibrary::kTestName) ++count;
  }
  return count;
}

bool finite(const Effect::LightDescriptor& d) {
  return std::isfinite(d.blend_in_duration) && std::isfinite(d.main_duration) &&
         std::isfinite(d.blend_out_duration) && std::isfinite(d.range_start) &&
         std::isfinite(d.range_end) && std::isfinite(d.intensity) &&
         std::isfinite(d.flickering_speed) && std::isfinite(d.flickering_offset);
}

}  // namespace

// Input: the bytes of a light library file. Every entry read holds finite
// values, flickers only with a texture id above 0, and what a save writes
// reads back with the same reachable names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  // Made once: its constructor looks for the file in the working folder.
  static Effect::LightFXLibrary library;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!library.load_text(text)) return 0;
  for (const Effect::LightLibraryEntry& entry : library.get_entries()) {
    const Effect::LightDescriptor& d = entry.descriptor;
    if (!finite(d) || d.flickering != (d.flickering_texture_resource_id > 0)) std::abort();
  }
  const size_t names = saved_names(library);
  const std::string saved = library.save_text();
  if (!library.load_text(saved) || saved_names(library) != names) std::abort();
  return 0;
}
