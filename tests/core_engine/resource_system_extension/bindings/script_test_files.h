#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/lua/lua_helpers.h"

namespace script_test {

// One entry of a zip written with libzip: name, bytes, modification time.
struct ZipEntry {
  std::string name;
  std::string bytes;
  time_t mtime = 0;
};

// Writes a zip the way an archiving tool does, entry by entry through
// libzip; false when libzip refuses.
inline bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const ZipEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    if (entry.mtime != 0)
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), entry.mtime, 0);
  }
  // The buffers are read here, while the entries still hold them.
  return zip_close(archive) == 0;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The bytecode string.dump gives for `source`, made in a state of its own.
inline std::string bytecode_of(const std::string& source) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string out;
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "dump");
  if (luaL_loadbuffer(L, source.data(), source.size(), "=compiled") == 0 &&
      lua_pcall(L, 1, 1, 0) == 0) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    out.assign(bytes, length);
  }
  lua_close(L);
  return out;
}

// The core's file runner as it was, put back when the test ends.
class DofileHookGuard {
 public:
  DofileHookGuard() : saved_(get_lua_dofile_hook()) {}
  ~DofileHookGuard() { set_lua_dofile_hook(saved_); }
  DofileHookGuard(const DofileHookGuard&) = delete;
  DofileHookGuard& operator=(const DofileHookGuard&) = delete;

 private:
  lua_CFunction saved_;
};

// Runs a chunk; "" when it ran, else its error text.
inline std::string run_lua(lua_State* L, const std::string& chunk) {
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_pop(L, 1);
    return error;
  }
  return "";
}

// A global's value as text ("nil" for none).
inline std::string global_text(lua_State* L, const char* name) {
  lua_getglobal(L, "tostring");
  lua_getglobal(L, name);
  lua_call(L, 1, 1);
  std::string value = lua_tostring(L, -1);
  lua_pop(L, 1);
  return value;
}

}  // namespace script_test
