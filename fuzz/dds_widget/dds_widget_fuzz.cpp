// Packed records as a script hands them to the record viewer (bytes from a
// file or the server): the viewer builds its tree from whatever unpacks,
// shows it again, and drops it. One viewer serves every input, as one
// serves a session; its scroll view costs more to make than a small tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui_extension/dds_widget.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/fuzzer_flags.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

// Records that unpack into many tree items run far slower than small ones.
// With the energy of each input scaled by its run time the fuzzer still
// keeps and mutates the large ones, but spends more of its runs on the
// small ones.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  add_fuzzer_flags(argc, argv, {"-entropic_scale_per_exec_time=1"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  static std::unique_ptr<DDSWidget> widget = std::make_unique<DDSWidget>();
  widget->show_packed_dds(data, static_cast<uint32_t>(size));
  // A second record replaces the first tree.
  widget->show_packed_dds(data, static_cast<uint32_t>(size / 2));
  widget->clear();
  if (widget->get_root_item() != nullptr) std::abort();
  return 0;
}
