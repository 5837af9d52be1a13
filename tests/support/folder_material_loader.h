#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_material_loader.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// A material loader over a folder of shader files, as the shader manager
// will be: shaders by name are made by the renderer's factory and loaded
// from the folder once, materials of a shader's name get their own copy,
// and the program cache is a second folder of real files. It keeps what it
// was handed so tests can see it. Drop it (or its shaders) before the
// renderer goes: its shaders hold GL objects.
class FolderMaterialLoader : public IMaterialLoader {
 public:
  FolderMaterialLoader(Renderizer& owner, std::string shader_folder, std::string cache_folder = {})
      : renderer(owner), folder(std::move(shader_folder)), cache_dir(std::move(cache_folder)) {}

  CountedPtr<IShader> get_shader(const char* name) override {
    const std::string key = name ? name : "";
    auto found = shaders.find(key);
    if (found != shaders.end()) return found->second;
    CountedPtr<IShader> shader = renderer.new_shader();
    if (!shader || key.empty() || !shader->load(key.c_str())) return {};
    shaders[key] = shader;
    return shader;
  }
  // A new material of the shader of that name; null without the shader.
  CountedPtr<IMaterial> create_material(const char* name) override {
    CountedPtr<IShader> shader = get_shader(name);
    if (!shader) return {};
    CountedPtr<IMaterial> material = renderer.new_material(nullptr);
    if (!material || !material->initialize(name, shader)) return {};
    created.push_back(material);
    return material;
  }
  CountedPtr<IMaterial> create_texture_material(uint32_t) override { return {}; }
  CountedPtr<IMaterial> create_material_ex(const char*, uint32_t, bool) override { return {}; }
  void resolve_material_textures(IMaterial* material) override { resolved.push_back(material); }
  void release_material_textures(IMaterial* material) override { released.push_back(material); }
  void reload_shaders() override {
    for (auto& [name, shader] : shaders) shader->reload_if_changed();
  }
  void clear_materials() override { created.clear(); }

  std::unique_ptr<DynamicBuffer> read_shader_file(const char* name) override {
    ++reads;
    if (!has_shader_file(name)) return nullptr;
    std::unique_ptr<DynamicBuffer> buffer = read(name);
    if (buffer) {
      const char zero = 0;
      buffer->append_bytes(&zero, 1);
    }
    return buffer;
  }
  bool has_shader_file(const char* name) override {
    return name && holds(name) && std::filesystem::is_regular_file(name);
  }
  std::unique_ptr<DynamicBuffer> read_cache_file(const char* name) override {
    if (!has_shader_cache() || !name) return nullptr;
    return read(cache_path(name));
  }
  bool write_cache_file(const char* name, const DynamicBuffer& data) override {
    if (!has_shader_cache() || !name) return false;
    std::ofstream out(cache_path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data), static_cast<std::streamsize>(data.size));
    return static_cast<bool>(out);
  }
  bool has_shader_cache() override { return !cache_dir.empty(); }

  // The cache file kept for a shader file's path.
  std::string cache_path(const std::string& name) const {
    std::string flat = name;
    for (char& c : flat) c = c == '/' ? '_' : c;
    return cache_dir + "/" + flat;
  }

  // Loaded shaders by name.
  std::map<std::string, CountedPtr<IShader>> shaders;
  std::vector<CountedPtr<IMaterial>> created;
  // The materials handed over through IMaterial::register_material, and
  // taken back through IMaterial::unregister_material.
  std::vector<IMaterial*> resolved;
  std::vector<IMaterial*> released;
  int reads = 0;

 private:
  // Only files inside the folder are served.
  bool holds(const std::string& path) const {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
  }
  static std::unique_ptr<DynamicBuffer> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    auto buffer = std::make_unique<DynamicBuffer>();
    if (!bytes.empty()) buffer->append_bytes(bytes.data(), bytes.size());
    return buffer;
  }

  Renderizer& renderer;
  std::string folder;
  std::string cache_dir;
};
