// Marked-up text from the fuzzer through every markup function, against a
// registry holding a proportional font, a fixed-width grid font and "big".
// Input: the cut count, the tag limit, the width (16 bits), a scale choice
// and a font choice, then the text. Each call must end, no count may pass
// the text's length, a cut is a prefix and a stripped text is never longer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Fonts {
  CSPFont proportional;
  CSPFont fixed;
  CSPFont big;
};

CSPFont proportional_font(const char* family, uint32_t height, uint32_t base) {
  CSPFont font = CSPFont::adopt(new Font());
  font->set_description(FontDescription(family, ""));
  font->set_height(height);
  for (int c = 0; c < 256; ++c) {
    Glyph g;
    g.kind = c == ' ' ? Glyph::BLANK : (c % 7 == 0 ? Glyph::UNDEFINED : Glyph::DRAWN);
    g.width = base + static_cast<uint32_t>(c % 5);
    font->set_glyph(static_cast<uint8_t>(c), g);
  }
  font->set_spacing(1);
  return font;
}

const Fonts& fonts() {
  static const Fonts f = [] {
    Fonts out;
    out.proportional = proportional_font("default_font", 12, 3);
    out.big = proportional_font("big", 24, 9);
    out.fixed = CSPFont::adopt(new Font());
    out.fixed->set_description(FontDescription("fixed_font", ""));
    std::vector<uint8_t> pixels(128 * 128, 0xFF);
    CharSet charset;
    charset.add_range(32, 127);
    out.fixed->build_grid(pixels.data(), 128, 128, 8, 8, charset);
    out.fixed->set_spacing(1);
    return out;
  }();
  return f;
}

void check_count(int32_t count, std::string_view text) {
  check(count >= 0 && static_cast<size_t>(count) <= text.size());
}

// Taking tags and runs until nothing is left: every step shortens the text.
void walk(std::string text) {
  while (!text.empty()) {
    const size_t before = text.size();
    if (is_rich_tag(text)) {
      take_rich_tag(text);
    } else {
      check(!take_plain_run(text).empty());
    }
    check(text.size() < before);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  const Fonts& f = fonts();
  if (size < 6) return 0;

  const int32_t cut = static_cast<int8_t>(data[0]);
  const int32_t limit = static_cast<int8_t>(data[1]) * 2;
  const int32_t width = static_cast<int16_t>(data[2] | (data[3] << 8));
  static const float kScales[] = {1.0f, 1.5f,  0.5f,  2.0f,
                                  0.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
  const float scale = kScales[data[4] % 8];
  const uint8_t choice = data[5];
  const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);

  const std::string stripped = strip_rich_text(text);
  check(stripped.size() <= text.size());
  const std::string prefix = cut_rich_text(text, cut);
  check(std::string_view(text).substr(0, prefix.size()) == prefix);
  check(collect_rich_tags(text, limit).size() <= text.size());
  // Tags may overlap (a colour tag's first closing can end a font tag too),
  // so each of the two kept tags is at most the whole text.
  check(carried_format(text).size() <= 2 * text.size() + 5);
  is_not_rich_tag(text);
  walk(text);

  const bool with_registry = (choice & 0x80) == 0;
  if (with_registry) {
    FontManager::create();
    FontManager& registry = *FontManager::get_singleton_instance();
    registry.set_default_font(f.proportional);
    registry.set_second_font(f.fixed);
    registry.register_font(f.big);
  }
  FontRef ref;
  switch (choice % 5) {
    case 0:
      ref.id = FontManager::DEFAULT_FONT_ID;
      break;
    case 1:
      ref.id = FontManager::SECOND_FONT_ID;
      break;
    case 2:
      ref.set_font("big");
      break;
    case 3:
      ref.set_font("fixed_font");
      break;
    default:
      ref.id = 0x00777777u;
      break;  // never issued: the first font
  }
  ref.style.spacing = (choice >> 3) % 4 - 1;

  for (bool rich : {false, true}) {
    measure_text_width(scale, text, ref, rich);
    measure_text_range_width(scale, text, cut, limit, ref, rich);
    check_count(count_fitting_chars(scale, text, ref, width, rich), text);
    check_count(count_visible_fitting(scale, text, width, ref, rich), text);
    const int32_t height = rich_line_height(scale, text, ref, rich);
    if (!with_registry) {
      check(height == 0);
      check(measure_text_width(scale, text, ref, rich) == 0);
    }
  }
  if (with_registry) {
    measure_plain_width(text, *f.big, cut, limit);
    measure_font_text_width(text, *f.fixed, true, cut, limit);
    FontManager::destroy();
  }
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
  return 0;
}
