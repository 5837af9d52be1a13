/*
 * Turns loosely typed script values into the sizes, colours, borders, fonts and modes that widgets
 * use. The readers check a variable's type before fetching it and fall back to a fixed default
 * when it does not fit. Fonts and textures are looked up through static signals shared by all
 * skins. Items stored as pointer variables are also held in owner lists, which keep them alive and
 * let the pointer getters recognise them.
 */
#include "core_engine/gui/widgets/skin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core_engine/gui/widgets/gui_constants.h"

sigc::signal<int32_t(int32_t)> Skin::image_by_resource_number;
sigc::signal<int32_t(int32_t)> Skin::texture_by_resource_number;
sigc::signal<int32_t(const std::string&)> Skin::image_by_resource_name;
sigc::signal<int32_t(const std::string&)> Skin::texture_by_resource_name;
sigc::signal<uint32_t(const FontDescription&)> Skin::font_by_description;

namespace {

using DDS = DynamicDataStruct;

// Skin values come from scripts: what no 32-bit integer can hold becomes 0.
int32_t to_i32(double v) {
  // NaN and infinity must be caught before the cast, which is undefined for values outside the
  // target type. So 2.9 gives 2, while 3e9 gives 0 rather than the nearest limit; get_int clamps
  // instead.
  if (!std::isfinite(v)) return 0;
  if (v < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      v > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return 0;
  }
  return static_cast<int32_t>(v);
}

// Booleans are left out although number() reads them as 1 or 0, so a reader that tests with this
// first does not take true for an id or a mode.
bool is_number(int32_t type) {
  return type == DDS::T_INT || type == DDS::T_SHORT_INT || type == DDS::T_FLOAT ||
         type == DDS::T_DOUBLE;
}

double number(const DDS& item, const std::string& key) {
  switch (item.get_var_type(key)) {
    case DDS::T_INT:
      return item.get_int_var(key);
    case DDS::T_SHORT_INT:
      return item.get_short_int_var(key);
    case DDS::T_FLOAT:
      return item.get_float_var(key);
    case DDS::T_DOUBLE:
      return item.get_double_var(key);
    case DDS::T_BOOL:
      return item.get_bool_var(key) ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

// Widens any of the four numeric array types to double, in order. Anything else, a single number
// included, gives an empty vector, so callers test the size before indexing.
std::vector<double> numbers(const DDS& item, const std::string& key) {
  std::vector<double> out;
  switch (item.get_var_type(key)) {
    case DDS::T_INT_ARRAY:
      for (int32_t v : item.get_int_array_var(key)) out.push_back(v);
      break;
    case DDS::T_SHORT_INT_ARRAY:
      for (int16_t v : item.get_short_int_array_var(key)) out.push_back(v);
      break;
    case DDS::T_FLOAT_ARRAY:
      for (float v : item.get_float_array_var(key)) out.push_back(v);
      break;
    case DDS::T_DOUBLE_ARRAY:
      for (double v : item.get_double_array_var(key)) out.push_back(v);
      break;
    default:
      break;
  }
  return out;
}

bool flag(const DDS& item, const std::string& key) {
  if (item.get_var_type(key) == DDS::T_BOOL) return item.get_bool_var(key);
  // Any nonzero number counts as true; a string or a missing value reads as 0 and so as false.
  return number(item, key) != 0.0;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Skin::Skin(const Skin& other)
    : DynamicDataStruct(other),
      associated(other.associated),
      owned_items(other.owned_items),
      owned_config_items(other.owned_config_items) {}

Skin& Skin::operator=(const Skin& other) {
  if (this == &other) return *this;
  DynamicDataStruct::operator=(other);
  associated = other.associated;
  // This releases the former items. Raw pointers got earlier from this skin stay valid only if
  // another copy still shares the owner.
  owned_items = other.owned_items;
  owned_config_items = other.owned_config_items;
  return *this;
}

Skin::~Skin() {
  // The associated pointer is borrowed and is not deleted here.
  associated = nullptr;
}

Skin Skin::get_item(const Skin& skin, const std::string& name) {
  Skin out;
  // Only the record is copied; the new skin's owner lists stay empty, so get_item_ptr answers null
  // for any pointer variable inside it.
  if (skin.get_var_type(name) == T_DDS) out.copy_from(&skin.get_dynamic_data_struct_var(name));
  return out;
}

Skin* Skin::add_item(Skin& skin, const std::string& name, const DynamicDataStruct& record) {
  auto item = std::make_shared<Skin>();
  if (!record.empty()) item->copy_from(&record);
  // Adding under a name already in use leaves the old item in the list, so pointers handed out for
  // it stay valid as long as an owner remains.
  skin.owned_items.push_back(item);
  skin.set_pointer_var(name, item.get());
  return item.get();
}

Skin* Skin::get_item_ptr(const Skin& skin, const std::string& name) {
  // The type is tested first, then the address is compared with the owners. The void pointer is
  // never cast, so one that belongs to a ConfigItem answers null here.
  if (skin.get_var_type(name) != T_POINTER) return nullptr;
  void* p = skin.get_pointer_var(name);
  // Only pointers this skin stored itself are handed out.
  for (const auto& owned : skin.owned_items) {
    if (owned.get() == p) return owned.get();
  }
  return nullptr;
}

ConfigItem* Skin::add_config_item(Skin& skin, const std::string& name, const ConfigItem* item) {
  auto copy = item != nullptr ? std::make_shared<ConfigItem>(*item)
                              : std::make_shared<ConfigItem>(ConfigItem::STYLEBOX);
  skin.owned_config_items.push_back(copy);
  skin.set_pointer_var(name, copy.get());
  return copy.get();
}

ConfigItem* Skin::get_config_item_ptr(const Skin& skin, const std::string& name) {
  if (skin.get_var_type(name) != T_POINTER) return nullptr;
  void* p = skin.get_pointer_var(name);
  for (const auto& owned : skin.owned_config_items) {
    if (owned.get() == p) return owned.get();
  }
  return nullptr;
}

Area Skin::get_size(const DynamicDataStruct& item, const std::string& key) {
  const std::vector<double> v = numbers(item, key);
  // Fewer than two numbers give an empty area; extra ones are ignored.
  if (v.size() < 2) return Area(0, 0, 0, 0);
  return Area(0, 0, to_i32(v[0]), to_i32(v[1]));
}

RGBA_Color Skin::get_color(const DynamicDataStruct& item, const std::string& key) {
  if (item.get_var_type(key) == T_STRING) return RGBA_Color(item.get_str_var(key), 255);
  const std::vector<double> v = numbers(item, key);
  // Fewer than three numbers give opaque black. With exactly three, such as {255, 128, 0}, alpha
  // becomes 255.
  if (v.size() < 3) return RGBA_Color(0, 0, 0, 255);
  return RGBA_Color(to_i32(v[0]), to_i32(v[1]), to_i32(v[2]), v.size() > 3 ? to_i32(v[3]) : 255);
}

Border Skin::get_border(const DynamicDataStruct& item, const std::string& key) {
  const std::vector<double> v = numbers(item, key);
  if (v.size() < 4) return Border();
  // Layout adds and subtracts them from sizes: held at the border limit.
  return Border(clamp_widget_border(to_i32(v[0])), clamp_widget_border(to_i32(v[1])),
                clamp_widget_border(to_i32(v[2])), clamp_widget_border(to_i32(v[3])));
}

// Accepts a number as a ready font id, a string as a font name, or a record. In a record "name"
// wins over "family", and "family" counts only together with "style". Style keys that are absent
// leave the FontStyle defaults alone, and a value of another type leaves the whole FontRef at its
// default.
FontRef Skin::get_font(const DynamicDataStruct& item, const std::string& key) {
  FontRef font;
  const int32_t type = item.get_var_type(key);
  if (is_number(type)) {
    font.id = static_cast<uint32_t>(to_i32(number(item, key)));
  } else if (type == T_STRING) {
    font.id = font_by_description.emit(FontDescription(item.get_str_var(key), ""));
  } else if (type == T_DDS) {
    const DDS& r = item.get_dynamic_data_struct_var(key);
    if (r.get_var_type("name") == T_STRING) {
      font.id = font_by_description.emit(FontDescription(r.get_str_var("name"), ""));
    } else if (r.get_var_type("family") == T_STRING && r.get_var_type("style") == T_STRING) {
      font.id = font_by_description.emit(
          FontDescription(r.get_str_var("family"), r.get_str_var("style")));
    }
    FontStyle& s = font.style;
    if (r.is_var("size")) s.size = to_i32(number(r, "size"));
    if (r.is_var("outline")) s.outline = flag(r, "outline") ? 1 : 0;
    if (r.is_var("bold")) s.bold = flag(r, "bold") ? 1 : 0;
    if (r.is_var("antialias")) s.antialias = flag(r, "antialias") ? 1 : 0;
    if (r.is_var("autohint")) s.autohint = flag(r, "autohint") ? 1 : 0;
    if (r.is_var("border")) {
      const double border = number(r, "border");
      // Clamped as a double before narrowing, so the float stays within the widget limits; NaN or
      // infinity gives a width of 1.
      s.outline_width = std::isfinite(border) ? static_cast<float>(std::clamp<double>(
                                                    border, -MAX_WIDGET_EXTENT, MAX_WIDGET_EXTENT))
                                              : 1.0f;
    }
    if (r.is_var("spacing")) s.spacing = clamp_widget_extent(to_i32(number(r, "spacing")));
    if (r.is_var("shadow")) s.shadow = flag(r, "shadow") ? 1 : 0;
    const std::vector<double> offset = numbers(r, "shadow_offset");
    if (offset.size() >= 2) {
      s.shadow_x = to_i32(offset[0]);
      s.shadow_y = to_i32(offset[1]);
    }
  }
  return font;
}

RGBA_Color Skin::get_shadow_color(const DynamicDataStruct& item, const std::string& key) {
  // The key names the font record, and the colour is read from "shadow" inside it: a string is
  // parsed, true gives black, and anything else gives full transparency.
  if (item.get_var_type(key) != T_DDS) return RGBA_Color(0, 0, 0, 0);
  const DDS& r = item.get_dynamic_data_struct_var(key);
  switch (r.get_var_type("shadow")) {
    case T_STRING:
      return RGBA_Color(r.get_str_var("shadow"), 255);
    case T_BOOL:
      return r.get_bool_var("shadow") ? RGBA_Color("#000000FF") : RGBA_Color("#00000000");
    default:
      return RGBA_Color(0, 0, 0, 0);
  }
}

int32_t Skin::get_texture_id(const DynamicDataStruct& item, const std::string& key) {
  const int32_t type = item.get_var_type(key);
  if (type == T_STRING) return image_by_resource_name.emit(item.get_str_var(key));
  if (is_number(type)) return image_by_resource_number.emit(to_i32(number(item, key)));
  return 0;
}

// Numbers pass through without a range check. Strings are compared in lower case, so "Tile" gives
// 2; an unknown word or another type gives 1.
int32_t Skin::get_texture_mode(const DynamicDataStruct& item, const std::string& key) {
  const int32_t type = item.get_var_type(key);
  if (is_number(type)) return to_i32(number(item, key));
  if (type != T_STRING) return 1;
  const std::string mode = lower(item.get_str_var(key));
  if (mode == "normal") return 0;
  if (mode == "tile") return 2;
  return 1;
}

int32_t Skin::get_int(const DynamicDataStruct& item, const std::string& key) {
  double v = 0.0;
  switch (item.get_var_type(key)) {
    case DDS::T_INT:
      return item.get_int_var(key);
    case DDS::T_SHORT_INT:
      return item.get_short_int_var(key);
    case DDS::T_FLOAT:
      v = item.get_float_var(key);
      break;
    case DDS::T_DOUBLE:
      v = item.get_double_var(key);
      break;
    default:
      return 0;
  }
  // NaN has to go before the clamp, which would pass it on to the cast. Infinity and large values
  // stop at the limits: 3e9 becomes 2147483647. Booleans give 0 here, unlike in number().
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}

// Works like get_texture_mode: numbers go through unchecked, words are matched in lower case, and
// the rest falls back to 1.
int32_t Skin::get_blend_mode(const DynamicDataStruct& item, const std::string& key) {
  const int32_t type = item.get_var_type(key);
  if (is_number(type)) return to_i32(number(item, key));
  if (type != T_STRING) return 1;
  const std::string mode = lower(item.get_str_var(key));
  if (mode == "decal") return 2;
  if (mode == "blend") return 3;
  if (mode == "additive") return 4;
  return 1;
}
