#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_ref.h"

// Inline markup of widget texts: tags in double braces between plain runs.
// "{{Crrggbb}}" and "{{#...}}" colour, "{{#}}" back to the base colour,
// "{{Fname}}" a registered font, "{{B}}" bold and "{{/B}}" its end. A tag's
// closing is the first "}}" after its opening. Texts are bytes, one
// character a byte; no function keeps state.
//
// Malformed markup never fails: an opening without a closing is plain text,
// and a text starting with "{{" that is no valid tag is plain to its end for
// measuring and fitting, while stripping, cutting and collecting take any
// span in double braces as markup.

// Whether the text starts with a valid tag: "{{", a tag letter (C # F B /),
// and a "}}" from the third character on.
bool is_rich_tag(std::string_view text);
bool is_not_rich_tag(std::string_view text);
// Removes the tag at the front and answers its content ("Cff8000"); without
// a closing only the two opening characters go and the answer is empty.
std::string take_rich_tag(std::string& text);
// Removes and answers the plain run at the front: up to the next "{{", or
// the whole text when it starts with "{{" that is no valid tag.
std::string take_plain_run(std::string& text);
// The text without any span from "{{" to the first "}}" after it.
std::string strip_rich_text(std::string_view text);
// The shortest prefix holding the first n visible characters and every tag
// that starts at or before the cut.
std::string cut_rich_text(std::string_view text, int32_t n);
// The text's tags in order, while the visible characters before a tag plus
// its own length stay within the limit.
std::string collect_rich_tags(std::string_view text, int32_t limit);
// The formatting in force at the end of the text: its last colour tag, its
// last font tag and "{{B}}" when bold is still open.
std::string carried_format(std::string_view text);

// Measuring, in pixels or characters. The functions taking a FontRef answer
// 0 without a font registry; otherwise they set the scale and then the
// reference's style on the registry's shared font (it keeps them until the
// next user sets its own). Fonts named by tags are used as registered.
int32_t measure_text_width(float scale, std::string_view text, const FontRef& font_ref, bool rich);
// Characters from start (below 0: 0), count of them (below 0: to the end).
int32_t measure_text_range_width(float scale, std::string_view text, int32_t start, int32_t count,
                                 const FontRef& font_ref, bool rich);
int32_t measure_font_text_width(std::string_view text, const Font& font, bool rich, int32_t start,
                                int32_t count);
// Advance, kerning with the next character of the whole text, and the
// letter spacing after every character that is not blank.
int32_t measure_plain_width(std::string_view text, const Font& font, int32_t start, int32_t count);
// How many characters from the first fit into max_width (cursor positions
// of text fields); never more than the text's length.
int32_t count_fitting_chars(float scale, std::string_view text, const FontRef& font_ref,
                            int32_t max_width, bool rich);
// How many visible characters fit into max_width, tags not counted; a
// character ending exactly on the width fits. Never more than the text's
// length.
int32_t count_visible_fitting(float scale, std::string_view text, int32_t max_width,
                              const FontRef& font_ref, bool rich);
// The line height of the reference's font, or in rich mode the tallest of
// it and the fonts named by font tags.
int32_t rich_line_height(float scale, std::string_view text, const FontRef& font_ref, bool rich);
