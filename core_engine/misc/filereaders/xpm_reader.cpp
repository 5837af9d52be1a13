/*
 * Turns the text lines of an XPM image into pixels. decode_into checks the header and counts the
 * pixel characters, builds a table of colours by code, then looks up the pixel codes and writes
 * the chosen format. Run without an output buffer it serves as a check, which is how load tests an
 * image and how decode learns the size before allocating. The reader keeps the caller's line
 * pointers, so lines must be loaded before anything is decoded. A failed decode_into leaves the
 * size at 0 by 0.
 */
#include "core_engine/misc/filereaders/xpm_reader.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/logging/logger.h"

namespace {
const char* const MODULE = "XPM Reader";
const char* const SOURCE = "core_engine/misc/filereaders/xpm_reader";

constexpr size_t MAX_WORD = 255;
constexpr size_t MAX_VALUE = 255;
// A pixel line is read no further than this. The count made before allocating and the decoding
// loop share the limit, so they agree on how many codes a line holds.
constexpr size_t MAX_PIXEL_LINE = 65536;
// Printable range that one- and two-character codes are looked up in.
constexpr int FIRST_CODE_CHAR = 32;
constexpr int CODE_CHARS = 96;

// Colour of pixels whose colour line gave no usable value.
constexpr uint8_t UNSET_RGB[3] = {0, 0, 0};

#define XPM_LOG(level, text) log_message(text, MODULE, Logger::level, SOURCE, __LINE__)
#define XPM_LOG_AT(level, text, line) log_message(text, MODULE, Logger::level, SOURCE, line)

struct Color {
  // Codes have at most 5 characters, so the sixth byte stays zero and the array can be read as a C
  // string.
  char code[6] = {};
  bool transparent = false;
  // A red of -1 means that no colour value has been read yet.
  int16_t r = -1, g = 0, b = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The header's four numbers as "%i %i %i %i" reads them; missing ones stay 0.
// Out-of-range numbers saturate, so the range checks refuse them.
void read_header(const char* line, long values[4]) {
  const char* p = line;
  for (int i = 0; i < 4; ++i) {
    values[i] = 0;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end;
    errno = 0;
    // Base 0 accepts hexadecimal and octal as %i does: 0x10 reads as 16 and 010 as 8.
    long v = std::strtol(p, &end, 0);
    if (end == p) {
      for (int j = i + 1; j < 4; ++j) values[j] = 0;
      return;
    }
    values[i] = v;
    p = end;
  }
}

// Slot of a one- or two-character code in the lookup table; -1 for a
// character outside 32 to 127.
int short_code_slot(const char* code, int chars_per_pixel) {
  // The last character weighs most: for "ab", b gives 66 and a gives 65, so the slot is 66 * 96 +
  // 65 = 6401. A code cut short by the end of its line holds a zero byte, which gives -1.
  int slot = 0;
  for (int i = chars_per_pixel - 1; i >= 0; --i) {
    int c = static_cast<unsigned char>(code[i]) - FIRST_CODE_CHAR;
    if (c < 0 || c >= CODE_CHARS) return -1;
    slot = slot * CODE_CHARS + c;
  }
  return slot;
}

bool is_key(const std::string& word) {
  return word == "c" || word == "m" || word == "s" || word == "g4" || word == "g";
}

// The caller makes sure that the value starts with # and has at least 7 characters. #FF8000 gives
// 255, 128, 0; a bad digit is logged and counts as 0, so the colour is still set.
void parse_hex_color(const std::string& value, Color& color, const XPMReader::LogLines& at) {
  int digits[6];
  for (int i = 0; i < 6; ++i) {
    digits[i] = hex_digit(value[1 + i]);
    if (digits[i] < 0) {
      XPM_LOG_AT(WARNING, "(unknown color)!\n", at.unknown_color);
      digits[i] = 0;
    }
  }
  color.r = static_cast<int16_t>(digits[0] * 16 + digits[1]);
  color.g = static_cast<int16_t>(digits[2] * 16 + digits[3]);
  color.b = static_cast<int16_t>(digits[4] * 16 + digits[5]);
}

// One colour line: the code, then key words ("c", "m", "s", "g4", "g") each
// followed by a value. The first value parsed on a line that names "c" fixes
// the colour; values of other keys only fill a colour still unset.
Color parse_color_line(const char* line, int chars_per_pixel, const XPMReader::LogLines& at) {
  Color color;
  size_t length = std::strlen(line);
  for (int i = 0; i < chars_per_pixel && line[i]; ++i) color.code[i] = line[i];
  // A line with nothing after its code still yields an entry, with the colour unset.
  if (length <= static_cast<size_t>(chars_per_pixel)) return color;

  std::vector<std::string> words;
  const char* p = line + chars_per_pixel;
  while (*p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t n = static_cast<size_t>(p - start);
    words.emplace_back(start, n < MAX_WORD ? n : MAX_WORD);
  }

  bool c_mark = false, fixed = false, has_value = false;
  std::string key, value;
  // Applies the value gathered so far. "none" in upper or lower case marks the colour transparent,
  // and nothing later on the line clears that mark.
  auto resolve = [&] {
    if (strcasecmp(value.c_str(), "none") == 0) {
      color.transparent = true;
    } else if ((color.r == -1 || key == "c") && !fixed) {
      if (value[0] == '#' && value.size() >= 7) parse_hex_color(value, color, at);
      if (c_mark) fixed = true;
    }
  };
  // Words after a key are joined by spaces until the next key or the end of the line, so "c light
  // blue" gives the value "light blue".
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "c") c_mark = true;
    // The last word always belongs to the value, even when it is a key.
    if (is_key(word) && i + 1 < words.size()) {
      if (has_value) resolve();
      key = word;
      value.clear();
      has_value = false;
    } else if (!has_value) {
      value = word;
      has_value = true;
    } else if (value.size() + 1 + word.size() <= MAX_VALUE) {
      value += ' ';
      value += word;
    }
  }
  if (has_value) resolve();
  return color;
}
}  // namespace

XPMReader::XPMReader() = default;

// The result of load is not kept; a width of 0 afterwards tells that the lines were refused.
XPMReader::XPMReader(const char* const* lines, size_t line_count) {
  load(lines, line_count);
}

XPMReader::~XPMReader() = default;

bool XPMReader::load(const char* const* new_lines, size_t new_count) {
  // The lines stay stored even when the check fails.
  lines = new_lines;
  line_count = new_lines ? new_count : 0;
  return decode_into(nullptr, 0, kCheckLines);
}

// With a null buffer this only repeats the check and sets the size.
bool XPMReader::load(uint8_t* buffer, int format) {
  if (!lines || format < 0 || format > 2) return false;
  return decode_into(buffer, format, kDecodeLines);
}

bool XPMReader::decode(int format) {
  // Pointers from an earlier get_data end here, and get_data gives null if a step below fails.
  data.reset();
  if (!lines || format < 0 || format > 2) return false;
  // The size is only known after the header check; the first pass gives it.
  if (!decode_into(nullptr, format, kDecodeLines)) return false;
  data = std::make_unique<uint8_t[]>(get_data_size(format));
  if (!decode_into(data.get(), format, kDecodeLines)) {
    data.reset();
    return false;
  }
  return true;
}

// Frees the decoded pixels only: the lines and the size stay, so decode can run again.
void XPMReader::clear() {
  data.reset();
}

// A 10 by 4 image takes 160 bytes in format 0, 80 in format 1 and 40 otherwise.
size_t XPMReader::get_data_size(int format) const {
  size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  return format == 0 ? pixels * 4 : format == 1 ? pixels * 2 : pixels;
}

bool XPMReader::decode_into(uint8_t* buffer, int format, const LogLines& at) {
  // The size is set again only after the last pixel is decoded, so a failure on the way leaves 0.
  width = height = 0;
  if (line_count < 1 || !lines[0]) {
    XPM_LOG(ERROR_SEVERE, "XPM data ends before its last line\n");
    return false;
  }
  long header[4];
  read_header(lines[0], header);
  const long w = header[0], h = header[1], colors = header[2], cpp = header[3];
  if (colors >= 32767) {
    XPM_LOG_AT(ERROR_SEVERE, "XPM data wth colors > 32766 not supported\n", at.colors);
    return false;
  }
  if (cpp >= 6) {
    XPM_LOG_AT(ERROR_SEVERE, "XPM data with characters per pixel > 5 not supported\n",
               at.chars_per_pixel);
    return false;
  }
  if (w >= 32768) {
    XPM_LOG_AT(ERROR_SEVERE, "Image width > 32767 pixels for data\n", at.width);
    return false;
  }
  if (h >= 32768) {
    XPM_LOG_AT(ERROR_SEVERE, "Image height > 32767 pixels for data\n", at.height);
    return false;
  }
  if (w < 1 || h < 1 || colors < 1 || cpp < 1) {
    XPM_LOG(ERROR_SEVERE,
            "XPM header needs a width, height, color count and characters per "
            "pixel of at least 1\n");
    return false;
  }
  // Both sides are at most 32767 here, so the product fits even a 32-bit long. 4096 by 4096
  // passes, 4097 by 4096 does not.
  if (w * h > MAX_PIXELS) {
    XPM_LOG(ERROR_SEVERE, "XPM image with more than 16777216 pixels not supported\n");
    return false;
  }
  const size_t pixel_count = static_cast<size_t>(w * h);
  const size_t first_pixel_line = 1 + static_cast<size_t>(colors);
  const int per_pixel = static_cast<int>(cpp);

  // Refuse before allocating when the lines cannot hold every pixel.
  size_t available = 0;
  if (line_count >= first_pixel_line) {
    for (size_t i = first_pixel_line; i < line_count && available < pixel_count; ++i) {
      if (!lines[i]) break;
      // Leftover characters make no pixel: a line of 7 at 2 per pixel counts as 3.
      available += strnlen(lines[i], MAX_PIXEL_LINE) / static_cast<size_t>(per_pixel);
    }
  }
  if (line_count < first_pixel_line || available < pixel_count) {
    XPM_LOG(ERROR_SEVERE, "XPM data ends before its last line\n");
    return false;
  }

  std::vector<Color> table;
  table.reserve(static_cast<size_t>(colors));
  for (size_t i = 1; i < first_pixel_line; ++i) {
    if (!lines[i]) {
      XPM_LOG(ERROR_SEVERE, "XPM data ends before its last line\n");
      return false;
    }
    table.push_back(parse_color_line(lines[i], per_pixel, at));
  }

  // One- and two-character codes index a table; longer ones a map where the
  // first colour of a code wins.
  std::vector<int32_t> short_codes;
  std::unordered_map<std::string, int32_t> long_codes;
  if (per_pixel <= 2) {
    short_codes.assign(per_pixel == 1 ? CODE_CHARS : CODE_CHARS * CODE_CHARS, -1);
    for (size_t j = 0; j < table.size(); ++j) {
      int slot = short_code_slot(table[j].code, per_pixel);
      // A repeated short code takes its last colour line, since the slot is overwritten.
      if (slot >= 0) short_codes[static_cast<size_t>(slot)] = static_cast<int32_t>(j);
    }
  } else {
    for (size_t j = 0; j < table.size(); ++j) {
      long_codes.emplace(table[j].code, static_cast<int32_t>(j));
    }
  }

  // Pixels are gathered here first, so the caller's buffer is written only once the whole image
  // has proved good.
  std::vector<uint8_t> rgb(pixel_count * 3);
  size_t filled = 0;
  size_t next_line = first_pixel_line;
  while (filled < pixel_count) {
    // Skipped longer codes can still leave the image short although the earlier count passed.
    if (next_line >= line_count || !lines[next_line]) {
      XPM_LOG(ERROR_SEVERE, "XPM data ends before its last line\n");
      return false;
    }
    const char* line = lines[next_line++];
    const size_t length = strnlen(line, MAX_PIXEL_LINE);
    // Pixels run on from line to line until the image is full, so a text line need not match a
    // row.
    for (size_t pos = 0; filled < pixel_count && pos < length;
         pos += static_cast<size_t>(per_pixel)) {
      int32_t index = -1;
      // A code cut off by the end of the line keeps index -1: 3 characters at 2 per pixel end in
      // the error below, at 4 per pixel they are skipped.
      if (pos + static_cast<size_t>(per_pixel) <= length) {
        if (per_pixel <= 2) {
          int slot = short_code_slot(line + pos, per_pixel);
          if (slot >= 0) index = short_codes[static_cast<size_t>(slot)];
        } else {
          auto it = long_codes.find(std::string(line + pos, static_cast<size_t>(per_pixel)));
          if (it != long_codes.end()) index = it->second;
        }
      }
      if (index < 0) {
        // Longer codes that name no colour are skipped; short ones cannot be.
        if (per_pixel > 2) continue;
        XPM_LOG(ERROR_SEVERE, "XPM pixel code without a color\n");
        return false;
      }
      const Color& color = table[static_cast<size_t>(index)];
      uint8_t* out = &rgb[filled * 3];
      if (color.transparent) {
        // Magenta stands for transparent in this buffer and the output loop tests for it, so a
        // colour given as #FF00FF comes out transparent as well.
        out[0] = 255, out[1] = 0, out[2] = 255;
      } else if (color.r < 0) {
        std::memcpy(out, UNSET_RGB, 3);
      } else {
        out[0] = static_cast<uint8_t>(color.r);
        out[1] = static_cast<uint8_t>(color.g);
        out[2] = static_cast<uint8_t>(color.b);
      }
      ++filled;
    }
  }

  width = static_cast<int>(w);
  height = static_cast<int>(h);
  if (!buffer) return true;

  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    const bool transparent = r == 255 && g == 0 && b == 255;
    switch (format) {
      case 0: {
        uint8_t* out = buffer + i * 4;
        if (transparent) {
          std::memset(out, 0, 4);
        } else {
          out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
        }
        break;
      }
      case 1: {
        // Five bits each for red, green and blue, then a lowest bit of 1 for opaque: 255, 128, 0
        // gives 31 << 11 | 16 << 6 | 0 | 1 = 64513.
        uint16_t word =
            transparent ? 0
                        : static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1);
        // Copied bytewise because the buffer need not be aligned for 16-bit words.
        std::memcpy(buffer + i * 2, &word, 2);
        break;
      }
      default:
        // Grey has no transparent value: the magenta marker averages to (255 + 0 + 255) / 3 = 170.
        buffer[i] = static_cast<uint8_t>((r + g + b) / 3);
        break;
    }
  }
  return true;
}
