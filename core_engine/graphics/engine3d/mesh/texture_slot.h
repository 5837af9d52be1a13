#pragma once

#include <cstdint>

#include "core_engine/math/matrix4d.h"

// One texture stage of a surface; the draw binds slot i on texture unit i.
struct TextureSlot {
  TextureSlot(uint32_t renderer, int32_t slot_kind, int32_t id)
      : renderer_texture(renderer), texture_id(id), kind(slot_kind) {}

  // Everything but the renderer texture; matrices compare exactly, so a NaN
  // element is never equal.
  bool operator==(const TextureSlot& o) const {
    return same_texture(o) && scissor == o.scissor && kind == o.kind;
  }
  bool operator!=(const TextureSlot& o) const { return !(*this == o); }
  // The narrower test of Surface::same_settings: texture id, has_matrix and
  // the matrix.
  bool same_texture(const TextureSlot& o) const {
    if (texture_id != o.texture_id || has_matrix != o.has_matrix) return false;
    for (int i = 0; i < 16; ++i) {
      if (!(texture_matrix.m[i] == o.texture_matrix.m[i])) return false;
    }
    return true;
  }

  // The renderer's id of the texture the draw binds, 0 for none.
  uint32_t renderer_texture;
  // Resource id of the texture (or of a material, see kind).
  int32_t texture_id;
  Matrix4D texture_matrix = IDENTITY;
  bool has_matrix = false;
  // The texture's scissor flag, copied whenever a renderer texture is set.
  uint8_t scissor = 0;
  // -1: no texture; 5: the id named a material that was applied.
  int32_t kind;
};
