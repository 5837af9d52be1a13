#pragma once

#include <string>
#include <unordered_map>

// A shared library opened with immediate binding and global symbols, with a
// cache of looked-up symbols (missing ones included, so each name is asked
// of the system once).
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // Loads at once; an empty path opens the running program itself.
  explicit DynamicLibrary(const char* path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // False when already loaded or when the system refuses (its error text is
  // written to standard output). Paths longer than 255 characters are cut.
  bool load(const char* path);
  void unload();
  bool reload();
  bool is_loaded() const { return handle != nullptr; }

  // Null when not loaded or not found.
  void* get_symbol(const char* name);
  // Asks the library directly, without the cache.
  bool has_symbol(const char* name) const;

 private:
  char path[256] = {};
  void* handle = nullptr;
  std::unordered_map<std::string, void*> symbol_cache;
};
