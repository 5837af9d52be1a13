/*
 * Moves effect library XML between storage, text and typed fields. Loading takes text from the
 * scripts archive or the disk, parses it into a document and copies attributes over fields that
 * already hold their defaults. Saving goes the other way: fields become attributes, the document
 * is printed, and the same text replaces two files. No state is kept between calls.
 */
#include "game_engine/fx_system/common/library_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include <tinyxml.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/filereaders/file_replacer.h"
#include "core_engine/misc/xml/xml_parser.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace Effect {

bool LibraryFile::read(const std::string& path, std::string& text) {
  if (std::unique_ptr<DynamicBuffer> data = ScriptManager::get_script_data(path)) {
    text.assign(reinterpret_cast<const char*>(data->data), data->size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // An archive text above the limit fails here; the disk is tried only when the archive gives no
    // data at all.
    return text.size() <= kMaxFileBytes;
  }
  // Opening at the end lets tellg give the size, so an oversized file is refused before any of it
  // is read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) return false;
  in.seekg(0);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

bool LibraryFile::parse(std::string_view text, TiXmlDocument& document) {
  return parse_xml(text, document).refusal == XmlRefusal::NONE;
}

std::string LibraryFile::print(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

bool LibraryFile::write_both(const std::string& path, const std::string& local_copy,
                             std::string_view text) {
  const FileReplacer writer("");
  // Each result is stored before they are combined; with the calls inside the && a failed first
  // write would skip the local copy.
  const bool first = writer.replace(path, text);
  const bool second = writer.replace(local_copy, text);
  return first && second;
}

void LibraryFile::read_int(const TiXmlElement& e, const char* name, int32_t& field) {
  int value = 0;
  if (e.QueryIntAttribute(name, &value) == TIXML_SUCCESS) field = value;
}

void LibraryFile::read_real(const TiXmlElement& e, const char* name, float& field) {
  double value = 0.0;
  if (e.QueryDoubleAttribute(name, &value) != TIXML_SUCCESS) return;
  // The narrowing comes before the check because a value can be finite as a double and not as a
  // float: 1e39 is dropped here.
  const auto narrowed = static_cast<float>(value);
  if (std::isfinite(narrowed)) field = narrowed;
}

void LibraryFile::read_flag(const TiXmlElement& e, const char* name, bool& field) {
  int value = 0;
  if (e.QueryIntAttribute(name, &value) == TIXML_SUCCESS) field = value != 0;
}

void LibraryFile::read_color(const TiXmlElement& e, const char* name, Vector4D& field) {
  const char* text = e.Attribute(name);
  if (!text) return;
  RGBA_Color color;
  // The current value goes in first, so a channel that the text leaves alone comes back from the
  // field, though rounded to an 8-bit step.
  color.set_float(field.x, field.y, field.z, field.w);
  color.set(text, 255);
  field = Vector4D(color.red / kChannelDivisor, color.green / kChannelDivisor,
                   color.blue / kChannelDivisor, color.alpha / kChannelDivisor);
}

std::string LibraryFile::real_text(double value) {
  // The longest double in this format takes 317 characters (sign, 309 digits, point, six
  // decimals), so the text is not cut.
  char text[512];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

void LibraryFile::write_real(TiXmlElement& e, const char* name, double value) {
  e.SetAttribute(name, real_text(value));
}

void LibraryFile::write_flag(TiXmlElement& e, const char* name, bool value) {
  e.SetAttribute(name, value ? 1 : 0);
}

void LibraryFile::write_color(TiXmlElement& e, const char* name, const Vector4D& c) {
  RGBA_Color color;
  color.set_float(c.x, c.y, c.z, c.w);
  e.SetAttribute(name, color.get_hexcode(true));
}

}  // namespace Effect
