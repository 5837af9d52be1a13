// An attribute of an XML GUI description handed to a label with show dots
// and markup on, which is then measured and drawn into its GUI mesh. Input:
// a byte choosing the attribute, a byte for the label's width, then the
// value. The label's minimum size must stay within the size limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

CSPFont grid_font() {
  CSPFont font = CSPFont::adopt(new Font());
  font->set_description(FontDescription("default_font", ""));
  std::vector<uint8_t> pixels(128 * 128, 0xFF);
  CharSet charset;
  charset.add_range(32, 256);
  font->build_grid(pixels.data(), 128, 128, 8, 8, charset);
  Glyph blank = font->get_glyph(' ');
  blank.kind = Glyph::BLANK;
  font->set_glyph(' ', blank);
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"padding", "shadow", "color", "textscale", "align", "text"};
  constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  static const CSPFont font = grid_font();
  if (size < 2) return 0;
  const std::string name = kNames[data[0] % kNameCount];
  const int32_t width = data[1];
  const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);

  FontManager::create();
  FontManager::get_singleton_instance()->set_default_font(font);
  {
    Label label;
    label.set_draw_area(new Drawable_GUIMesh());
    label.set_show_dots(true);
    label.set_use_richtext(true);
    label.set_text("{{Cff0000}}A label {{B}}with markup{{/B}} and a tail");
    label.set_size(width, 20);
    if (!label.configure(name, value)) std::abort();
    if (label.get_min_width() > 655350000 || label.get_min_height() > 655350000) std::abort();
    label.set_size(width, 20);
    const std::string shown = label.get_visible_text();
    if (shown.size() > label.get_text().size() + 3) std::abort();
    label.draw_tree();
  }
  FontManager::destroy();
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
  return 0;
}
