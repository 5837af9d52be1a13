/*
 * Holds the texture or render target chosen for a property and turns that choice into the value
 * written to the record and the globals it follows. The setters store the choice and its numbers,
 * and apply() builds one ShaderTextureValue from them, a render target taking precedence over a
 * texture. Some setters apply at once, while set_render_target, set_resource and set_texture_id
 * only store, so their effect waits for the next apply().
 */
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"

#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

TextureShaderParameter::TextureShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property)
    : ShaderParameter(data, property) {
  init_value();
}

TextureShaderParameter::TextureShaderParameter(std::unique_ptr<ShaderPropertyGL> property)
    : ShaderParameter(std::move(property)) {
  init_value();
}

TextureShaderParameter::TextureShaderParameter(const TextureShaderParameter& other)
    : TextureMaterialParameter(),
      ShaderParameter(other),
      texture(other.texture),
      render_target(other.render_target),
      render_target_id(other.render_target_id),
      resource(other.resource),
      texture_id(other.texture_id),
      render_target_chosen(other.render_target_chosen) {}

// Takes over the id and the render-target flag, not the object behind them: both pointers stay
// null until a setter runs.
void TextureShaderParameter::init_value() {
  if (!record || record->type != ShaderPropertyGL::kTexture) return;
  texture_id = static_cast<int32_t>(record->texture_value.id);
  render_target_chosen = record->texture_value.is_render_target;
}

void TextureShaderParameter::apply() {
  ShaderTextureValue value;
  if (render_target) {
    value = {0, static_cast<uint32_t>(render_target_id), true};
  } else if (texture) {
    value = {static_cast<uint32_t>(resource), static_cast<uint32_t>(texture_id), false};
  }
  write_property_texture(record, value);
}

void TextureShaderParameter::set_texture(TextureHandle* value) {
  texture = value;
  Renderizer* renderer = Renderizer::get_instance();
  // Without a renderer the default id counts as 0, so a texture with id 0 leaves the stored
  // numbers alone.
  uint32_t default_id = renderer ? renderer->get_default_texture_id() : 0;
  if (value && value->get_texture_id() != default_id) {
    texture_id = static_cast<int32_t>(value->get_texture_id());
    resource = value->get_texture_resource_id();
  }
  render_target = nullptr;
  render_target_chosen = false;
  // An array handle only stores the texture; its records change when apply() is called.
  if (!is_array()) apply();
}

void TextureShaderParameter::set_render_target(RenderTarget* target, bool /*flag*/) {
  texture.reset();
  render_target = target;
  render_target_id = 0;
  Renderizer* renderer = Renderizer::get_instance();
  if (target && renderer) {
    int32_t index = renderer->get_texture_id(target->get_name());
    // A negative index means the name was not found, and the id stays 0.
    if (index >= 0) render_target_id = index;
  }
  render_target_chosen = true;
}

void TextureShaderParameter::set_texture_by_id(int32_t id) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer || id < 0) return;
  CSPTextureHandle found = renderer->get_texture_handle(static_cast<uint32_t>(id));
  if (!found) return;
  // Stored before the call because set_texture skips the numbers of the default texture; asking
  // for that one by its id still records it.
  texture_id = id;
  resource = found->get_texture_resource_id();
  set_texture(found.get());
}

void TextureShaderParameter::set_render_target_by_id(int32_t id) {
  // The old target is cleared first, so a failed lookup leaves none. The texture is kept, and
  // apply() then falls back to it if there is one.
  render_target = nullptr;
  render_target_id = 0;
  Renderizer* renderer = Renderizer::get_instance();
  if (id != -1 && renderer) {
    CSPRenderTarget target = renderer->get_texture_record(static_cast<uint32_t>(id));
    if (target) {
      render_target = target.get();
      render_target_id = id;
    }
  }
  render_target_chosen = render_target != nullptr;
  apply();
}

CountedPtr<TextureShaderParameter> TextureShaderParameter::clone_handle() const {
  return CountedPtr<TextureShaderParameter>::adopt(new TextureShaderParameter(*this));
}
