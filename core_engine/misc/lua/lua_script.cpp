/*
 * Keeps a Lua chunk in one growing byte buffer, compiles it to bytecode, and loads or runs it.
 * Replacing the contents goes through assign into append, and file reads and lua_dump's output
 * reach append directly, so append alone decides how the buffer grows. The trusted flag travels
 * with copies and is set on compiled output; execute, load and dump_to_bytecode test it before a
 * buffer that starts like bytecode reaches lua_load.
 */
#include "core_engine/misc/lua/lua_script.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/platform/file_system.h"

namespace {

const char* const SOURCE = "core_engine/misc/lua_script";
const uint64_t BLOCK = 4096;

// Rounds up to whole blocks: 1 gives 4096, 4096 stays 4096, and 4097 gives (4097 + 4095) / 4096 =
// 2 blocks, so 8192.
uint64_t round_to_block(uint64_t count) {
  return (count + BLOCK - 1) / BLOCK * BLOCK;
}

// Hands the whole chunk to Lua's loader in one piece.
struct ChunkReader {
  const char* bytes;
  size_t count;
  size_t position;
};

const char* read_chunk(lua_State*, void* data, size_t* count) {
  ChunkReader* reader = static_cast<ChunkReader*>(data);
  // The first call hands over everything and moves position to the end; the second lands here,
  // where null and a zero count tell lua_load that the input is over.
  if (reader->position >= reader->count) {
    *count = 0;
    return nullptr;
  }
  *count = reader->count - reader->position;
  const char* piece = reader->bytes + reader->position;
  reader->position = reader->count;
  return piece;
}

int write_chunk(lua_State*, const void* piece, size_t count, void* data) {
  static_cast<LuaScript*>(data)->append(piece, count);
  return 0;
}

bool starts_as_bytecode(const char* bytes, uint64_t count) {
  // Lua 5.1 picks between its parser and its bytecode loader by this same first byte, so the test
  // agrees with what lua_load will do. The count is tested first because an empty script has a
  // null pointer.
  return count > 0 && bytes[0] == LUA_SIGNATURE[0];
}

// Loads `script` as a chunk named `chunk_name` in a fresh state and dumps
// the compiled function into `output`.
bool dump_to_bytecode(const LuaScript& script, LuaScript& output, const char* chunk_name) {
  if (script.is_precompiled() && !script.is_trusted()) return false;
  lua_State* L = luaL_newstate();
  if (!L) return false;
  ChunkReader reader{script.get_data(), static_cast<size_t>(script.get_size()), 0};
  // lua_load only compiles; the chunk does not run here, so the new state needs no libraries.
  const bool loaded = lua_load(L, read_chunk, &reader, chunk_name ? chunk_name : "") == 0;
  if (loaded) {
    lua_dump(L, write_chunk, &output);
    output.set_trusted(true);
  }
  lua_close(L);
  return loaded;
}

}  // namespace

LuaScript::LuaScript() = default;

LuaScript::LuaScript(const LuaScript& other) : trusted(other.trusted) {
  assign(other.data.get(), other.size);
  std::memcpy(name, other.name, NAME_SIZE);
}

LuaScript& LuaScript::operator=(const LuaScript& other) {
  // assign frees the old buffer before it copies, so a self-assignment would lose the bytes.
  if (this != &other) {
    assign(other.data.get(), other.size);
    std::memcpy(name, other.name, NAME_SIZE);
    trusted = other.trusted;
  }
  return *this;
}

LuaScript::LuaScript(const DynamicBuffer& buffer, const char* chunk_name) {
  assign(buffer.data, buffer.size);
  set_name(chunk_name);
}

LuaScript::LuaScript(const void* bytes, int count, const char* chunk_name) {
  set_data(bytes, count, chunk_name);
}

LuaScript::~LuaScript() = default;

void LuaScript::set_data(const void* bytes, int count, const char* chunk_name) {
  assign(bytes, bytes && count > 0 ? static_cast<uint64_t>(count) : 0);
  set_name(chunk_name);
}

void LuaScript::set_name(const char* chunk_name) {
  std::snprintf(name, NAME_SIZE, "%s", chunk_name ? chunk_name : "[unnamed]");
}

void LuaScript::assign(const void* bytes, uint64_t count) {
  data.reset();
  size = 0;
  capacity = 0;
  append(bytes, count);
}

void LuaScript::append(const void* bytes, uint64_t count) {
  if (!bytes || count == 0) return;
  if (size + count > capacity) {
    // With 4000 bytes held, 96 more still fit in 4096, while 200 more need 4200 and so a new
    // buffer of 8192.
    const uint64_t grown = round_to_block(size + count);
    auto fresh = std::make_unique_for_overwrite<char[]>(grown);
    if (size > 0) std::memcpy(fresh.get(), data.get(), size);
    // The old buffer is freed here, before the new bytes are copied, so `bytes` must not point
    // into this script's own data.
    data = std::move(fresh);
    capacity = grown;
  }
  std::memcpy(data.get() + size, bytes, count);
  size += count;
}

bool LuaScript::is_precompiled() const {
  return starts_as_bytecode(data.get(), size);
}

bool LuaScript::load_file(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  const int64_t length = file ? get_file_size(path) : -1;
  if (length < 0) {
    if (file) std::fclose(file);
    log_message(std::string(log_color_codes[5]) + "Can't open file " + path, "LuaScript",
                Logger::INFO, SOURCE, 53);
    return false;
  }
  if (length > 0) {
    auto bytes = std::make_unique_for_overwrite<char[]>(length);
    const size_t got = std::fread(bytes.get(), 1, static_cast<size_t>(length), file);
    // Only the bytes fread delivered are kept, so a short read adds no uninitialized tail. An
    // empty file skips this block and still counts as loaded.
    append(bytes.get(), got);
  }
  std::fclose(file);
  std::snprintf(name, NAME_SIZE, "@%s", path.c_str());
  return true;
}

void LuaScript::compile() {
  LuaScript bytecode;
  if (!compile_buffer_to_bytecode(*this, bytecode, name)) {
    log_message(
        std::string(log_color_codes[5]) + "Error compiling chunk: " + log_color_codes[0] + name,
        "LuaScript", Logger::INFO, SOURCE, 64);
    return;
  }
  // Data, size and capacity describe one buffer and must move together; a stale capacity would
  // mislead the next append about the room left.
  data = std::move(bytecode.data);
  size = bytecode.size;
  capacity = bytecode.capacity;
  trusted = true;
}

int LuaScript::execute(lua_State* L) {
  if (is_precompiled() && !trusted) {
    log_message(std::string("Refused precompiled chunk ") + name +
                    ": bytecode runs only from a trusted source",
                "LuaScript", Logger::ERROR_MINOR, SOURCE, __LINE__);
    return LUA_ERRSYNTAX;
  }
  ChunkReader reader{data.get(), static_cast<size_t>(size), 0};
  int status = lua_load(L, read_chunk, &reader, name);
  // The chunk gets no arguments, and LUA_MULTRET leaves all its results on L's stack for the
  // caller.
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status != 0) report_lua_error(L);
  return status;
}

int LuaScript::load(lua_State* L) const {
  if (is_precompiled() && !trusted) {
    lua_pushfstring(L, "Refused precompiled chunk %s: bytecode runs only from a trusted source",
                    name);
    return LUA_ERRSYNTAX;
  }
  ChunkReader reader{data.get(), static_cast<size_t>(size), 0};
  return lua_load(L, read_chunk, &reader, name);
}

bool compile_file_to_bytecode(const std::string& path, LuaScript& output) {
  LuaScript source;
  if (!source.load_file(path)) return false;
  return dump_to_bytecode(source, output, source.get_name());
}

bool compile_buffer_to_bytecode(const LuaScript& source, LuaScript& output,
                                const char* chunk_name) {
  return dump_to_bytecode(source, output, chunk_name);
}
