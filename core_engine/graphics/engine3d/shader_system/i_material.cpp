// The shared operations of IMaterial (declared with the renderer front end).
#include "core_engine/graphics/engine3d/renderizer/i_material.h"

#include <cstring>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "IMaterial::update_from";
const char* const kSource = "core_engine/graphics/engine3d/shader_system/i_material";

// Copied with memcpy because values follow names of varying length and may sit at an unaligned
// address. The bytes are taken in host order, which agrees with the little-endian block on a
// little-endian host.
float read_float(const uint8_t* at) {
  float f;
  std::memcpy(&f, at, 4);
  return f;
}
int32_t read_int(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// The caller passes its own __LINE__, so the log entry points at the switch case that failed and
// not at this helper. The name must not be null, since it is joined to a std::string.
void warn(const char* what, const char* name, int line) {
  log_message(std::string(what) + " (" + name + ")", kModule, Logger::WARNING, kSource, line);
}

}  // namespace

// Copies snapshot values into this material by parameter name, so the two may list their
// parameters in a different order or have different sets. Names the shader does not know are
// skipped silently; a name found with another kind logs a warning, keeps its old value and does
// not stop the remaining entries.
void IMaterial::update_from(const CountedPtr<MaterialSnapshot>& snapshot) {
  if (!snapshot) return;
  CountedPtr<IShader> shader = get_shader();
  if (!shader || snapshot->get_entry_count() == 0) return;
  for (size_t i = 0; i < snapshot->get_entry_count(); ++i) {
    const uint8_t* value = snapshot->get_entry_value(i);
    // Must come before the name and kind are used: an entry without a value has a null name, and
    // after a capture its kind byte is 0, which would read as PARAM_FLOAT.
    if (!value) continue;
    const char* name = snapshot->get_entry_name(i);
    const int32_t index = shader->find_material_parameter(name);
    if (index < 0) continue;
    // The shader's index is used directly as the material's parameter index, so both must number
    // parameters alike.
    MaterialParameter* p = get_parameter(index);
    if (!p) continue;
    // The snapshot's kind decides how the bytes are read; the cast in each case then checks that
    // the live parameter has that same kind.
    switch (snapshot->get_entry_kind(i)) {
      case PARAM_FLOAT:
        if (auto* f = MaterialParameter::as_kind0(p)) {
          f->set_value(read_float(value));
        } else {
          warn("Null pointer when casting to float", name, __LINE__);
        }
        break;
      case PARAM_VECTOR:
        if (auto* v = MaterialParameter::as_kind1(p)) {
          v->set_value(Vector4D(read_float(value), read_float(value + 4), read_float(value + 8),
                                read_float(value + 12)));
        } else {
          warn("Null pointer when setting vector value", name, __LINE__);
        }
        break;
      case PARAM_INT:
        if (auto* n = MaterialParameter::as_kind4(p)) {
          n->set_value(read_int(value));
        } else {
          warn("Null pointer when casting to integer", name, __LINE__);
        }
        break;
      case PARAM_TEXTURE:
        if (auto* t = MaterialParameter::as_resource(p)) {
          t->set_resource(read_int(value));
        } else {
          warn("Null pointer when setting resource ID", name, __LINE__);
        }
        break;
      default:
        // Blocks are not captured; bytes are left as they are.
        break;
    }
  }
}

// The first parameter with exactly this name, capitals included, decides: it must be a vector, and
// later parameters are not looked at.
bool IMaterial::allows_material_color() const {
  for (uint16_t i = 0; i < get_parameter_count(); ++i) {
    MaterialParameter* p = get_parameter(i);
    if (p && p->get_name() == "MaterialColor") return MaterialParameter::as_kind1(p) != nullptr;
  }
  return false;
}

// Hands the material to the renderer's loader to resolve its textures; does nothing when the
// renderer, the material or the loader is null.
void IMaterial::register_material(const CountedPtr<IMaterial>& material) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer || !material) return;
  if (IMaterialLoader* loader = renderer->material_loader) {
    loader->resolve_material_textures(material.get());
  }
}

void IMaterial::unregister_material(IMaterial* material) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer || !material) return;
  if (IMaterialLoader* loader = renderer->material_loader) {
    loader->release_material_textures(material);
  }
}
