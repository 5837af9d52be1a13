/*
 * Wraps dlopen, dlsym and dlclose around one handle. load keeps the path so that reload can open
 * it again, and get_symbol answers from a cache that unload empties.
 */
#include "core_engine/platform/dynamic_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

DynamicLibrary::DynamicLibrary(const char* path) {
  load(path);
}

DynamicLibrary::~DynamicLibrary() {
  unload();
}

bool DynamicLibrary::load(const char* new_path) {
  if (handle) return false;
  // Null keeps the stored path, which is how reload reopens the same library.
  if (new_path) {
    std::strncpy(path, new_path, sizeof path - 1);
    path[sizeof path - 1] = '\0';
  }
  handle = dlopen(path[0] ? path : nullptr, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    const char* error = dlerror();
    std::printf("%s\n", error ? error : "dlopen failed");
    return false;
  }
  return true;
}

void DynamicLibrary::unload() {
  // An empty path means the running program, whose handle is not closed.
  if (handle && path[0] && dlclose(handle) != 0) {
    std::printf("Error unloading library %s\n", path);
  }
  handle = nullptr;
  // Cached addresses may no longer be valid once the library is closed.
  symbol_cache.clear();
}

bool DynamicLibrary::reload() {
  unload();
  return load(nullptr);
}

void* DynamicLibrary::get_symbol(const char* name) {
  if (!handle || !name) return nullptr;
  auto it = symbol_cache.find(name);
  if (it != symbol_cache.end()) return it->second;
  void* address = dlsym(handle, name);
  symbol_cache.emplace(name, address);
  return address;
}

bool DynamicLibrary::has_symbol(const char* name) const {
  return handle && name && dlsym(handle, name) != nullptr;
}
