#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// How the renderer reaches shaders and materials: the shader manager
// registers itself as this loader. Operations 7 to 13 come with the shader
// manager; until then the file operations follow the fifteenth.
class IMaterialLoader {
 public:
  virtual ~IMaterialLoader() = default;

  virtual CountedPtr<IShader> get_shader(const char* name) = 0;                    // 1
  virtual CountedPtr<IMaterial> create_material(const char* name) = 0;             // 2
  virtual CountedPtr<IMaterial> create_texture_material(uint32_t texture_id) = 0;  // 3
  virtual CountedPtr<IMaterial> create_material_ex(const char* name, uint32_t texture_id,
                                                   bool persistent) = 0;  // 4
  virtual void resolve_material_textures(IMaterial* material) = 0;        // 5
  virtual void release_material_textures(IMaterial* material) = 0;        // 6
  virtual void reload_shaders() = 0;                                      // 14
  virtual void clear_materials() = 0;                                     // 15
  // The file's bytes followed by a 0, or null when missing.
  virtual std::unique_ptr<DynamicBuffer> read_shader_file(const char* name) = 0;
  virtual bool has_shader_file(const char* name) = 0;
  virtual std::unique_ptr<DynamicBuffer> read_cache_file(const char* name) = 0;
  virtual bool write_cache_file(const char* name, const DynamicBuffer& data) = 0;
  virtual bool has_shader_cache() = 0;
};
