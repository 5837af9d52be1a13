// Entries as a chat server or a log sends them, added to a coloured list
// that is then drawn: word wrap, markup and a maximum entry count are
// chosen by the input. Input: a byte for the list's width, a byte of flags
// (bit 0 word wrap, bit 1 markup, bits 2-3 the maximum count, 0 meaning
// none), then the entries separated by zero bytes. Every entry counts at
// most one line per character and the maximum holds.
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
#include "core_engine/gui/widgets/string_list_color.h"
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
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  static const CSPFont font = grid_font();
  if (size < 2) return 0;
  const int32_t width = data[0];
  const uint8_t flags = data[1];
  const int32_t max_count = (flags >> 2) & 3;
  std::vector<std::string> entries(1);
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0) {
      entries.emplace_back();
    } else {
      entries.back().push_back(static_cast<char>(data[i]));
    }
  }

  FontManager::create();
  FontManager::get_singleton_instance()->set_default_font(font);
  {
    StringListColor list;
    list.set_draw_area(new Drawable_GUIMesh());
    list.set_word_wrap((flags & 1) != 0);
    if ((flags & 2) != 0) list.set_use_richtext(true);
    list.set_max_item_count(max_count);
    list.set_size(width, 40);
    for (const std::string& entry : entries) list.add_item(entry);
    if (max_count > 0 && list.get_item_count() > max_count) std::abort();
    list.draw_tree();
    for (int32_t i = 0; i < list.get_item_count(); ++i) {
      const StringListColor::Item& item = list.get_item(i);
      const size_t bound = item.text.empty() ? 1 : item.text.size();
      if (item.line_count < 0 || static_cast<size_t>(item.line_count) > bound) std::abort();
    }
    list.clear_all();
    if (list.get_item_count() != 0) std::abort();
  }
  FontManager::destroy();
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
  return 0;
}
