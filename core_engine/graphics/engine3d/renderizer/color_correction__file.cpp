// ColorCorrection: reading and writing the configuration file.
#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/xml/xml_parser.h"

namespace {

using namespace color_correction;

constexpr const char* kModule = "ColorCorrection";
// Larger files are refused before anything is allocated for them.
constexpr std::streamoff kMaxFileBytes = 16 * 1024 * 1024;

// The order matches the channel arrays in read_bloom() and save(), which index suffix and colour
// with the same counter.
constexpr const char* kChannelSuffix[4] = {"_r", "_g", "_b", "_a"};

using BloomFactor = float BloomSettings::*;
// Pairs an attribute name with the member it stands for, so read_bloom() and save() walk one table
// and a factor added there is both read and written.
struct BloomFactorName {
  const char* name;
  BloomFactor field;
};
constexpr BloomFactorName kBloomFactors[] = {
    {"add_smooth_factor", &BloomSettings::add_smooth_factor},
    {"intensity_factor", &BloomSettings::intensity_factor},
    {"intensity_factor_add_smooth", &BloomSettings::intensity_factor_add_smooth},
    {"luminance_threshold", &BloomSettings::luminance_threshold},
    {"luminance_threshold_nocc", &BloomSettings::luminance_threshold_nocc},
    {"luminance_threshold_range", &BloomSettings::luminance_threshold_range},
    {"power", &BloomSettings::power},
    {"scale_up_factor", &BloomSettings::scale_up_factor},
    {"sky_factor", &BloomSettings::sky_factor},
};

using ParamDecimal = float ColorCorrectionParam::*;
struct ParamDecimalName {
  const char* name;
  ParamDecimal field;
};
constexpr ParamDecimalName kParamDecimals[] = {
    {"opacity", &ColorCorrectionParam::opacity},
    {"contrast", &ColorCorrectionParam::contrast},
    {"brightness", &ColorCorrectionParam::brightness},
    {"gamma", &ColorCorrectionParam::gamma},
    {"hue", &ColorCorrectionParam::hue},
    {"sat", &ColorCorrectionParam::sat},
    {"lum", &ColorCorrectionParam::lum},
};

// The number at the start of an attribute's text, read the same in every
// locale; false when the attribute is absent or does not start with one.
template <typename T>
bool read_number(const TiXmlElement& element, const char* name, T& out) {
  const char* text = element.Attribute(name);
  if (!text) return false;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  if (*text == '+') ++text;
  T value{};
  const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  // A value out of the type's range fails too, and `out` keeps what the caller put in it. Text
  // after the number is ignored: "12abc" gives 12, and "0.9" read as an int gives 0.
  if (error != std::errc() || end == text) return false;
  out = value;
  return true;
}

// Decimals that are no finite number are ignored: they would reach the
// table build and the bloom variables.
bool read_decimal(const TiXmlElement& element, const char* name, float& out) {
  float value = 0.0f;
  if (!read_number(element, name, value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// An integer other than 0 turns the switch on; text such as "true" is no number and leaves it as
// it was.
void read_switch(const TiXmlElement& element, const char* name, bool& out) {
  int value = 0;
  if (read_number(element, name, value)) out = value != 0;
}

// Attributes that are absent or unreadable leave their field alone, so the file is laid over
// whatever the configuration already holds.
void read_param(const TiXmlElement& element, ColorCorrectionParam& param) {
  read_switch(element, "enabled", param.enabled);
  read_switch(element, "colorize", param.colorize);
  for (const ParamDecimalName& d : kParamDecimals) read_decimal(element, d.name, param.*d.field);
}

void read_bloom(const TiXmlElement& element, BloomSettings& bloom) {
  for (const BloomFactorName& f : kBloomFactors) read_decimal(element, f.name, bloom.*f.field);
  for (int i = 0; i < kBloomLayers; ++i) {
    const std::string layer = std::to_string(i);
    RGBA_Color& colour = bloom.layer_colors[i];
    // Start from the current colour, so that a channel the file leaves out is not set to 0.
    float channels[4] = {colour.red * kByteToFraction, colour.green * kByteToFraction,
                         colour.blue * kByteToFraction, colour.alpha * kByteToFraction};
    bool any = false;
    for (int c = 0; c < 4; ++c) {
      const std::string name = "bloom_layer_color_" + layer + kChannelSuffix[c];
      // The read stands left of the ||, so it runs for every channel; the other way round the
      // first success would skip the rest.
      any = read_decimal(element, name.c_str(), channels[c]) || any;
    }
    // With no channel in the file the colour stays untouched and is spared the trip through
    // fractions, where truncation could lower a byte by one.
    if (any) colour.set_float(channels[0], channels[1], channels[2], channels[3]);
    read_decimal(element, ("bloom_layer_intensity_" + layer).c_str(), bloom.layer_intensities[i]);
  }
}

// "%f" in every locale.
std::string decimal_text(double value) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that
  // makes 317 characters, so the buffer holds any value.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  return error == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

// A byte as a fraction of 255 rounded up at the sixth decimal: the reader
// truncates fraction × 255, so the nearest six-digit fraction would give
// the byte below for about half of the values.
std::string byte_fraction_text(uint8_t byte) {
  // For byte 2, 2 / 255 is 0.0078431...; rounded up it is 0.007844, and times 255 gives 2.0002,
  // read back as 2. The nearest text, 0.007843, gives 1.99997 and would come back as 1.
  return decimal_text(std::ceil(byte / 255.0 * 1e6) / 1e6);
}

// Six decimals are kept, so 0.0000004 is written as 0.000000 and loads as 0.
void set_decimal(TiXmlElement& element, const char* name, float value) {
  element.SetAttribute(name, decimal_text(value).c_str());
}

bool read_disk_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // tellg() gives -1 on failure, which must not reach the cast to size_t below.
  if (size < 0 || size > kMaxFileBytes) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  // A short read sets the fail state and counts as unread; an empty file succeeds with empty text.
  return static_cast<bool>(in.read(out.data(), size));
}

}  // namespace

// Asks the material loader first and the disk second, then lays each "configuration" element over
// the slot its id names. The slots must already hold objects, as they are dereferenced and not
// created here.
void ColorCorrection::load() {
  std::string text;
  bool found = false;
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer && renderer->material_loader) {
    if (std::unique_ptr<DynamicBuffer> buffer =
            renderer->material_loader->read_shader_file(kFilePath)) {
      if (buffer->data) text.assign(reinterpret_cast<const char*>(buffer->data), buffer->size);
      // A buffer without data still counts as found, so the disk is not tried and the empty text
      // ends in the warning below.
      found = true;
    }
  }
  if (!found) found = read_disk_file(kFilePath, text);
  TiXmlDocument document;
  if (!found || parse_xml(text, document).refusal != XmlRefusal::NONE || !document.RootElement()) {
    log_message("Cannot open color_correction.xml, loading defaults.\n", kModule, Logger::WARNING,
                __FILE__, __LINE__);
    // Nothing is reset here: the configurations keep what they held before the call.
    return;
  }
  for (const TiXmlElement* element = document.RootElement()->FirstChildElement("configuration");
       element; element = element->NextSiblingElement("configuration")) {
    // An element without a readable id lands in slot 0. Elements with the same id are applied in
    // file order, the later one winning where both give a value.
    int id = 0;
    read_number(*element, "id", id);
    if (id < 0 || id >= kSlotCount) {
      std::printf("invalid color correction configuration id (%d)\n", id);
      std::fflush(stdout);
      continue;
    }
    ColorCorrectionConfiguration& config = *configurations[id];
    if (const char* name = element->Attribute("name")) config.name = name;
    const TiXmlElement* param = element->FirstChildElement("param");
    // Counts the elements visited, skipped ones included, so param elements after the fourth are
    // not looked at.
    for (int position = 0; position < kParamCount && param;
         ++position, param = param->NextSiblingElement("param")) {
      // Without an index attribute the place among the params decides: the second goes to
      // params[1]. An index that is present but unreadable skips the element instead of falling
      // back to its place.
      int index = position;
      if (param->Attribute("index") && !read_number(*param, "index", index)) continue;
      if (index < 0 || index >= kParamCount) continue;
      read_param(*param, config.params[index]);
    }
    if (const TiXmlElement* bloom = element->FirstChildElement("bloom")) {
      read_bloom(*bloom, config.bloom);
    }
  }
}

bool ColorCorrection::save() const {
  // TinyXML takes copies of the nodes inserted below.
  TiXmlElement root("color_correction_configurations");
  // Slot 0 is left out, so the file holds ids 1 to 79.
  for (int32_t id = 1; id < kSlotCount; ++id) {
    const ColorCorrectionConfiguration& config = *configurations[id];
    TiXmlElement element("configuration");
    element.SetAttribute("id", id);
    element.SetAttribute("name", config.name.c_str());
    for (int32_t index = 0; index < kParamCount; ++index) {
      const ColorCorrectionParam& p = config.params[index];
      TiXmlElement param("param");
      param.SetAttribute("index", index);
      param.SetAttribute("enabled", p.enabled ? 1 : 0);
      param.SetAttribute("colorize", p.colorize ? 1 : 0);
      for (const ParamDecimalName& d : kParamDecimals) set_decimal(param, d.name, p.*d.field);
      element.InsertEndChild(param);
    }
    TiXmlElement bloom("bloom");
    for (const BloomFactorName& f : kBloomFactors)
      set_decimal(bloom, f.name, config.bloom.*f.field);
    for (int i = 0; i < kBloomLayers; ++i) {
      char layer[16];
      std::snprintf(layer, sizeof(layer), "%i", i);
      const RGBA_Color& colour = config.bloom.layer_colors[i];
      const uint8_t bytes[4] = {colour.red, colour.green, colour.blue, colour.alpha};
      for (int c = 0; c < 4; ++c) {
        const std::string name = std::string("bloom_layer_color_") + layer + kChannelSuffix[c];
        bloom.SetAttribute(name.c_str(), byte_fraction_text(bytes[c]).c_str());
      }
      set_decimal(bloom, (std::string("bloom_layer_intensity_") + layer).c_str(),
                  config.bloom.layer_intensities[i]);
    }
    element.InsertEndChild(bloom);
    root.InsertEndChild(element);
  }
  TiXmlDocument document;
  document.InsertEndChild(TiXmlDeclaration("1.0", "", ""));
  document.InsertEndChild(root);
  return document.SaveFile(kFilePath);
}
