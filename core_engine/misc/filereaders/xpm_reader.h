#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Decodes an XPM image given as its text lines (as a program embeds them)
// into RGBA (format 0), 16-bit 5-5-5-1 words (format 1) or grey bytes
// (format 2). The lines are not copied and must outlive the reader. The
// lines are outside input: the header is checked before anything is
// allocated and a malformed image is refused with a log line.
class XPMReader {
 public:
  // Largest width × height accepted.
  static constexpr int64_t MAX_PIXELS = 4096 * 4096;

  // The line numbers the header and colour messages are logged with: each
  // load form has its own.
  struct LogLines {
    int colors, chars_per_pixel, width, height, unknown_color;
  };
  static constexpr LogLines kCheckLines{116, 121, 126, 131, 268};
  static constexpr LogLines kDecodeLines{546, 551, 556, 561, 698};

  XPMReader();
  XPMReader(const char* const* lines, size_t line_count);
  ~XPMReader();
  XPMReader(const XPMReader&) = delete;
  XPMReader& operator=(const XPMReader&) = delete;

  // Stores the lines and checks the whole image; keeps only its size. On
  // failure width and height are 0.
  bool load(const char* const* lines, size_t line_count);
  // Decodes the stored lines into `buffer`, which holds get_data_size(format)
  // bytes. The buffer is untouched on failure and for unknown formats.
  bool load(uint8_t* buffer, int format);
  // Decodes into an owned buffer (get_data).
  bool decode(int format);
  void clear();

  int get_width() const { return width; }
  int get_height() const { return height; }
  const uint8_t* get_data() const { return data.get(); }
  size_t get_data_size(int format) const;

 private:
  bool decode_into(uint8_t* buffer, int format, const LogLines& at);

  int width = 0;
  int height = 0;
  std::unique_ptr<uint8_t[]> data;
  const char* const* lines = nullptr;
  size_t line_count = 0;
};
