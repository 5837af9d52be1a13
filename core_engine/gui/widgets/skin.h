#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The GUI's look: one nested record per skin class, read by the widgets
// with the readers below. Main thread only.
class Skin : public DynamicDataStruct {
 public:
  Skin() = default;
  Skin(const Skin& other);
  Skin& operator=(const Skin& other);
  ~Skin();

  void set_associated(void* p) { associated = p; }
  void* get_associated() const { return associated; }

  // A copy of the record under `name`, or an empty skin.
  static Skin get_item(const Skin& skin, const std::string& name);
  // Stores a copy of `record` under `name` and answers it; the skin's
  // copies keep it alive.
  static Skin* add_item(Skin& skin, const std::string& name, const DynamicDataStruct& record);
  static Skin* get_item_ptr(const Skin& skin, const std::string& name);
  // A new STYLEBOX item when `item` is null.
  static ConfigItem* add_config_item(Skin& skin, const std::string& name,
                                     const ConfigItem* item = nullptr);
  static ConfigItem* get_config_item_ptr(const Skin& skin, const std::string& name);

  static Area get_size(const DynamicDataStruct& item, const std::string& key);
  static RGBA_Color get_color(const DynamicDataStruct& item, const std::string& key);
  static Border get_border(const DynamicDataStruct& item, const std::string& key);
  static FontRef get_font(const DynamicDataStruct& item, const std::string& key);
  static RGBA_Color get_shadow_color(const DynamicDataStruct& item, const std::string& key);
  static int32_t get_texture_id(const DynamicDataStruct& item, const std::string& key);
  static int32_t get_texture_mode(const DynamicDataStruct& item, const std::string& key);
  static int32_t get_blend_mode(const DynamicDataStruct& item, const std::string& key);
  // A number, truncated and held in 32 bits; 0 for what is not a number.
  static int32_t get_int(const DynamicDataStruct& item, const std::string& key);

  // Resolvers; each answers its last handler's result, 0 without one.
  static sigc::signal<int32_t(int32_t)> image_by_resource_number;
  static sigc::signal<int32_t(int32_t)> texture_by_resource_number;
  static sigc::signal<int32_t(const std::string&)> image_by_resource_name;
  static sigc::signal<int32_t(const std::string&)> texture_by_resource_name;
  static sigc::signal<uint32_t(const FontDescription&)> font_by_description;

 private:
  void* associated = nullptr;
  // Owners of the items stored as pointer variables, shared by copies.
  std::vector<std::shared_ptr<Skin>> owned_items;
  std::vector<std::shared_ptr<ConfigItem>> owned_config_items;
};
