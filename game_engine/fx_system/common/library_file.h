#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core_engine/math/vector4d.h"

class TiXmlDocument;
class TiXmlElement;

namespace Effect {

// What the effect libraries (beams, lights, trails) share about their XML
// files: reading the text from the scripts archive before the disk, bounded
// in size; writing it whole to the scripts path and to the working folder's
// copy; and the attribute readers and writers of the library format. An
// attribute that is absent or does not parse leaves the field as it was.
class LibraryFile {
 public:
  // Library files larger than this are refused.
  static constexpr size_t kMaxFileBytes = 16u << 20;
  // 8-bit colour channels back to 0..1.
  static constexpr float kChannelDivisor = 255.0f;

  // The file's text from the scripts archive, else from the disk; false
  // when neither has it or it is larger than kMaxFileBytes.
  static bool read(const std::string& path, std::string& text);
  // Parses a library text; false when it is not well-formed.
  static bool parse(std::string_view text, TiXmlDocument& document);
  // The document as the libraries write it (no declaration).
  static std::string print(const TiXmlDocument& document);
  // The text to `path` and then to `local_copy`, each replaced whole;
  // false when either write failed (both are tried).
  static bool write_both(const std::string& path, const std::string& local_copy,
                         std::string_view text);

  static void read_int(const TiXmlElement& e, const char* name, int32_t& field);
  // Non-finite values are refused.
  static void read_real(const TiXmlElement& e, const char* name, float& field);
  // An integer, non-zero for true.
  static void read_flag(const TiXmlElement& e, const char* name, bool& field);
  // The RGBA_Color text (alpha 255 when it gives none) as four 0..1 floats.
  static void read_color(const TiXmlElement& e, const char* name, Vector4D& field);

  // "%f".
  static std::string real_text(double value);
  static void write_real(TiXmlElement& e, const char* name, double value);
  static void write_flag(TiXmlElement& e, const char* name, bool value);
  // The colour's hexadecimal text, its fourth component included.
  static void write_color(TiXmlElement& e, const char* name, const Vector4D& color);
};

}  // namespace Effect
