#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/engine3d/renderizer/render_target.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The texture handle of a shader property or global: a texture (counted)
// or a render target, with the resource number and texture id that reach
// the records on apply.
class TextureShaderParameter : public TextureMaterialParameter, public ShaderParameter {
 public:
  TextureShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property);
  explicit TextureShaderParameter(std::unique_ptr<ShaderPropertyGL> property);
  TextureShaderParameter(const TextureShaderParameter& other);

  std::string get_name() const override { return record_name(); }
  std::string get_description() const override { return record_description(); }
  // Render target: {0, its id, true}; texture: {resource, id, false};
  // neither: {0, 0, false}.
  void apply() override;
  int32_t get_texture_id() const override { return texture_id; }
  int32_t get_resource_id() const override { return resource; }
  bool is_render_target() const override { return render_target_chosen; }
  // Keeps the texture; its numbers replace the stored ones unless it is
  // the renderer's default texture (shown while a texture loads), so the
  // records keep naming the texture that was there.
  void set_texture(TextureHandle* value) override;
  void set_render_target(RenderTarget* target, bool flag) override;
  void set_texture_by_id(int32_t id) override;
  // -1 for none; an id the renderer does not know selects none too.
  void set_render_target_by_id(int32_t id) override;
  void set_resource(int32_t resource_id) override { resource = resource_id; }
  void set_texture_id(int32_t id) override { texture_id = id; }
  TextureHandle* get_texture() const { return texture.get(); }
  RenderTarget* get_render_target() const { return render_target; }
  CountedPtr<TextureShaderParameter> clone_handle() const;

 private:
  void init_value();

  CSPTextureHandle texture;
  // Not counted: the renderer keeps its render targets.
  RenderTarget* render_target = nullptr;
  int32_t render_target_id = 0;
  int32_t resource = 0;
  int32_t texture_id = 0;
  bool render_target_chosen = false;
};
