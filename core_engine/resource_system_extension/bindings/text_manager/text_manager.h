#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Every user-visible text of the client, localised: the entity
// "text_manager". Each TEXT resource is one category of texts in one
// language (its description starts with the language code). The manager
// loads the base language's resources and the current language's, and
// merges them in that order, so a text the current language lacks (or
// leaves empty) keeps its base-language text. A lookup that finds nothing
// answers a visible marker naming the category and the key.
//
// Scripts read the texts through the global tables T (the marker for a
// missing text) and TT (nil instead), written T.category.key, and through
// the TextManager class; language scripts add texts with a global add_text.
//
// Main thread only.
class TextManager : public Entity {
 public:
  static constexpr size_t kErrorTextSize = 128;

  TextManager();
  ~TextManager() override;

  // The factory of its entity type.
  static std::unique_ptr<Entity> create();
  // The newest live manager, or null.
  static TextManager* get_singleton_instance();

  void register_message_handlers() override;
  // Follows cl_language and registers with the list manager for updates.
  void creation_notify(Message* init_msg) override;

  // A null category or key is stored under "<NULL>"; an existing text is
  // replaced. Numeric keys are stored under their decimal text.
  void add_text(const char* category, const char* key, const char* text);
  void add_text(const char* category, int key, const char* text);
  // The text, or the marker "[err][category][key]" (at most 127
  // characters), which the next failed lookup overwrites.
  const char* get_text(const char* category, const char* key);
  const char* get_text(const char* category, int key);
  // Removes the key when its category holds it; the category stays.
  void remove_text(const char* category, const char* key);
  void remove_text(const char* category, int key);
  bool text_exists(const char* category, const char* key) const;
  bool text_exists(const char* category, int key) const;

  // A new language empties the texts and asks the list manager for the
  // TEXT resources; the current one changes nothing.
  void set_language(const char* language);
  const char* get_language() const { return language_.c_str(); }
  // Stored for the next request; nothing is reloaded.
  void set_base_language(const char* language);
  const char* get_base_language() const { return base_language_.c_str(); }
  // Once the first complete set of texts has been merged.
  bool is_ready() const { return ready_; }

  // A text record that arrived for a requested id, its category under
  // "___category" ("unknown" without it); the records merge, in request
  // order, once one has arrived for every requested id.
  void receive_text_record(int32_t id, const DynamicDataStruct& record);

  // ---- scripting ----

  // Opens the TextManager class in L and makes the globals T and TT.
  static void register_lua_table(lua_State* L);
  // Sets T to nil; TT and the class stay.
  static void unregister_lua_table(lua_State* L);
  // Runs a language script through the script manager, in L or, without
  // one, in a temporary state: the colour-markup globals and add_text are
  // defined first. True when the script ran without error.
  static bool load_language_script(const std::string& path, lua_State* L = nullptr);

 private:
  void on_resource_list(Message* msg);
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_resource_updated(Message* msg);
  void on_resource_list_changed(Message* msg);
  // Merges the received records in request order once all have arrived.
  void process_received();
  bool refused_from_network(const Message* msg);
  const char* error_marker(const char* category, const char* key);
  // The text of a category and key, or null.
  const char* find_text(const char* category, const char* key) const;

  // The fields, in their order.
  char error_text_[kErrorTextSize] = {};

 public:
  // Emitted whenever cl_language changes.
  sigc::signal<void> language_changed;

 private:
  std::string base_language_;
  std::string language_ = "none";
  bool ready_ = false;

 public:
  // Category → record of key → text.
  DynamicDataStruct texts;

 private:
  std::map<int32_t, DynamicDataStruct> received_;
  std::vector<int32_t> pending_;
  std::vector<int32_t> listed_ids_;
  std::vector<std::string> listed_descriptions_;
  sigc::connection language_connection_;
};
