#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/misc/basic_types/hash_string.h"

class Screen;

// The entity "font_loader":0: learns the FONT resources from the list
// manager, loads them all and hands each arriving font to the FontManager.
// The font of cl_default_font also becomes font ID 0 ("default_font").
// Main thread only.
//
// Messages: "load_font" {"font_name" or "resource_font_id"},
// "resource_list_by_type" {"id_list", "description_list"},
// "resource_loaded" {"resource_ptr"} (refused from the network),
// "resource_load_failed" (ignored).
class FontLoader : public Entity {
 public:
  struct NameHash {
    size_t operator()(const std::string& name) const {
      return hash_string(name.data(), name.size());
    }
  };
  using FontTable = std::unordered_map<std::string, int32_t, NameHash>;

  FontLoader();
  ~FontLoader() override;

  void register_message_handlers() override;
  void creation_notify(Message* init_msg) override;

  // The FontManager's font-request slot: "load_font" for the description.
  void on_font_requested(const FontDescription& description);

  const FontTable& get_font_table() const { return font_table; }
  Screen* get_screen() const { return screen; }

 private:
  void on_load_font(Message* msg);
  void on_resource_list_by_type(Message* msg);
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void request_load(int32_t id, int32_t priority);

  FontTable font_table;
  Screen* screen = nullptr;
};

// family + " " + style, or the family alone for an empty style.
std::string join_with_space(const std::string& family, const std::string& style);

std::unique_ptr<Entity> make_font_loader();
