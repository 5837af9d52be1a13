/*
 * Unpacks a material resource into one of two forms, a description record or a packed snapshot,
 * and requests the textures it names. request_dependencies does the unpacking, so it has to run
 * before the shader manager is told of the resource and reads either form. The notice to the
 * shader manager carries a pointer to this entity and is delivered as a direct call, while other
 * parents are told through the base class. pack_material goes the other way and writes a live
 * material back as a record-form resource.
 */
#include "core_engine/resource_system_extension/shader_system/resource_material.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/shader_property_type.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"

namespace {

const char* const kModule = "ResourceMaterial";
const char* const kSource = "core_engine/resource_system_extension/shader_system/resource_material";
// Shared by both unpacking paths, so a texture is asked for with the same priority whichever form
// the material is stored in.
constexpr int32_t kTexturePriority = -10;

// The line is a parameter because __LINE__ written in here would name this helper rather than the
// place that reports.
void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// The variable under `key` when it has `type`; null otherwise. Resource
// records come from outside: nothing is read through an unchecked getter.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

}  // namespace

ResourceMaterial::ResourceMaterial() = default;
ResourceMaterial::~ResourceMaterial() = default;

std::unique_ptr<Entity> ResourceMaterial::create() {
  return std::make_unique<ResourceMaterial>();
}

void ResourceMaterial::request_dependencies() {
  // Checked before any unpacking because unpack_snapshot and unpack_record use the texture manager
  // without a test of their own.
  if (!TextureManager::get_singleton_instance()) return;
  Resource* resource = get_resource();
  if (!resource) return;
  std::vector<int32_t> ids;
  if (resource->get_storage_type() == Resource::STORAGE_RAW) {
    // A snapshot that fails to load still reaches request_dependences, with an empty list. Only a
    // record without "material_info" ends the call early.
    unpack_snapshot(*resource, ids);
  } else if (!unpack_record(*resource, ids)) {
    return;
  }
  request_dependences(ids);
}

void ResourceMaterial::unpack_snapshot(Resource& resource, std::vector<int32_t>& ids) {
  // Stored before the load is tried, so a damaged block still leaves a non-null snapshot. The
  // shader manager tells the two forms apart by that pointer alone and would otherwise take this
  // resource for a record.
  snapshot = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  const DynamicBuffer& raw = resource.get_raw_buffer();
  // The read position is capped at the size, so a position past the end gives a pointer to the end
  // of the buffer and not beyond it.
  const uint8_t* start = raw.data ? raw.data + std::min(raw.position, raw.size) : nullptr;
  if (!start || !snapshot->load(static_cast<size_t>(raw.remaining()), start)) return;
  TextureManager* textures = TextureManager::get_singleton_instance();
  for (size_t i = 0; i < snapshot->get_entry_count(); ++i) {
    const uint8_t* value = snapshot->get_entry_value(i);
    if (snapshot->get_entry_kind(i) != PARAM_TEXTURE || !value) continue;
    int32_t id = 0;
    // Copied byte by byte because a value inside the packed block need not be aligned for an
    // int32_t.
    std::memcpy(&id, value, sizeof(id));
    if (listed_as(id, "TEXTURE")) ids.push_back(id);
    if (id > 0) textures->get_texture(id, kTexturePriority);
  }
}

bool ResourceMaterial::unpack_record(Resource& resource, std::vector<int32_t>& ids) {
  const DynamicDataStruct::Var* info = typed(resource, "material_info", DynamicDataStruct::T_DDS);
  if (!info) {
    log_at("No material info in material resource!\n", Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  // std::get takes the type constant as the index of the variant's alternative and throws on a
  // mismatch; typed() has already compared the type, here and for the property array below.
  material_info = MaterialInfo(std::get<DynamicDataStruct::T_DDS>(info->value));
  material_info.unshare();
  const DynamicDataStruct::Var* properties =
      typed(material_info, "properties", DynamicDataStruct::T_DDS_ARRAY);
  // A material without properties is valid: it names no textures and the caller goes on with an
  // empty list.
  if (!properties) return true;
  TextureManager* textures = TextureManager::get_singleton_instance();
  for (const DynamicDataStruct& property :
       std::get<DynamicDataStruct::T_DDS_ARRAY>(properties->value)) {
    const DynamicDataStruct::Var* type = typed(property, "type", DynamicDataStruct::T_INT);
    if (!type || type->to_int() != PROPERTY_TEXTURE) continue;
    const DynamicDataStruct::Var* value = typed(property, "value", DynamicDataStruct::T_INT);
    // A missing or non-integer value becomes 0, which the test for ids below 1 then drops without
    // a warning.
    const int32_t id = value ? value->to_int() : 0;
    // Only a texture is waited for: the material itself or a resource of
    // another type would never load as one.
    if (listed_as(id, "TEXTURE")) ids.push_back(id);
    if (id <= 0) continue;
    if (!textures->is_texture_resource(id)) {
      log_at("Material " + std::to_string(get_resource_id()) +
                 " requesting an invalid texture: " + std::to_string(id),
             Logger::WARNING, __LINE__);
      continue;
    }
    textures->get_texture(id, kTexturePriority);
  }
  return true;
}

// Nothing is left to do at this stage, since request_dependencies has already unpacked the data.
bool ResourceMaterial::initialize_resource(bool) {
  return true;
}

// The three keys are the ones pack_material writes as well, so code reading the record finds the
// same layout with an empty property array.
void ResourceMaterial::initialize_dummy() {
  set_header("MATERIAL", 0, "error material");
  material_info = MaterialInfo();
  material_info.set_str_var("shader", "");
  material_info.set_str_var("name", "error material");
  material_info.set_dynamic_data_struct_array_var("properties");
}

void ResourceMaterial::notify_parent_loaded(const char* name, int32_t instance,
                                            const DynamicDataStruct& metadata) {
  ShaderManager* manager = ShaderManager::get_instance();
  // Without a manager to hand it to, the notice travels as every other.
  if (!manager || !name || std::strcmp(name, "shader_manager") != 0) {
    ResourceEntity::notify_parent_loaded(name, instance, metadata);
    return;
  }
  // The fields repeat the id, type and description next to the pointer, so the receiver can check
  // and log the resource. ShaderManager::on_material_loaded reads "resource_id" from here.
  Message* note = new_msg();
  note->set_int_var("resource_id", get_resource_id());
  note->set_str_var("resource_name", get_type().c_str());
  note->set_str_var("resource_description", get_description().c_str());
  note->set_pointer_var("resource_ptr", this);
  note->metadata = metadata;
  note->options = Message::MO_RETURN_IF_NO_RECIPIENT;
  note->set_recipient(name, instance);
  // This call holds the message: a handler that takes it over passes the
  // hold on.
  note->life = 1;
  // A false result means nobody took the message, so it is freed here. After a true result it must
  // not be touched again.
  if (!manager->input_message("resource_loaded", note)) delete_msg(note);
}

std::unique_ptr<Resource> ResourceMaterial::pack_material(const CountedPtr<IMaterial>& material) {
  if (!material) return nullptr;
  auto resource = std::make_unique<Resource>();
  resource->set_name("MATERIAL");
  resource->set_id(material->get_resource_id());
  resource->set_description(material->get_name());
  resource->set_storage_type(Resource::STORAGE_RECORD);
  // Comes before the parameters are counted and read, so the values written below are the
  // refreshed ones.
  material->refresh();

  MaterialInfo info;
  info.set_str_var("name", material->get_name().c_str());
  info.set_str_var("shader", material->get_shader_name().c_str());
  std::vector<DynamicDataStruct> properties;
  const int32_t count = material->get_parameter_count();
  for (int32_t i = 0; i < count; ++i) {
    MaterialParameter* parameter = material->get_parameter(i);
    if (!parameter) continue;
    DynamicDataStruct property;
    // Held in local strings so that the c_str() pointers passed below stay valid while the
    // property is filled.
    const std::string name = parameter->get_name();
    const std::string description = parameter->get_description();
    property.set_str_var("name", name.c_str());
    // A parameter without a description is stored with its name in both fields, so "desc" is
    // written for every packed property.
    property.set_str_var("desc", description.empty() ? name.c_str() : description.c_str());
    // The casts are tried in turn and the first that gives a non-null pointer decides the type tag
    // and the value keys. A vector needs four keys, value_x to value_w; the other kinds use
    // "value".
    if (auto* f = MaterialParameter::as_kind0(parameter)) {
      property.set_int_var("type", PROPERTY_FLOAT);
      property.set_float_var("value", f->get_value());
    } else if (auto* v = MaterialParameter::as_kind1(parameter)) {
      const Vector4D value = v->get_value();
      property.set_int_var("type", PROPERTY_VEC4);
      property.set_float_var("value_x", value.x);
      property.set_float_var("value_y", value.y);
      property.set_float_var("value_z", value.z);
      property.set_float_var("value_w", value.w);
    } else if (auto* n = MaterialParameter::as_kind4(parameter)) {
      property.set_int_var("type", PROPERTY_INT);
      property.set_int_var("value", n->get_value());
    } else if (auto* t = MaterialParameter::as_resource(parameter)) {
      property.set_int_var("type", PROPERTY_TEXTURE);
      property.set_int_var("value", t->get_resource_id());
    } else {
      // A parameter of another kind is left out whole, so no property without a type and value
      // reaches the array. The packed array can therefore be shorter than the parameter count.
      continue;
    }
    properties.push_back(std::move(property));
  }
  info.set_dynamic_data_struct_array_var("properties", &properties);
  resource->set_dynamic_data_struct_var("material_info", &info);
  return resource;
}
