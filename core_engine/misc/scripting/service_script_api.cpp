/*
 * Stands between scripts and the core services, checking or adapting arguments before passing each
 * call on to the object. A refused path or address is logged as a warning and the call ends
 * without reaching the service, while an unsuitable destination block raises a Lua error. Timers
 * are handled on the way back: the manager's result is registered with the calling state before it
 * is returned.
 */
#include "core_engine/misc/scripting/service_script_api.h"

#include <cctype>
#include <cstring>

#include "core_engine/misc/lua/record_script_api.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

const char* const kModule = "Scripting";

void refuse(const std::string& message) {
  log_message(message, kModule, Logger::WARNING, __FILE__, __LINE__);
}

bool starts_without_case(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool log_name_allowed(const char* file_name, const char* what) {
  if (script_path_allowed(file_name)) return true;
  refuse(std::string("Refused the log file name \"") + file_name + "\" for " + what +
         ": scripts name files inside the log folder");
  return false;
}

// An empty path passes because it selects the registry's own file. The word in `what` also picks
// the preposition of the message, "to" for "save" and "from" otherwise.
bool config_path_allowed(const std::string& path, const char* what) {
  if (path.empty() || script_path_allowed(path)) return true;
  refuse("Refused to " + std::string(what) + " the configuration " +
         (std::strcmp(what, "save") == 0 ? "to " : "from ") + path +
         ": scripts use relative paths without ..");
  return false;
}

}  // namespace

bool script_url_allowed(const std::string& url) {
  return starts_without_case(url, "http://") || starts_without_case(url, "https://");
}

void out_to_screen(Logger* self, const char* text, int color) {
  self->out_to_screen(text ? text : "", color);
}

bool out_to_file(Logger* self, const char* text, const char* file_name) {
  // A null file name skips the check and is handed to the logger as null.
  if (file_name && !log_name_allowed(file_name, "out_to_file")) return false;
  return self->out_to_file(text ? text : "", file_name);
}

void set_output_filename(Logger* self, const char* file_name) {
  if (!log_name_allowed(file_name ? file_name : "", "set_output_filename")) return;
  self->set_output_filename(file_name);
}

std::string crypt(MD5* self, const char* text) {
  return self->crypt(text ? text : "");
}

void write_data_var(GlobalVars* self, const char* name, void*, lua_State* L) {
  // The pointer argument is ignored and the block is taken from stack slot 3, because its size can
  // only be asked of the Lua value.
  if (!script_is_plain_block(L, 3)) {
    luaL_error(L, "write_data_var: the destination must be a full userdata without metatable");
  }
  const int size = self->get_data_var_size(name);
  if (size <= 0) return;
  // luaL_error does not return, so the copy below runs only when the block fits: a 16-byte
  // variable and a 12-byte destination end here.
  const size_t room = lua_objlen(L, 3);
  if (room < static_cast<size_t>(size)) {
    luaL_error(L, "write_data_var: the block has %d bytes, the destination only %d", size,
               static_cast<int>(room));
  }
  self->write_data_var(name, lua_touserdata(L, 3));
}

bool save(GlobalVars* self) {
  return self->save(std::string());
}

bool load(GlobalVars* self) {
  return self->load(std::string());
}

bool save(GlobalVars* self, const std::string& path) {
  return config_path_allowed(path, "save") && self->save(path);
}

bool load(GlobalVars* self, const std::string& path) {
  return config_path_allowed(path, "load") && self->load(path);
}

void start(RemoteFile* self, const std::string& body) {
  // The address is checked at the moment of the request, so it does not matter how or when it was
  // stored.
  if (!script_url_allowed(self->get_url())) {
    refuse("Refused to fetch \"" + self->get_url() + "\": scripts fetch http and https addresses");
    return;
  }
  self->start(body);
}

TimerEventBase* create(TimerManager* self, const std::string& name, int type, lua_State* L) {
  TimerEventBase* timer = self->create(name, type);
  script_watch_timer(L, timer);
  return timer;
}

TimerEventBase* get_timer(TimerManager* self, const std::string& name, lua_State* L) {
  TimerEventBase* timer = self->get_timer(name);
  // Watching on lookup too covers timers that were not created through this state.
  script_watch_timer(L, timer);
  return timer;
}
