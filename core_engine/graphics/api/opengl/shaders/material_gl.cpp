/*
 * Keeps a shader's parameter values per material and writes them into the shader's records before
 * a draw. The handles are clones over records shared with other materials, so the values live in
 * the handles and update must run before each draw that relies on them. A rebuild clears the
 * handles, clones the shader's again and copies the old values back by name; it follows a new
 * shader, a forced reload or a later modification time. Handles stand in the shader's own
 * parameter order, which lets an index from the shader select one here.
 */
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"

#include <atomic>
#include <iostream>

#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/misc/basic_types/fast_cast.h"
#include "core_engine/misc/config/global_vars.h"

namespace {

// Incremented before use, so the first material gets 1. assign copies the serial, so a clone
// carries its source's number.
std::atomic<uint32_t> next_serial{0};

uint32_t hash_name(const std::string& text) {
  uint32_t h = 0;
  // Wraps modulo 2^32. For "ab" it gives 97 * 33 + 98 = 3299. The signed char cast makes bytes
  // above 127 count as negative on every platform, so the hash does not depend on whether char is
  // signed.
  for (char c : text) h = h * 33u + static_cast<uint32_t>(static_cast<signed char>(c));
  return h;
}

// The variable's type; T_UNKNOWN, without a report, when it is missing.
int32_t type_of(const DynamicDataStruct& dds, const char* key) {
  return dds.is_var(key) ? dds.get_var_type(key) : DynamicDataStruct::T_UNKNOWN;
}

// A handle of the same kind over the same record, with the same value.
CountedPtr<MaterialParameter> clone_parameter(MaterialParameter* p) {
  // clone_handle returns a temporary that holds the new handle's first count. The result takes its
  // own count before that temporary dies at the end of the statement.
  if (auto* f = dynamic_cast<FloatShaderParameter*>(p))
    return CountedPtr<MaterialParameter>(f->clone_handle().get());
  if (auto* v = dynamic_cast<VectorShaderParameter*>(p))
    return CountedPtr<MaterialParameter>(v->clone_handle().get());
  if (auto* m = dynamic_cast<MatrixShaderParameter*>(p))
    return CountedPtr<MaterialParameter>(m->clone_handle().get());
  if (auto* i = dynamic_cast<IntShaderParameter*>(p))
    return CountedPtr<MaterialParameter>(i->clone_handle().get());
  if (auto* t = dynamic_cast<TextureShaderParameter*>(p))
    return CountedPtr<MaterialParameter>(t->clone_handle().get());
  // A parameter of another class is shared, not cloned: a change through one material then shows
  // in the other.
  return CountedPtr<MaterialParameter>(p);
}

// Copies the value of `from` into `to`, both of `kind`.
void copy_value(MaterialParameter* from, MaterialParameter* to) {
  // The casts of `to` are used unchecked, so the caller must have compared the kinds first, as
  // rebind_keeping_values does.
  switch (from->get_kind()) {
    case PARAM_FLOAT:
      MaterialParameter::as_kind0(to)->set_value(MaterialParameter::as_kind0(from)->get_value());
      break;
    case PARAM_VECTOR:
      MaterialParameter::as_kind1(to)->set_value(MaterialParameter::as_kind1(from)->get_value());
      break;
    case PARAM_BLOCK:
      // A matrix follows the draw; only its flag belongs to the material.
      MaterialParameter::as_kind2(to)->set_flag(MaterialParameter::as_kind2(from)->get_flag());
      break;
    case PARAM_INT:
      MaterialParameter::as_kind4(to)->set_value(MaterialParameter::as_kind4(from)->get_value());
      break;
    case PARAM_TEXTURE: {
      auto* source = dynamic_cast<TextureShaderParameter*>(from);
      auto* target = dynamic_cast<TextureShaderParameter*>(to);
      if (!source || !target) break;
      // A render target goes before a texture. With neither, the target keeps what it had, but
      // both ids are still copied.
      if (source->is_render_target()) {
        target->set_render_target(source->get_render_target(), true);
      } else if (source->get_texture()) {
        target->set_texture(source->get_texture());
      }
      target->set_resource(source->get_resource_id());
      target->set_texture_id(source->get_texture_id());
      break;
    }
    default:
      break;
  }
}

}  // namespace

// The raw pointer takes no count on the shader, and no parameters are bound here.
MaterialGL::MaterialGL(IShader* owner_shader) : shader(owner_shader), serial(++next_serial) {
  if (shader) name_hash = hash_name(shader->get_name());
}

MaterialGL::~MaterialGL() {
  // The connected slots refer to this object and must be cut before it goes.
  disconnect_variables();
}

void MaterialGL::disconnect_variables() {
  for (sigc::connection& connection : variable_connections) connection.disconnect();
  variable_connections.clear();
}

void MaterialGL::connect_variables() {
  // Dropping the old connections first keeps a rebind from connecting the same variable twice.
  disconnect_variables();
  auto* gl = dynamic_cast<ShaderGL*>(shader);
  GlobalVars* vars = GlobalVars::get_instance();
  if (!gl || !gl->data || !vars) return;
  // The key is the configuration variable's name and the value the property's name. Connecting
  // reads no value; a parameter changes when its variable next does.
  for (const auto& entry : gl->data->global_variables) {
    variable_connections.push_back(
        vars->get_variable_signal(entry.key.c_str())
            .connect(sigc::mem_fun(*this, &MaterialGL::on_variable_changed)));
  }
}

void MaterialGL::on_variable_changed(const char* variable) {
  auto* gl = dynamic_cast<ShaderGL*>(shader);
  GlobalVars* vars = GlobalVars::get_instance();
  if (!variable || !gl || !gl->data || !vars) return;
  const auto* entry = gl->data->global_variables.find(variable);
  if (!entry) return;
  // A property that is missing or not a float is left alone.
  if (auto* f = MaterialParameter::as_kind0(get_parameter(entry->value.c_str()))) {
    f->set_value(vars->get_float_var(variable));
    f->apply();
  }
}

bool MaterialGL::initialize(const char* material_name, const CountedPtr<IShader>& new_shader) {
  set_name_and_shader(material_name, new_shader);
  // The name is stored even when the result is false.
  return shader != nullptr;
}

void MaterialGL::set_name_and_shader(const char* material_name,
                                     const CountedPtr<IShader>& new_shader) {
  name = material_name ? material_name : "";
  hold_shader(new_shader);
  bind_shader();
}

void MaterialGL::hold_shader(const CountedPtr<IShader>& new_shader) {
  held_shader = new_shader;
  shader = new_shader.get();
}

// Parameters are pushed in the order of their source, so their positions match the indices of
// find_material_parameter. Without a shader the list ends empty, with hash and time 0 and no
// connections.
void MaterialGL::bind_shader() {
  parameters.clear();
  name_hash = shader ? hash_name(shader->get_name()) : 0;
  // Taking over the shader's time keeps update from rebuilding again on the next draw.
  modification_time = shader ? shader->get_modification_time() : 0;
  connect_variables();
  if (!shader) return;
  CountedPtr<IMaterial> defaults = shader->get_default_material();
  if (defaults && defaults.get() != this) {
    for (uint16_t i = 0; i < defaults->get_parameter_count(); ++i) {
      parameters.push_back(clone_parameter(defaults->get_parameter(i)));
    }
  } else if (auto* gl = dynamic_cast<ShaderGL*>(shader); gl && !defaults) {
    // A shader without a renderer has no default material.
    for (uint32_t i = 0; i < gl->get_material_parameter_count(); ++i) {
      parameters.push_back(clone_parameter(gl->get_material_handle(static_cast<int32_t>(i))));
    }
  }
}

void MaterialGL::change_shader(const CountedPtr<IShader>& new_shader) {
  // This extra count keeps the new shader alive through the rebuild, whatever happens to the
  // caller's pointer.
  CountedPtr<IShader> keep = new_shader;
  hold_shader(keep);
  rebind_keeping_values();
}

void MaterialGL::rebind_keeping_values() {
  // Must come before bind_shader, which clears the list.
  std::vector<CountedPtr<MaterialParameter>> old = std::move(parameters);
  bind_shader();
  if (!shader) return;
  for (const CountedPtr<MaterialParameter>& previous : old) {
    int32_t index = shader->find_material_parameter(previous->get_name().c_str());
    MaterialParameter* next = get_parameter(index);
    if (!next) continue;
    // A name that is gone is passed over, but a changed kind ends the copying. With old parameters
    // A, B and C, if B turns from float to vector, A keeps its value while B and C stay at the
    // shader's defaults.
    if (next->get_kind() != previous->get_kind()) break;
    copy_value(previous.get(), next);
  }
}

bool MaterialGL::reload(bool force) {
  if (!shader) return false;
  // Must run before the times are compared, so that a fresh reload shows. With a stored time of
  // 100, a shader time of 100 gives false unless forced, and 101 rebuilds.
  shader->reload_if_changed();
  if (!force && shader->get_modification_time() <= modification_time) return false;
  rebind_keeping_values();
  return true;
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void MaterialGL::update() {
  // Catches a shader that was reloaded through another material.
  if (shader && shader->get_modification_time() > modification_time) {
    rebind_keeping_values();
  }
  for (const CountedPtr<MaterialParameter>& parameter : parameters) parameter->apply();
}

// The record is kept even when there is no shader or no "properties" array to apply.
void MaterialGL::load(const DynamicDataStruct& source) {
  record = source;
  record.unshare();
  if (!shader || type_of(record, "properties") != DynamicDataStruct::T_DDS_ARRAY) return;
  if (parameters.empty()) bind_shader();
  for (const DynamicDataStruct& element : record.get_dynamic_data_struct_array_var("properties")) {
    // Gives 0 for a missing variable and also for one stored as another type, such as an int.
    auto number = [&element](const char* key) {
      return type_of(element, key) == DynamicDataStruct::T_FLOAT ? element.get_float_var(key)
                                                                 : 0.0f;
    };
    int32_t type =
        type_of(element, "type") == DynamicDataStruct::T_INT ? element.get_int_var("type") : -1;
    std::string parameter_name = type_of(element, "name") == DynamicDataStruct::T_STRING
                                     ? element.get_str_var("name")
                                     : std::string();
    // An unnamed entry is reported and skipped; the entries after it still load.
    if (parameter_name.empty()) {
      std::cerr << name << ": skipping parameter (" << shader->get_name() << ")" << std::endl;
      continue;
    }
    MaterialParameter* p = get_parameter(shader->find_material_parameter(parameter_name.c_str()));
    if (!p) continue;
    // Each type goes only through a handle of its own kind; no conversion.
    int32_t whole =
        type_of(element, "value") == DynamicDataStruct::T_INT ? element.get_int_var("value") : 0;
    switch (type) {
      case 0:
        if (auto* f = MaterialParameter::as_kind0(p)) f->set_value(number("value"));
        break;
      case 1:
      case 2:
      case 3:
        if (auto* v = MaterialParameter::as_kind1(p)) {
          // Types 1, 2 and 3 take two, three and four components, the rest being 0: type 2 with 5,
          // 6, 7 and 8 gives (5, 6, 7, 0).
          v->set_value(Vector4D(number("value_x"), number("value_y"),
                                type >= 2 ? number("value_z") : 0.0f,
                                type == 3 ? number("value_w") : 0.0f));
        }
        break;
      case 6:
        if (auto* t = MaterialParameter::as_resource(p)) {
          t->set_resource(whole);
          t->set_texture_id(-1);
        }
        break;
      case 7:
        if (auto* i = MaterialParameter::as_kind4(p)) i->set_value(whole);
        break;
      default:
        break;
    }
  }
}

std::string MaterialGL::get_shader_name() const {
  return shader ? shader->get_name() : std::string();
}

[[gnu::hot]] bool MaterialGL::is_ready() const {
  if (!shader) return false;
  for (const CountedPtr<MaterialParameter>& parameter : parameters) {
    // Runs for every draw: the kind is read before any cast.
    if (parameter->get_kind() != PARAM_TEXTURE) continue;
    auto* texture = fast_cast<TextureShaderParameter>(parameter.get());
    // A texture parameter without a texture does not hold the material back.
    if (texture && texture->get_texture() && !texture->get_texture()->is_ready()) return false;
  }
  return true;
}

void MaterialGL::assign(const MaterialGL& other) {
  // Taken from the raw pointer, not from held_shader, which is null in a default material; the
  // copy thus counts its shader in either case.
  held_shader = other.shader;
  shader = other.shader;
  name_hash = other.name_hash;
  modification_time = other.modification_time;
  serial = other.serial;
  modified = other.modified;
}

void MaterialGL::copy_from(const IMaterial& other) {
  if (const auto* gl = dynamic_cast<const MaterialGL*>(&other)) {
    assign(*gl);
  } else {
    hold_shader(other.get_shader());
    name_hash = shader ? hash_name(shader->get_name()) : 0;
  }
  // Cloning the other's handles, not the shader's defaults, brings its current values along.
  parameters.clear();
  for (uint16_t i = 0; i < other.get_parameter_count(); ++i) {
    parameters.push_back(clone_parameter(other.get_parameter(i)));
  }
}

// A negative or too large index gives null, so a failed name lookup can be passed straight in. The
// material owns the result, which may die when the parameters are rebuilt.
MaterialParameter* MaterialGL::get_parameter(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return nullptr;
  return parameters[static_cast<size_t>(index)].get();
}

MaterialParameter* MaterialGL::get_parameter(const char* parameter_name) const {
  if (!shader || !parameter_name) return nullptr;
  return get_parameter(shader->find_material_parameter(parameter_name));
}

CountedPtr<IMaterial> MaterialGL::clone() const {
  auto copy = CountedPtr<MaterialGL>::adopt(new MaterialGL());
  // copy_from leaves the name out, so it is copied here.
  copy->name = name;
  copy->copy_from(*this);
  // Takes a second count, so the material survives when `copy` releases the first on return.
  CountedPtr<IMaterial> made(copy.get());
  IMaterial::register_material(made);
  return made;
}

void MaterialGL::add_parameter(const CountedPtr<MaterialParameter>& parameter) {
  // The caller must add in the shader's index order, since lookups by name rely on position.
  parameters.push_back(parameter);
}
