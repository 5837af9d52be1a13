/*
 * Splits texts with double-brace markup into tags and plain runs, edits them and measures them
 * against fonts. The rich loops share one pattern: is_rich_tag looks at the front of a shrinking
 * view, then take_tag or take_run removes that front. The look has to come first, because take_run
 * removes nothing from a view that starts with a valid tag and the loop would not end. Stripping,
 * cutting, collecting and carried_format search for brace pairs directly instead. Widths are
 * summed in 64 bits and clamped to 32 on return.
 */
#include "core_engine/gui/resources/rich_text.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr size_t npos = std::string_view::npos;

// Only this first letter decides validity, so "{{Base}}" counts as a tag and takes no width,
// though carried_format accepts bold only as exactly "B" or "/B".
bool is_tag_letter(char c) {
  return c == 'C' || c == '#' || c == 'F' || c == 'B' || c == '/';
}

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The cast keeps the value in 0 to 255 where char is signed: byte 0xE9 gives 233, not -23.
uint8_t byte_at(std::string_view text, size_t i) {
  return static_cast<uint8_t>(text[i]);
}

// Removes the tag at the front of `rest` and answers its content.
std::string_view take_tag(std::string_view& rest) {
  // The search starts behind the opening: in "{{Cff8000}}ab" the closing is at 9, the content is
  // the 7 characters from 2 on, and 11 characters go, leaving "ab".
  const size_t close = rest.find(kClose, 2);
  if (close == npos) {
    rest.remove_prefix(std::min<size_t>(2, rest.size()));
    return {};
  }
  std::string_view content = rest.substr(2, close - 2);
  rest.remove_prefix(close + 2);
  return content;
}

// Removes the plain run at the front of `rest` and answers it.
std::string_view take_run(std::string_view& rest) {
  const size_t open = rest.find(kOpen);
  size_t end = open;
  // npos must not reach remove_prefix, and a leading opening that is no tag must not give an empty
  // run, so both cases take the whole rest. "ab{{B}}c" gives "ab".
  if (open == npos || (open == 0 && !is_rich_tag(rest))) end = rest.size();
  std::string_view run = rest.substr(0, end);
  rest.remove_prefix(end);
  return run;
}

// The width one character adds: its advance, the kerning with the next
// character of `text`, and the spacing unless it is blank.
int64_t char_step(const Font& font, std::string_view text, size_t i, int32_t spacing) {
  const uint8_t c = byte_at(text, i);
  int64_t w = font.get_advance(c);
  // The last character of the view has no partner, so runs split by a tag do not kern across it.
  if (i + 1 < text.size()) w += font.get_kerning(c, byte_at(text, i + 1)).first;
  if (font.get_kind(c) != Glyph::BLANK) w += spacing;
  return w;
}

// The index of the first character whose right edge passes max_width, or
// the length when all fit.
int32_t first_overflow(std::string_view text, const Font& font, int32_t max_width) {
  const int32_t spacing = font.get_spacing();
  int64_t edge = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    edge += char_step(font, text, i, spacing);
    // With steps of 5 and a max_width of 12 the edges are 5, 10 and 15, so index 2 is answered,
    // which is also the number of characters that fit.
    if (edge > max_width) return clamp32(static_cast<int64_t>(i));
  }
  return clamp32(static_cast<int64_t>(text.size()));
}

// The registry's font for the reference, with the scale and the style set;
// null without a registry or a font.
CSPFont resolve(float scale, const FontRef& font_ref) {
  FontManager* registry = FontManager::get_singleton_instance();
  if (!registry) return {};
  CSPFont font = registry->get_font(font_ref.id);
  if (!font) return {};
  font->set_scale(scale);
  font->set_style(font_ref.style);
  return font;
}

// The font a "{{F...}}" tag names, as registered; null without a registry.
CSPFont named_font(std::string_view content) {
  FontManager* registry = FontManager::get_singleton_instance();
  if (!registry || content.empty() || content.front() != 'F') return {};
  return registry->get_font(registry->get_font_by_name(std::string(content.substr(1))));
}

}  // namespace

bool is_rich_tag(std::string_view text) {
  return text.size() >= 5 && text.substr(0, 2) == kOpen && is_tag_letter(text[2]) &&
         text.find(kClose, 2) != npos;
}

bool is_not_rich_tag(std::string_view text) {
  return !is_rich_tag(text);
}

std::string take_rich_tag(std::string& text) {
  std::string_view rest = text;
  // The content is copied out before the erase, since the view points into the text's own buffer.
  std::string content(take_tag(rest));
  text.erase(0, text.size() - rest.size());
  return content;
}

std::string take_plain_run(std::string& text) {
  std::string_view rest = text;
  std::string run(take_run(rest));
  text.erase(0, text.size() - rest.size());
  return run;
}

std::string strip_rich_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(kOpen, at);
    const size_t close = open == npos ? npos : text.find(kClose, open + 2);
    // An opening without a closing ends the search and stays in the output: "a{{B}}b{{c" becomes
    // "ab{{c".
    if (close == npos) break;
    out.append(text.substr(at, open - at));
    at = close + 2;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

std::string cut_rich_text(std::string_view text, int32_t n) {
  int64_t cut = n;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find(kOpen, at);
    if (open == npos || static_cast<int64_t>(open) > cut) break;
    const size_t close = text.find(kClose, open + 2);
    if (close == npos) break;
    // A tag before the cut pushes it on by the tag's own length, as tags are not visible: for
    // "a{{B}}bc" and n = 2 the cut moves from 2 to 7, giving "a{{B}}b".
    cut += static_cast<int64_t>(close + 2 - open);
    at = close + 2;
  }
  cut = std::clamp<int64_t>(cut, 0, static_cast<int64_t>(text.size()));
  return std::string(text.substr(0, static_cast<size_t>(cut)));
}

std::string collect_rich_tags(std::string_view text, int32_t limit) {
  std::string out;
  int64_t visible = 0;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find(kOpen, at);
    if (open == npos) break;
    const size_t close = text.find(kClose, open + 2);
    if (close == npos) break;
    visible += static_cast<int64_t>(open - at);
    const size_t length = close + 2 - open;
    // Earlier tags do not count towards the limit: in "ab{{B}}c{{/B}}" with limit 8 the first tag
    // needs 2 + 5 = 7 and is kept, the second needs 3 + 6 = 9 and ends the loop.
    if (visible + static_cast<int64_t>(length) > limit) break;
    out.append(text.substr(open, length));
    at = close + 2;
  }
  return out;
}

std::string carried_format(std::string_view text) {
  std::string_view color, font;
  bool bold_decided = false;
  bool bold = false;
  // One backward sweep: at each opening, the first "}}" from its third
  // character on is the nearest closing seen so far two places ahead.
  size_t close_from_next = npos;        // first "}}" at or after i + 1
  size_t close_from_after_next = npos;  // first "}}" at or after i + 2
  for (size_t i = text.size(); i-- > 0;) {
    const bool pair_here = i + 1 < text.size() && text[i + 1] == text[i];
    const size_t close_from_here = pair_here && text[i] == '}' ? i : close_from_next;
    // Must be read before the shift below, while it still refers to i + 2. Carrying the two
    // positions along spares a new search at each opening, so the sweep stays linear.
    const size_t close = close_from_after_next;
    close_from_after_next = close_from_next;
    close_from_next = close_from_here;
    if (!pair_here || text[i] != '{' || close == npos) continue;
    const std::string_view tag = text.substr(i, close + 2 - i);
    const std::string_view content = tag.substr(2, tag.size() - 4);
    if (content.empty()) continue;
    if (content.front() == 'C' || content.front() == '#') {
      // Going backwards, the first colour met is the last in the text, so later finds are ignored.
      // "{{#}}" is kept as well, which stops an earlier colour from coming back.
      if (color.empty()) color = tag;
    } else if (content.front() == 'F') {
      if (font.empty()) font = tag;
    } else if (!bold_decided && (content == "B" || content == "/B")) {
      // The last bold tag decides: in "{{B}}x{{/B}}" the sweep meets "/B" first and bold stays
      // false.
      bold_decided = true;
      bold = content == "B";
    }
  }
  std::string out(color);
  out.append(font);
  if (bold) out.append("{{B}}");
  return out;
}

int32_t measure_plain_width(std::string_view text, const Font& font, int32_t start, int32_t count) {
  const size_t n = text.size();
  const size_t begin = start < 0 ? 0 : std::min<size_t>(static_cast<size_t>(start), n);
  // The end is clamped too: 5 characters with start 3 and count 10 give the range 3 to 5.
  const size_t end = count < 0 ? n : std::min<size_t>(begin + static_cast<size_t>(count), n);
  const int32_t spacing = font.get_spacing();
  int64_t width = 0;
  // char_step gets the whole text, so the last character of the range still kerns with the one
  // after it.
  for (size_t i = begin; i < end; ++i) width += char_step(font, text, i, spacing);
  return clamp32(width);
}

int32_t measure_font_text_width(std::string_view text, const Font& font, bool rich, int32_t start,
                                int32_t count) {
  if (!rich) {
    if (!font.is_fixed_width()) return measure_plain_width(text, font, start, count);
    if (text.empty()) return 0;
    const size_t n = text.size();
    const size_t begin = start < 0 ? 0 : std::min<size_t>(static_cast<size_t>(start), n);
    const size_t end = count < 0 ? n : std::min<size_t>(begin + static_cast<size_t>(count), n);
    // A fixed-width font uses the cell of the text's first byte for the whole range, without
    // kerning or spacing.
    return clamp32(int64_t{font.get_char_width(byte_at(text, 0))} *
                   static_cast<int64_t>(end - begin));
  }
  // Rich mode measures the whole text; start and count apply only without it.
  CSPFont switched;
  const Font* current = &font;
  std::string_view rest = text;
  int64_t width = 0;
  while (!rest.empty()) {
    if (is_rich_tag(rest)) {
      if (CSPFont f = named_font(take_tag(rest))) {
        // current is taken from switched, which outlives the loop, not from f, which ends with
        // this block. A null answer leaves the font as it was.
        switched = f;
        current = switched.get();
      }
      continue;
    }
    width += measure_plain_width(take_run(rest), *current, 0, -1);
  }
  return clamp32(width);
}

int32_t measure_text_width(float scale, std::string_view text, const FontRef& font_ref, bool rich) {
  return measure_text_range_width(scale, text, -1, -1, font_ref, rich);
}

int32_t measure_text_range_width(float scale, std::string_view text, int32_t start, int32_t count,
                                 const FontRef& font_ref, bool rich) {
  CSPFont font = resolve(scale, font_ref);
  if (!font) return 0;
  return measure_font_text_width(text, *font, rich, start, count);
}

int32_t count_fitting_chars(float scale, std::string_view text, const FontRef& font_ref,
                            int32_t max_width, bool rich) {
  if (text.empty()) return 0;
  CSPFont font = resolve(scale, font_ref);
  if (!font) return 0;
  if (!rich && font->is_fixed_width()) {
    // Counts are cursor positions: none for a negative width, none past the
    // text.
    const int32_t cell = font->get_char_width(byte_at(text, 0));
    // This also keeps a zero cell out of the division below. A width of 50 with cells of 8 gives 6
    // characters.
    if (cell <= 0 || max_width < 0) return 0;
    return clamp32(std::min<int64_t>(max_width / cell, static_cast<int64_t>(text.size())));
  }
  if (!rich) return first_overflow(text, *font, max_width);
  // Rich mode counts only the run before the first tag, so a leading tag means none.
  if (is_rich_tag(text)) return 0;
  std::string_view rest = text;
  return first_overflow(take_run(rest), *font, max_width);
}

int32_t count_visible_fitting(float scale, std::string_view text, int32_t max_width,
                              const FontRef& font_ref, bool rich) {
  if (text.empty()) return 0;
  CSPFont font = resolve(scale, font_ref);
  if (!font) return 0;
  if (font->is_fixed_width()) {
    std::string stripped;
    std::string_view visible = text;
    if (rich) {
      stripped = strip_rich_text(text);
      visible = stripped;
    }
    if (visible.empty() || max_width < 0) return 0;
    // Spacing is part of the cell here, unlike in count_fitting_chars: 8 + 1 = 9 gives 5
    // characters in a width of 50.
    const int64_t cell = int64_t{font->get_char_width(byte_at(visible, 0))} + font->get_spacing();
    if (cell <= 0) return 0;
    return clamp32(std::min<int64_t>(max_width / cell, static_cast<int64_t>(visible.size())));
  }
  int64_t edge = 0;
  int64_t fitted = 0;
  if (!rich) {
    if (max_width < 1) return 0;
    const int32_t spacing = font->get_spacing();
    for (size_t i = 0; i < text.size(); ++i) {
      edge += char_step(*font, text, i, spacing);
      if (edge > max_width) break;
      ++fitted;
      if (edge >= max_width) break;
    }
    return clamp32(fitted);
  }
  CSPFont switched;
  const Font* current = font.get();
  std::string_view rest = text;
  while (!rest.empty()) {
    if (is_rich_tag(rest)) {
      if (CSPFont f = named_font(take_tag(rest))) {
        switched = f;
        current = switched.get();
      }
      continue;
    }
    // A "{{" that starts no tag makes the rest of the text one plain run.
    std::string_view run;
    if (rest.substr(0, 2) == kOpen) {
      run = rest;
      rest = {};
    } else {
      run = take_run(rest);
    }
    const int32_t spacing = current->get_spacing();
    for (size_t i = 0; i < run.size(); ++i) {
      // The edge carries on across runs and fonts. Testing it before the next character gives 0
      // for a max_width below 1, as in the plain case.
      if (edge >= max_width) return clamp32(fitted);
      edge += char_step(*current, run, i, spacing);
      if (edge > max_width) return clamp32(fitted);
      ++fitted;
    }
  }
  return clamp32(fitted);
}

int32_t rich_line_height(float scale, std::string_view text, const FontRef& font_ref, bool rich) {
  CSPFont font = resolve(scale, font_ref);
  if (!font) return 0;
  int32_t height = font->get_height();
  if (!rich) return height;
  std::string_view rest = text;
  while (!rest.empty()) {
    if (!is_rich_tag(rest)) {
      take_run(rest);
      continue;
    }
    if (CSPFont f = named_font(take_tag(rest))) height = std::max(height, f->get_height());
  }
  return height;
}
