#pragma once

#include <cstdint>

#include "core_engine/graphics/types/texture.h"

namespace Engine3D {

// How the renderer asks for textures again: the texture manager registers
// itself as this loader.
class ITextureLoader {
 public:
  virtual ~ITextureLoader() = default;

  virtual uint32_t get_texture(int32_t resource_id, int32_t priority) = 0;  // 1
  virtual void release_texture(int32_t resource_id) = 0;                    // 2
  virtual uint32_t register_texture(const CSPTexture& texture) = 0;         // 3
  virtual void unregister_texture(uint32_t texture_id) = 0;                 // 4
  virtual bool is_really_loaded(uint32_t texture_id) = 0;                   // 5
  virtual void reserved_operation() {}                                      // 6
  virtual bool set_texture_persistent(uint32_t texture_id, bool on) = 0;    // 7
  virtual void unload_unused_textures() = 0;                                // 8
};

}  // namespace Engine3D
