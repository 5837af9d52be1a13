#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/gui_recording_fixture.h"

// Grid fonts of 8 × 8 cells on 128 × 128 images whose pixels are all
// white, the blank a blank: "default_font" has characters 32 to 127 on one
// texture; "two_pages" has 32 to 79 on its first texture and 80 to 127 on
// its second.
// A second page needs its registered texture id.
inline CSPFont make_grid_font(const char* family, uint32_t second_page = 0) {
  const bool two_pages = second_page != 0;
  std::vector<uint8_t> pixels(128 * 128, 0xFF);
  CSPFont font = CSPFont::adopt(new Font());
  font->set_description(FontDescription(family, ""));
  CharSet first;
  first.add_range(32, two_pages ? 80 : 128);
  font->build_grid(pixels.data(), 128, 128, 8, 8, first);
  if (two_pages) {
    font->add_texture(second_page);
    CharSet second;
    second.add_range(80, 128);
    font->fill_grid(1, 128, 128, 8, 8, second);
  }
  Glyph blank = font->get_glyph(' ');
  blank.kind = Glyph::BLANK;
  font->set_glyph(' ', blank);
  return font;
}

// The font registry with the grid font as its default font.
class TextFontTest : public GuiRecordingTest {
 protected:
  void SetUp() override {
    GuiRecordingTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    registry = FontManager::get_singleton_instance();
    grid = make_grid_font("default_font");
    registry->set_default_font(grid);
    plain.style.spacing = 0;
  }
  void TearDown() override {
    FontManager::destroy();
    GuiRecordingTest::TearDown();
  }

  FontManager* registry = nullptr;
  CSPFont grid;
  // The default font without letter spacing.
  FontRef plain;
};
