#pragma once

#include <string>

#include <lua.hpp>

#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/remote/remote_file.h"
#include "core_engine/misc/timers/timer_event_base.h"
#include "core_engine/misc/timers/timer_manager.h"

// Members of the core services that scripts call, as free functions named
// like the Lua member (the bindings name them in their error texts). Paths
// and addresses from scripts are checked here: a refused one is logged and
// nothing is read, written or fetched.

// Addresses that scripts may fetch: http:// and https:// ones.
bool script_url_allowed(const std::string& url);

void out_to_screen(Logger* self, const char* text, int color);
// A named file stays inside the log folder: relative, without "..".
bool out_to_file(Logger* self, const char* text, const char* file_name);
void set_output_filename(Logger* self, const char* file_name);

// The digest of the text up to its first zero byte; nil digests "".
std::string crypt(MD5* self, const char* text);

// Copies the variable's block into a full userdata without metatable that
// holds at least as many bytes; anything else raises a Lua error.
void write_data_var(GlobalVars* self, const char* name, void* destination, lua_State* L);
// The registry's own file (the path it last used, else "game.cfg").
bool save(GlobalVars* self);
bool load(GlobalVars* self);
// A given path is relative and without ".."; an empty one is the registry's
// own file.
bool save(GlobalVars* self, const std::string& path);
bool load(GlobalVars* self, const std::string& path);

// Starts the request when the stored address is an http or https one.
void start(RemoteFile* self, const std::string& body);

// Timers of the manager are watched: scripts' handles of one are emptied
// when it is killed.
TimerEventBase* create(TimerManager* self, const std::string& name, int type, lua_State* L);
TimerEventBase* get_timer(TimerManager* self, const std::string& name, lua_State* L);
