#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/quiet_stdout.h"
#include "game_engine/fx_system/trail_fx/trail_fx_library.h"

namespace {

// Reachable names that a save writes.
size_t saved_names(const Effect::TrailFXLibrary& library) {
  size_t count = 0;
  for (auto it = library.begin(); it != library.end(); ++it) {
    if (it->first != Effect::TrailFXLibrary::kTestName) ++count;
  }
  return count;
}

}  // namespace

// Input: the bytes of a trail library file. Every descriptor read must hold
// a step count whose ring 16-bit indices reach, and what a save writes must
// read back with the same reachable names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  // Made once: its constructor looks for the file in the working folder.
  static Effect::TrailFXLibrary library;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!library.load_text(text)) return 0;
  for (const auto& [key, d] : library.get_descriptors()) {
    if (d.max_step_count < Effect::TrailFXDescriptor::kMinStepCount ||
        d.max_step_count > Effect::TrailFXDescriptor::kMaxStepCount || key != d.name) {
      std::abort();
    }
  }
  const size_t names = saved_names(library);
  const std::string saved = library.save_text();
  if (!library.load_text(saved) || saved_names(library) != names) std::abort();
  return 0;
}
