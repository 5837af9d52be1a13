/*
 * Ties three resource type names to the factory functions that build their entities, so that the
 * entity manager can make a texture, image or shader resource knowing only the name.
 */
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_image.h"
#include "core_engine/resource_system_extension/types/2d/resource_shader.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"

void register_2d_resource_types(EntityManager& manager) {
  manager.register_entity_type("resource_TEXTURE", &ResourceTexture::create);
  manager.register_entity_type("resource_IMAGE", &ResourceImage::create);
  manager.register_entity_type("resource_SHADER", &ResourceShader::create);
}
