/*
 * Keeps a two-level table of texts, category then key, and serves it to C++ callers and to Lua. A
 * language change clears the table and asks for the resource list; the list answer picks the ids
 * of the base and current language and requests them, and each answer lands in a holding map. Once
 * as many answers are held as ids are pending, the records are merged in picked order, base
 * language first, so the current language overwrites it. Language scripts can also add texts
 * directly. The base language must be set before the list answer arrives, because it is read
 * there.
 */
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager_package.h"
#include "core_engine/resource_system_extension/types/base/resource_text.h"

namespace {

const char* const kModule = "TextManager";
const char* const kSource = "core_engine/resource_system_extension/bindings/text_manager";
// Takes the place of a null category or key, so add_text files such a text under this literal
// name.
const char* const kNull = "<NULL>";
// Reserved key: it carries a record's category from on_resource_loaded to process_received, and
// names the category field in the Lua metatables.
const char* const kCategoryKey = "___category";

TextManager* instance = nullptr;

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// Null for an absent key and for a value of another type alike.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

// Integer keys share the space of string keys: 42 and "42" reach the same text. The longest 32-bit
// value, "-2147483648", needs 12 bytes with its terminator.
std::string number_text(int key) {
  char text[16];
  std::snprintf(text, sizeof text, "%i", key);
  return text;
}

// ---- Lua side ----

struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// Each pair is the name of a Lua global and the string it holds; load_language_script sets them
// before the script runs, so scripts can join them into their texts.
const char* const kColours[][2] = {
    {"CGREEN_L", "{{C7EF57E}}"},   {"CGREEN_D", "{{C68CF68}}"},    {"CRED_L", "{{CFF5555}}"},
    {"CRED_D", "{{CCC3838}}"},     {"CYELLOW_L", "{{CFFFF38}}"},   {"CYELLOW_D", "{{CCCCC38}}"},
    {"CWHITE_L", "{{CFFFFFF}}"},   {"CWHITE_D", "{{CDFDFDF}}"},    {"CGRAY_L", "{{CBEBEBE}}"},
    {"CGRAY_D", "{{CAAAAAA}}"},    {"CCYAN_D", "{{C64C3CC}}"},     {"CCYAN_L", "{{C76E5EF}}"},
    {"CAQUA_L", "{{CC0F5E3}}"},    {"CAQUA_D", "{{CAEDECE}}"},     {"CPINK_L", "{{CF1ABE4}}"},
    {"CPINK_D", "{{CDA99CC}}"},    {"CBORDEAUX_L", "{{CE680FF}}"}, {"CBORDEAUX_D", "{{CBD69D2}}"},
    {"CPREMIUM_L", "{{C00FF00}}"}, {"CPREMIUM_D", "{{C00DD00}}"},  {"CCREAM_L", "{{CF3F3C8}}"},
    {"CCREAM_D", "{{CD5D5AF}}"}};

void log_not_initialized() {
  log_at(std::string(log_color_codes[Logger::LIGHT_RED]) + "Text manager not initialized",
         Logger::INFO, __LINE__);
}

// __index of a category table: (table, key).
int category_index(lua_State* L) {
  TextManager* manager = TextManager::get_singleton_instance();
  if (!manager) {
    log_not_initialized();
    return 0;
  }
  if (!lua_getmetatable(L, 1)) return 0;
  // After this and the next read the stack holds the metatable, the category at -2 and the strict
  // flag at -1.
  lua_getfield(L, -1, kCategoryKey);
  lua_rawgeti(L, -2, 1);
  // A number category reads as its text; anything else is no category.
  const int category_type = lua_type(L, -2);
  if (category_type != LUA_TSTRING && category_type != LUA_TNUMBER) return 0;
  const std::string category = lua_tostring(L, -2);
  // The flag is 0 under T and 1 under TT. A strict lookup of a missing text gives nil; otherwise
  // get_text supplies its marker, such as "[err][menu][7]".
  const bool strict = std::trunc(lua_tonumber(L, -1)) != 0;
  switch (lua_type(L, 2)) {
    case LUA_TNUMBER: {
      const int key = script_number_cast<int>(lua_tonumber(L, 2));
      if (strict && !manager->text_exists(category.c_str(), key)) return 0;
      // Lua makes its own copy of the string, so a marker survives the reuse of the manager's
      // buffer.
      lua_pushstring(L, manager->get_text(category.c_str(), key));
      return 1;
    }
    case LUA_TSTRING: {
      const std::string key = lua_tostring(L, 2);
      if (strict && !manager->text_exists(category.c_str(), key.c_str())) return 0;
      lua_pushstring(L, manager->get_text(category.c_str(), key.c_str()));
      return 1;
    }
    default:
      return 0;
  }
}

// __index of T and TT: (table, key).
int root_index(lua_State* L) {
  const int key_type = lua_type(L, 2);
  // Answered before a category table is built, so a category of this name cannot be reached
  // through T or TT.
  if (key_type == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "LANGUAGE") == 0) {
    TextManager* manager = TextManager::get_singleton_instance();
    if (!manager) return 0;
    lua_pushstring(L, manager->get_language());
    return 1;
  }
  if (key_type != LUA_TSTRING && key_type != LUA_TNUMBER) return 0;
  // Two tables: the empty result and, above it, its metatable. The result is not stored in the
  // root, so the next access to the same category comes here again and builds a new pair.
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, category_index);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, 2);
  lua_setfield(L, -2, kCategoryKey);
  double flag = 0;
  // Hands the root's strict flag on to the category table. The pop of 2 removes the root's
  // metatable and the number read from it, leaving the new metatable on top.
  if (lua_getmetatable(L, 1)) {
    lua_rawgeti(L, -1, 1);
    flag = lua_tonumber(L, -1);
    lua_pop(L, 2);
  }
  lua_pushnumber(L, flag);
  lua_rawseti(L, -2, 1);
  // Pops the metatable, which leaves the category table as the one result.
  lua_setmetatable(L, -2);
  return 1;
}

// The table itself stays empty because Lua asks __index only for absent keys; a script that
// assigns T.menu hides the texts of that category from itself. The flag sits in slot 1 of the
// metatable, where root_index reads it.
void make_root_table(lua_State* L, const char* name, double flag) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, root_index);
  lua_setfield(L, -2, "__index");
  lua_pushnumber(L, flag);
  lua_rawseti(L, -2, 1);
  lua_setmetatable(L, -2);
  lua_setglobal(L, name);
}

// add_text of language scripts: its last three arguments.
int lua_add_text(lua_State* L) {
  const int top = lua_gettop(L);
  // With a single argument the category position is -1, which Lua would read as the top of the
  // stack, and with two it is 0, which is no valid index; both are reported as absent.
  const auto type_at = [&](int index) { return index >= 1 ? lua_type(L, index) : LUA_TNONE; };
  // Strings as Lua sees them: numbers read as their text.
  const auto is_text = [&](int index) {
    return type_at(index) == LUA_TSTRING || type_at(index) == LUA_TNUMBER;
  };
  // Counted from the top, so add_text(c, k, t) works as well as a method-style call that puts an
  // object in front.
  const int category_at = top - 2, key_at = top - 1, text_at = top;
  if (!is_text(category_at)) {
    log_at("Warning: trying to add a text with nil category!", Logger::ERROR_MINOR, __LINE__);
    return 0;
  }
  const std::string category = lua_tostring(L, category_at);
  const int key_type = type_at(key_at);
  if (key_type != LUA_TNUMBER && key_type != LUA_TSTRING) {
    log_at("Warning: trying to add a text with nil key! Category: " + category, Logger::ERROR_MINOR,
           __LINE__);
    return 0;
  }
  const bool numeric = key_type == LUA_TNUMBER;
  // Converted before the key's text is made, so the log shows the integer the text is stored
  // under.
  const int number = numeric ? script_number_cast<int>(lua_tonumber(L, key_at)) : 0;
  const std::string key = numeric ? number_text(number) : lua_tostring(L, key_at);
  if (!is_text(text_at)) {
    log_at("Warning: trying to add a text with nil value! Category: " + category + " | Key: " + key,
           Logger::ERROR_MINOR, __LINE__);
    return 0;
  }
  TextManager* manager = TextManager::get_singleton_instance();
  if (!manager) {
    log_not_initialized();
    return 0;
  }
  const char* text = lua_tostring(L, text_at);
  if (numeric) {
    manager->add_text(category.c_str(), number, text);
  } else {
    manager->add_text(category.c_str(), key.c_str(), text);
  }
  return 0;
}

}  // namespace

// ---- the entity ----

TextManager::TextManager() {
  if (instance) log_at("Text Manager already instantiated\n", Logger::WARNING, __LINE__);
  instance = this;
}

TextManager::~TextManager() {
  // Scripts still holding the manager get an empty box.
  script_object_destroyed(this);
  // The callback captures this object, so the connection has to be cut before the object goes.
  language_connection_.disconnect();
  // An older manager going leaves the newest one in place.
  if (instance == this) instance = nullptr;
}

std::unique_ptr<Entity> TextManager::create() {
  return std::make_unique<TextManager>();
}

TextManager* TextManager::get_singleton_instance() {
  return instance;
}

void TextManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &TextManager::on_resource_loaded);
  add_message_handler("resource_updated", &TextManager::on_resource_updated);
  add_message_handler("resource_load_failed", &TextManager::on_resource_load_failed);
  add_message_handler("resource_list_by_type", &TextManager::on_resource_list);
  add_message_handler("resource_list_changed", &TextManager::on_resource_list_changed);
}

void TextManager::creation_notify(Message* init_msg) {
  Entity::creation_notify(init_msg);
  // Dropping an earlier connection first keeps a repeated call from announcing each change twice.
  language_connection_.disconnect();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    // Only passes the change on: the new value is ignored, and the texts change when set_language
    // is called.
    language_connection_ = vars->get_variable_signal("cl_language").connect([this](const char*) {
      language_changed.emit();
    });
  }
  send_message("register_for_updates", "list_manager", 0);
}

// ---- texts ----

void TextManager::add_text(const char* category, const char* key, const char* text) {
  // The outer body is made private before the category's record is written.
  DynamicDataStruct& record = texts.get_or_create_var(category ? category : kNull).dds();
  // A null text is stored as an empty one, which text_exists then reports as present.
  record.set_str_var(key ? key : kNull, text ? text : "");
}

void TextManager::add_text(const char* category, int key, const char* text) {
  add_text(category, number_text(key).c_str(), text);
}

// The lookup behind get_text, text_exists and remove_text. Null covers null arguments, an unknown
// category or key, and an entry that is not a string. The pointer leads into the table, so do not
// keep it across a change of that text or a clear.
const char* TextManager::find_text(const char* category, const char* key) const {
  if (!category || !key) return nullptr;
  const DynamicDataStruct::Var* record = typed(texts, category, DynamicDataStruct::T_DDS);
  if (!record) return nullptr;
  const DynamicDataStruct::Var* text =
      typed(texts.get_dynamic_data_struct_var(category), key, DynamicDataStruct::T_STRING);
  return text ? text->c_str() : nullptr;
}

// The buffer is reused, so the next miss overwrites the marker; copy it to keep it. snprintf cuts
// a long marker to fit and still terminates it.
const char* TextManager::error_marker(const char* category, const char* key) {
  std::snprintf(error_text_, kErrorTextSize, "[err][%s][%s]", category ? category : kNull,
                key ? key : kNull);
  return error_text_;
}

// Gives a marker instead of null for a missing text, so a caller that must tell the difference
// asks text_exists.
const char* TextManager::get_text(const char* category, const char* key) {
  const char* text = find_text(category, key);
  return text ? text : error_marker(category, key);
}

const char* TextManager::get_text(const char* category, int key) {
  return get_text(category, number_text(key).c_str());
}

void TextManager::remove_text(const char* category, const char* key) {
  // Looking first covers null arguments, and keeps get_or_create_var from making an empty category
  // for a text that is not there.
  if (!find_text(category, key)) return;
  texts.get_or_create_var(category).dds().delete_var(key);
}

void TextManager::remove_text(const char* category, int key) {
  remove_text(category, number_text(key).c_str());
}

bool TextManager::text_exists(const char* category, const char* key) const {
  return find_text(category, key) != nullptr;
}

bool TextManager::text_exists(const char* category, int key) const {
  return text_exists(category, number_text(key).c_str());
}

void TextManager::set_language(const char* language) {
  const std::string wanted = language ? language : "";
  // Setting the current language again neither clears the table nor reloads anything; null counts
  // as the empty name.
  if (wanted == language_) return;
  language_ = wanted;
  // The old texts go at once, while the new ones come only after the list and the resources have
  // arrived. Until the merge, get_text answers with markers for them.
  texts.clear();
  auto* ask = new Message;
  ask->set_str_var("type", "text");
  send_message("get_list_by_type", "list_manager", 0, ask);
}

// Only stored: it takes effect with the next list answer, and texts already merged stay as they
// are.
void TextManager::set_base_language(const char* language) {
  base_language_ = language ? language : "";
}

// ---- messages ----

bool TextManager::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(std::string("Refused ") + msg->get_type() + " from the network (" +
             msg->sender.to_string() + ")\n",
         Logger::WARNING, __LINE__);
  return true;
}

void TextManager::on_resource_list(Message* msg) {
  const auto* ids = typed(*msg, "id_list", DynamicDataStruct::T_INT_ARRAY);
  const auto* descriptions = typed(*msg, "description_list", DynamicDataStruct::T_STRING_ARRAY);
  // An absent or wrongly typed list empties the stored one instead of leaving the previous
  // entries.
  listed_ids_ = ids ? msg->get_int_array_var("id_list") : std::vector<int32_t>();
  listed_descriptions_ =
      descriptions ? msg->get_string_array_var("description_list") : std::vector<std::string>();
  // A new list abandons an unfinished merge, along with the answers held for it.
  pending_.clear();
  received_.clear();
  // The two lists come from list data: only entries both hold count.
  const size_t count = std::min(listed_ids_.size(), listed_descriptions_.size());
  const auto pick = [&](const std::string& prefix) {
    for (size_t i = 0; i < count; ++i) {
      // A description belongs to a language when it starts with its name: "en" picks "en_menu" but
      // not "menu_en". An empty prefix matches every description.
      if (listed_descriptions_[i].compare(0, prefix.size(), prefix) == 0) {
        pending_.push_back(listed_ids_[i]);
      }
    }
  };
  // The base language goes first because later texts overwrite earlier ones in the merge. A key
  // that both languages hold ends with the current one's text, and a key only the base holds keeps
  // its own. With both names empty nothing is picked.
  if (!base_language_.empty()) pick(base_language_);
  if (language_ != base_language_) pick(language_);
  auto* request = new Message;
  request->set_int_array_var("id_list", &pending_);
  request->set_int_var("priority", 1000);
  send_message("request_resource_load", "resource_manager", 0, request);
}

void TextManager::receive_text_record(int32_t id, const DynamicDataStruct& record) {
  // A repeated answer for an id replaces the first, so the id counts once towards the merge.
  received_.insert_or_assign(id, record);
  process_received();
}

void TextManager::on_resource_loaded(Message* msg) {
  if (refused_from_network(msg)) return;
  const auto* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  // A text killed while its notice waited (at shutdown) is not followed.
  auto* resource = static_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  if (!resource) {
    log_at("Text Manager received a resource without its entity (" +
               std::to_string(id_var ? id_var->to_int() : 0) + ")",
           Logger::WARNING, __LINE__);
    return;
  }
  const int32_t id = resource->get_resource_id();
  const auto* text =
      resource->get_type() == "TEXT" ? dynamic_cast<ResourceText*>(resource) : nullptr;
  if (!text) {
    log_at("Text Manager received a non-text resource (" + std::to_string(id) + ")",
           Logger::WARNING, __LINE__);
    send_message("resource_unparent", "resource", id);
    // The merge waits for every pending id: this one arrived with nothing.
    if (std::find(pending_.begin(), pending_.end(), id) != pending_.end())
      receive_text_record(id, DynamicDataStruct());
    return;
  }
  // Changed only as a local copy, since the reserved key is written into it below.
  DynamicDataStruct record = text->get_record();
  // The resource's own entry of that name, of whatever type, gives way.
  record.delete_var(kCategoryKey);
  record.set_str_var(kCategoryKey, text->get_category().c_str());
  receive_text_record(id, record);
  // Sent last, after the record and category have been taken from the resource.
  send_message("resource_unparent", "resource", id);
}

void TextManager::on_resource_load_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const auto* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  if (!id_var) {
    log_at("Text Manager received a failure without a resource id", Logger::WARNING, __LINE__);
    return;
  }
  const int32_t id = id_var->to_int();
  log_at("Error loading text resource " + std::to_string(id), Logger::INFO, __LINE__);
  // An empty record counts as the answer, so one failed resource does not hold up the merge; it
  // adds no texts.
  receive_text_record(id, DynamicDataStruct());
}

void TextManager::on_resource_updated(Message*) {}

void TextManager::on_resource_list_changed(Message*) {}

void TextManager::process_received() {
  // Nothing is pending before the first list or after a finished merge, so an answer arriving then
  // is only stored.
  if (pending_.empty() || received_.size() < pending_.size()) return;
  while (!pending_.empty()) {
    // Follows the picked order and not the order of arrival, which keeps the base language
    // underneath.
    const auto found = received_.find(pending_.front());
    // The count does not prove that this very id has answered, since received_ can hold ids
    // outside the list. Merged ids have already left pending_, so the next answer resumes here.
    if (found == received_.end()) return;
    DynamicDataStruct record = found->second;
    const auto* named = typed(record, kCategoryKey, DynamicDataStruct::T_STRING);
    // The empty record of a failed resource has no category and ends up here, but it has no
    // entries to add either.
    const std::string category = named ? named->c_str() : "unknown";
    record.delete_var(kCategoryKey);
    for (auto it = record.begin(); it != record.end(); ++it) {
      // Only texts count; an empty one leaves the base language's in place.
      if (it->type() != DynamicDataStruct::T_STRING || *it->c_str() == '\0') continue;
      const DynamicDataStruct::VarKey& key = it.key();
      // Record keys are names or integers; both overloads lead to the same string-keyed store.
      if (key.kind == DynamicDataStruct::VarKey::NAMED) {
        add_text(category.c_str(), key.name, it->c_str());
      } else {
        add_text(category.c_str(), key.id, it->c_str());
      }
    }
    pending_.erase(pending_.begin());
  }
  log_at("Text Manager ready", Logger::INFO, __LINE__);
  ready_ = true;
}

// ---- scripting ----

void TextManager::register_lua_table(lua_State* L) {
  tolua_text_manager_open(L);
  // The two globals differ only in the flag: for a missing text T gives a marker to show, TT gives
  // nil for scripts to test.
  make_root_table(L, "T", 0);
  make_root_table(L, "TT", 1);
}

void TextManager::unregister_lua_table(lua_State* L) {
  lua_pushnil(L);
  lua_setglobal(L, "T");
}

bool TextManager::load_language_script(const std::string& path, lua_State* L) {
  // Owns only a state made here and closes it on return. A state passed in stays open and keeps
  // the globals set below.
  std::unique_ptr<lua_State, StateCloser> temporary;
  if (!L) {
    temporary.reset(luaL_newstate());
    if (!temporary) {
      log_at("Error creating temporary lua state\n", Logger::WARNING, __LINE__);
      return false;
    }
    L = temporary.get();
    // Must come before the registrations, which replace some of the standard functions such as
    // dofile.
    luaL_openlibs(L);
  }
  for (const auto& colour : kColours) {
    lua_pushstring(L, colour[1]);
    lua_setglobal(L, colour[0]);
  }
  lua_register(L, "add_text", lua_add_text);
  ScriptManager::register_lua_functions(L);
  // add_text writes straight into the manager's table, so texts added before a failure stay there.
  if (ScriptManager::run_script(L, path) != 0) {
    log_at("Error loading language script: " + path + "\n", Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  return true;
}
