// An attribute of an XML GUI description handed to a button or a check
// button, which is then laid out and drawn into its GUI mesh. Input: a byte
// choosing the attribute (and, by its top bit, the check button), a byte
// for the width, then the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

void exercise(Button& button, const std::string& name, const std::string& value, int32_t width) {
  button.set_draw_area(new Drawable_GUIMesh());
  button.set_text("Press");
  button.set_size(width, 24);
  if (!button.configure(name, value)) return;
  if (button.get_min_width() > 655350000 || button.get_min_height() > 655350000) std::abort();
  button.set_size(width, 24);
  button.queue_redraw();
  button.draw_tree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {
      "text",    "align",    "color",   "colorover",   "colorpressed", "colordisabled",
      "padding", "richtext", "shadow",  "multi-layer", "background",   "border",
      "alpha",   "size",     "visible", "enabled",
  };
  constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  if (size < 2) return 0;
  const std::string name = kNames[(data[0] & 0x7F) % kNameCount];
  const bool check = (data[0] & 0x80) != 0;
  const int32_t width = data[1];
  const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
  if (check) {
    CheckButton button;
    exercise(button, name, value, width);
  } else {
    Button button;
    exercise(button, name, value, width);
  }
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
  return 0;
}
