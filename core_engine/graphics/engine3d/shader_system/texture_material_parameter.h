/*
 * Tags texture parameters for as_resource and offers several ways to bind a texture or render
 * target.
 */
#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

class TextureHandle;
class RenderTarget;

class TextureMaterialParameter : public MaterialParameter {
 public:
  MaterialParameterKind get_kind() const final { return PARAM_TEXTURE; }
  // The renderer's id of the bound texture.
  virtual int32_t get_texture_id() const = 0;
  // The id a snapshot stores for this parameter; IMaterial::update_from hands it back through
  // set_resource, so the two must use the same numbering.
  virtual int32_t get_resource_id() const = 0;
  virtual bool is_render_target() const = 0;
  virtual void set_texture(TextureHandle* texture) = 0;
  // The flag is accepted and ignored.
  virtual void set_render_target(RenderTarget* target, bool flag) = 0;
  virtual void set_texture_by_id(int32_t texture_id) = 0;
  virtual void set_render_target_by_id(int32_t target_id) = 0;
  virtual void set_resource(int32_t resource_id) = 0;
  // -1 for none.
  virtual void set_texture_id(int32_t texture_id) = 0;
};
