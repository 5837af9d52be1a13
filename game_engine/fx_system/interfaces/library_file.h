#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlElement;
class Vector4D;

namespace Effect {

// What the effect libraries share about their XML files: reading one from
// the scripts archive or the disk, reading attributes into descriptor
// fields, and writing the text to both of the library's files.
class LibraryFile {
 public:
  // Library files larger than this are refused.
  static constexpr size_t kMaxFileBytes = 16u << 20;

  // The file's text from the scripts archive, else from the disk; false
  // when neither has it or it is larger than kMaxFileBytes.
  static bool read(const char* path, std::string& text);
  // `text` to `path`, then to `local_copy`, each replaced whole; false when
  // either write failed.
  static bool write(const char* path, const char* local_copy, const std::string& text);

  // Attribute readers: an absent or unreadable attribute keeps the field,
  // and so does a number that is not finite.
  static void read_int(const TiXmlElement& e, const char* name, int32_t& field);
  static void read_real(const TiXmlElement& e, const char* name, float& field);
  // Non-zero is true.
  static void read_flag(const TiXmlElement& e, const char* name, bool& field);
  // The colour text ("#RRGGBB" or "#RRGGBBAA", alpha 255 when absent) as
  // four 0..1 floats.
  static void read_color(const TiXmlElement& e, const char* name, Vector4D& field);

  // A float as the libraries write it: a decimal double.
  static std::string real_text(double value);
  // Four 0..1 floats as the colour text with alpha.
  static std::string color_text(const Vector4D& color);
};

}  // namespace Effect
