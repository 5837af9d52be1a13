/*
 * Fetches the game's fonts through messages and registers them with the FontManager as they
 * arrive. creation_notify asks for the font list and, without waiting for it, for the default
 * font; the list then fills font_table and triggers one request for all its IDs. Later requests by
 * name come from the FontManager's signal or a message and meet in on_load_font, which can resolve
 * a name only once the list has arrived.
 */
#include "game_engine/common_entities/font_loader.h"

#include <vector>

#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/resource_types/resource_font.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"

namespace {

constexpr int32_t kListFontPriority = 100;
constexpr int32_t kDefaultFontPriority = 10;
// What cl_default_font holds when it is not registered.
constexpr int32_t kDefaultFontId = 32210;

// A variable of another type counts as missing, so the handlers skip it and do not read it as the
// wrong type.
bool has_var_of(const Message& msg, const char* key, int32_t type) {
  const DynamicDataStruct::Var* var = msg.lookup(key);
  return var && var->type() == type;
}

// Read anew at each call, so a changed cl_default_font counts from the next font that arrives.
int32_t default_font_id() {
  GlobalVars* vars = GlobalVars::get_instance();
  if (vars && vars->is_var("cl_default_font")) return vars->get_int_var("cl_default_font");
  return kDefaultFontId;
}

}  // namespace

// The result serves as a key into font_table and must equal the listed name exactly; a space left
// after an empty style would miss it.
std::string join_with_space(const std::string& family, const std::string& style) {
  return style.empty() ? family : family + " " + style;
}

std::unique_ptr<Entity> make_font_loader() {
  return std::make_unique<FontLoader>();
}

FontLoader::FontLoader() {
  font_table.max_load_factor(1.0f);
}

FontLoader::~FontLoader() = default;

void FontLoader::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("load_font", &FontLoader::on_load_font);
  add_message_handler("resource_list_by_type", &FontLoader::on_resource_list_by_type);
  add_message_handler("resource_loaded", &FontLoader::on_resource_loaded);
  add_message_handler("resource_load_failed", &FontLoader::on_resource_load_failed);
}

void FontLoader::creation_notify(Message* init_msg) {
  Entity::creation_notify(init_msg);
  // The screen is optional: without it fonts are still registered, only no redraw is queued.
  if (init_msg && has_var_of(*init_msg, "screen_ptr", DynamicDataStruct::T_POINTER)) {
    screen = static_cast<Screen*>(init_msg->get_pointer_var("screen_ptr"));
  }
  auto* list_request = new Message;
  list_request->set_str_var("type", "font");
  send_message("get_list_by_type", "list_manager", 0, list_request);
  request_load(default_font_id(), kDefaultFontPriority);
  if (FontManager* fonts = FontManager::get_singleton_instance()) {
    fonts->font_requested.connect(sigc::mem_fun(*this, &FontLoader::on_font_requested));
  }
}

void FontLoader::on_font_requested(const FontDescription& description) {
  // The message lives on the stack and goes straight to the handler, not through send_message, so
  // on_load_font must not keep its pointer.
  Message msg;
  msg.set_type("load_font");
  msg.set_str_var("font_name", join_with_space(description.family, description.style).c_str());
  on_load_font(&msg);
}

void FontLoader::request_load(int32_t id, int32_t priority) {
  auto* request = new Message;
  request->set_int_var("id", id);
  request->set_int_var("priority", priority);
  send_message("request_resource_load", "resource_manager", 0, request);
}

void FontLoader::on_load_font(Message* msg) {
  if (has_var_of(*msg, "font_name", DynamicDataStruct::T_STRING)) {
    // The name goes first. An unknown one falls through to "resource_font_id", and with neither
    // usable the request is dropped without an answer.
    auto found = font_table.find(msg->get_str_var("font_name"));
    if (found != font_table.end()) {
      request_load(found->second, kListFontPriority);
      return;
    }
  }
  if (has_var_of(*msg, "resource_font_id", DynamicDataStruct::T_INT)) {
    request_load(msg->get_int_var("resource_font_id"), kListFontPriority);
  }
}

void FontLoader::on_resource_list_by_type(Message* msg) {
  if (!has_var_of(*msg, "id_list", DynamicDataStruct::T_INT_ARRAY)) return;
  const std::vector<int32_t>& ids = msg->get_int_array_var("id_list");
  if (has_var_of(*msg, "description_list", DynamicDataStruct::T_STRING_ARRAY)) {
    // A name listed twice keeps the later ID, and names from an earlier list stay, since the table
    // is not cleared.
    const std::vector<std::string>& names = msg->get_string_array_var("description_list");
    // A list shorter than the ids names only the fonts it reaches.
    for (size_t i = 0; i < ids.size() && i < names.size(); ++i) font_table[names[i]] = ids[i];
  }
  auto* request = new Message;
  // Sends the whole list, including IDs that got no name above.
  request->set_int_array_var("id_list", &ids);
  request->set_int_var("priority", kListFontPriority);
  send_message("request_resource_load", "resource_manager", 0, request);
}

void FontLoader::on_resource_loaded(Message* msg) {
  // Only the local resource manager hands out resource entities.
  if (refused_from_network(msg)) return;
  auto* resource = dynamic_cast<ResourceFont*>(ResourceEntity::live_pointer(*msg));
  // Resources of other classes end here, before anything is registered or unparented.
  if (!resource) return;
  const int32_t id = resource->get_resource_id();
  FontManager* fonts = FontManager::get_singleton_instance();
  CountedPtr<Font> font = resource->get_font();
  if (fonts && font) {
    fonts->register_font(font);
    if (id == default_font_id()) {
      // A copy under the built-in font's name, so that the font stays
      // reachable by its own name too.
      CountedPtr<Font> as_default = font->clone_font();
      as_default->set_description(FontDescription("default_font", ""));
      fonts->set_default_font(as_default);
    }
    // Has the widgets drawn again, now that the new font is there.
    if (screen) screen->queue_redraw_childs();
  }
  // Sent even when there was no font or no FontManager. The resource entity is addressed with its
  // resource ID as the instance.
  send_message("resource_unparent", "resource", id);
}

// The name stays in font_table, so a later "load_font" asks for the font again.
void FontLoader::on_resource_load_failed(Message*) {}
