#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <lua.hpp>

class DynamicBuffer;

// A Lua chunk (source or bytecode) held in memory with its chunk name.
//
// Lua 5.1 runs bytecode without verifying it, so a precompiled chunk runs
// only from a script its holder marked trusted (set_trusted): the output of
// compile, and scripts read from sources the program vouches for. Anything
// else holding bytecode is refused by execute.
class LuaScript {
 public:
  static constexpr size_t NAME_SIZE = 256;

  LuaScript();
  LuaScript(const LuaScript& other);
  LuaScript& operator=(const LuaScript& other);
  explicit LuaScript(const DynamicBuffer& buffer, const char* chunk_name = nullptr);
  LuaScript(const void* bytes, int count, const char* chunk_name = nullptr);
  ~LuaScript();

  // Replaces the bytes and the name (a null name gives "[unnamed]").
  void set_data(const void* bytes, int count, const char* chunk_name = nullptr);
  // Appends the file's bytes; the name becomes "@" + path. False (and a log
  // line) when the file cannot be opened.
  bool load_file(const std::string& path);
  // Replaces the source by its bytecode; on failure the source stays.
  void compile();
  // Loads and runs the chunk in L; 0 or the Lua status of the failure.
  int execute(lua_State* L);
  // Loads the chunk as a function on top of L's stack without running it;
  // 0, or the Lua status with the error text on the stack instead. Bytecode
  // that is not trusted is refused the same way (LUA_ERRSYNTAX).
  int load(lua_State* L) const;

  void set_trusted(bool on) { trusted = on; }
  bool is_trusted() const { return trusted; }
  // Whether the buffer holds a precompiled chunk rather than source.
  bool is_precompiled() const;

  const char* get_data() const { return data.get(); }
  uint64_t get_size() const { return size; }
  uint64_t get_capacity() const { return capacity; }
  const char* get_name() const { return name; }

  // Appends bytes, growing the buffer in whole 4096-byte blocks.
  void append(const void* bytes, uint64_t count);

 private:
  void set_name(const char* chunk_name);
  void assign(const void* bytes, uint64_t count);

  std::unique_ptr<char[]> data;
  uint64_t size = 0;
  uint64_t capacity = 0;
  char name[NAME_SIZE] = {};
  bool trusted = false;
};

// Compile helpers: each loads the chunk in a fresh Lua state and appends its
// bytecode to `output`, which is then marked trusted. They refuse input that
// is already bytecode unless the source script is trusted. True on success.
bool compile_file_to_bytecode(const std::string& path, LuaScript& output);
bool compile_buffer_to_bytecode(const LuaScript& source, LuaScript& output, const char* chunk_name);
