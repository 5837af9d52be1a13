#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material_loader.h"

// A material loader that serves shader files from a map of path -> text and
// nothing else; it counts the file reads. With `cache_enabled` it also keeps
// shader cache entries by name in `cache`. Shaders by name come from
// `shaders`.
class MemoryMaterialLoader : public IMaterialLoader {
 public:
  CountedPtr<IShader> get_shader(const char* name) override {
    auto found = shaders.find(name ? name : "");
    return found == shaders.end() ? CountedPtr<IShader>() : found->second;
  }
  CountedPtr<IMaterial> create_material(const char*) override { return {}; }
  CountedPtr<IMaterial> create_texture_material(uint32_t) override { return {}; }
  CountedPtr<IMaterial> create_material_ex(const char*, uint32_t, bool) override { return {}; }
  void resolve_material_textures(IMaterial* material) override { resolved.push_back(material); }
  void release_material_textures(IMaterial*) override {}
  void reload_shaders() override {}
  void clear_materials() override {}

  std::unique_ptr<DynamicBuffer> read_shader_file(const char* name) override {
    ++reads;
    auto found = files.find(name);
    if (found == files.end()) return nullptr;
    auto buffer = std::make_unique<DynamicBuffer>();
    buffer->append_bytes(found->second.data(), found->second.size());
    const char zero = 0;
    buffer->append_bytes(&zero, 1);
    return buffer;
  }
  bool has_shader_file(const char* name) override { return files.count(name) != 0; }
  std::unique_ptr<DynamicBuffer> read_cache_file(const char* name) override {
    if (!cache_enabled) return nullptr;
    auto found = cache.find(name);
    if (found == cache.end()) return nullptr;
    auto buffer = std::make_unique<DynamicBuffer>();
    buffer->append_bytes(found->second.data(), found->second.size());
    return buffer;
  }
  bool write_cache_file(const char* name, const DynamicBuffer& data) override {
    if (!cache_enabled) return false;
    cache[name].assign(data.data, data.data + data.size);
    return true;
  }
  bool has_shader_cache() override { return cache_enabled; }

  std::map<std::string, std::string> files;
  bool cache_enabled = false;
  std::map<std::string, std::vector<uint8_t>> cache;
  std::map<std::string, CountedPtr<IShader>> shaders;
  int reads = 0;
  // The materials handed over through IMaterial::register_material.
  std::vector<IMaterial*> resolved;
};
