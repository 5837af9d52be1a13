#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/quiet_stdout.h"
#include "game_engine/fx_system/beam_fx/beam_fx_library.h"

namespace {

// Reachable names that a save writes.
size_t saved_names(const Effect::BeamFXLibrary& library) {
  size_t count = 0;
  for (auto it = library.begin(); it != library.end(); ++it) {
    if (it->first != Effect::BeamFXLibrary::kTestName) ++count;
  }
  return count;
}

}  // namespace

// Input: the bytes of a beam library file. Every entry read must hold
// bounded counts (at most 8 beams, at most 65536 vertices), and what a save
// writes must read back with the same reachable names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  // Made once: its constructor looks for the file in the working folder.
  static Effect::BeamFXLibrary library;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!library.load_text(text)) return 0;
  for (const Effect::BeamLibraryEntry& entry : library.get_entries()) {
    const Effect::BeamDescriptor& d = entry.descriptor;
    if (d.beam_count > Effect::BeamDescriptor::kMaxBeams ||
        d.vertex_count() > Effect::BeamDescriptor::kMaxVertices) {
      std::abort();
    }
  }
  const size_t names = saved_names(library);
  const std::string saved = library.save_text();
  if (!library.load_text(saved) || saved_names(library) != names) std::abort();
  return 0;
}
