/*
 * Keeps a shader and a vector of counted parameter handles, and records the calls made on it for
 * tests to look at. parameters_of builds handles in the order of the shader's names, for
 * initialize and set_shader. set_material_info asks the shader for a name's index and reads the
 * handle at that index, so the names and the handles must keep the same order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/material_info.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/memory_shader.h"

// A material without graphics: a shader and a list of counted handles (a
// null entry stands for an index without a handle).
class MemoryMaterial : public IMaterial {
 public:
  MemoryMaterial(CountedPtr<MemoryShader> s, std::vector<CountedPtr<MaterialParameter>> p)
      : shader(std::move(s)), parameters(std::move(p)) {}

  // A shader named `shader_name` whose parameter names follow `p`.
  static CountedPtr<MemoryMaterial> make(const std::string& shader_name,
                                         std::vector<CountedPtr<MaterialParameter>> p) {
    std::vector<std::string> names;
    // A null handle still adds an empty name, so that name i and handle i keep belonging together.
    for (const auto& h : p) names.push_back(h ? h->get_name() : std::string());
    auto s = CountedPtr<MemoryShader>::adopt(new MemoryShader(shader_name, std::move(names)));
    return CountedPtr<MemoryMaterial>::adopt(new MemoryMaterial(s, std::move(p)));
  }

  // Fresh handles for the shader's parameter names and kinds: floats, vectors
  // and ints at 0, textures without resource or texture id.
  static std::vector<CountedPtr<MaterialParameter>> parameters_of(const MemoryShader& s) {
    std::vector<CountedPtr<MaterialParameter>> made;
    for (size_t i = 0; i < s.parameter_names.size(); ++i) {
      const std::string& n = s.parameter_names[i];
      // Names beyond the end of parameter_kinds become floats: with three names and one kind, the
      // second and third do.
      const MaterialParameterKind kind =
          i < s.parameter_kinds.size() ? s.parameter_kinds[i] : PARAM_FLOAT;
      MaterialParameter* p = nullptr;
      switch (kind) {
        case PARAM_VECTOR:
          p = new MemoryVectorParameter(n, Vector4D(0, 0, 0, 0));
          break;
        case PARAM_BLOCK:
          p = new MemoryBlockParameter(n);
          break;
        case PARAM_BYTE:
          p = new MemoryByteParameter(n, 0);
          break;
        case PARAM_INT:
          p = new MemoryIntParameter(n, 0);
          break;
        case PARAM_TEXTURE:
          p = new MemoryTextureParameter(n, 0);
          break;
        default:
          p = new MemoryFloatParameter(n, 0);
          break;
      }
      made.push_back(CountedPtr<MaterialParameter>::adopt(p));
    }
    return made;
  }

  // A memory shader is taken, with fresh handles when the material has none;
  // any other shader leaves the material as it is. False with
  // `fail_initialize` set.
  bool initialize(const char* n, const CountedPtr<IShader>& s) override {
    // The name is stored before the failure switch is tested, so a failed call still changes
    // get_name but leaves the shader and the handles alone.
    name = n ? n : "";
    if (fail_initialize) return false;
    if (auto* memory = dynamic_cast<MemoryShader*>(s.get())) {
      shader = CountedPtr<MemoryShader>(memory);
      // Handles already present stay as they are; unlike in set_shader, they are not matched
      // against the new shader's names.
      if (parameters.empty()) parameters = parameters_of(*memory);
    }
    return true;
  }
  std::string get_name() const override { return name; }
  std::string get_shader_name() const override { return shader ? shader->name : std::string(); }
  CountedPtr<IShader> get_shader() const override { return CountedPtr<IShader>(shader.get()); }
  // A memory shader replaces the handles by its own, keeping the handles of
  // names and kinds both have.
  void set_shader(const CountedPtr<IShader>& s) override {
    // Counted before the cast, so a null shader or one of another type counts too, though it
    // changes nothing else.
    ++shader_changes;
    auto* memory = dynamic_cast<MemoryShader*>(s.get());
    if (!memory) return;
    // The new list is built beside the old one, which is still needed for the matching below. Its
    // order follows the new shader: going from names a, b to b, c of equal kinds gives the old b
    // handle, then a fresh c.
    std::vector<CountedPtr<MaterialParameter>> made = parameters_of(*memory);
    for (auto& p : made) {
      for (const auto& old : parameters) {
        // Taking over the old handle itself, not just its value, keeps pointers that callers got
        // from get_parameter tied to this material. If several old handles match, the last one
        // wins.
        if (old && old->get_name() == p->get_name() && old->get_kind() == p->get_kind()) p = old;
      }
    }
    shader = CountedPtr<MemoryShader>(memory);
    parameters = std::move(made);
  }
  bool is_ready() const override { return true; }
  bool rebuild(bool) override { return true; }
  void copy_from(const IMaterial&) override {}
  // Keeps the description and writes its "properties" into the handles of
  // their names and kinds, as the OpenGL material does.
  void set_material_info(const MaterialInfo& i) override {
    // The description and the count are updated before the checks, so they record the call even
    // when there is no shader or no property array to apply.
    info = i;
    ++infos_given;
    const DynamicDataStruct::Var* properties = info.lookup("properties");
    if (!shader || !properties || properties->type() != DynamicDataStruct::T_DDS_ARRAY) return;
    for (const DynamicDataStruct& p : std::get<DynamicDataStruct::T_DDS_ARRAY>(properties->value)) {
      // A key that is missing or not a float reads as 0, so a vector entry with only value_x at
      // 2.0 sets (2, 0, 0, 0).
      auto number = [&p](const char* key) {
        const DynamicDataStruct::Var* v = p.lookup(key);
        return v && v->type() == DynamicDataStruct::T_FLOAT ? v->to_float() : 0.0f;
      };
      const DynamicDataStruct::Var* name_var = p.lookup("name");
      const DynamicDataStruct::Var* type_var = p.lookup("type");
      const DynamicDataStruct::Var* value_var = p.lookup("value");
      if (!name_var || name_var->type() != DynamicDataStruct::T_STRING || !type_var ||
          type_var->type() != DynamicDataStruct::T_INT) {
        // Only this entry is skipped; the ones after it are still applied.
        continue;
      }
      // The shader turns the name into an index, and get_parameter turns an index outside the list
      // into null.
      MaterialParameter* h = get_parameter(shader->find_material_parameter(name_var->c_str()));
      const int32_t whole =
          value_var && value_var->type() == DynamicDataStruct::T_INT ? value_var->to_int() : 0;
      // The entry's type selects the view, and the write happens only if the handle offers that
      // view, so an entry whose type does not fit its handle changes nothing.
      switch (type_var->to_int()) {
        case 0:
          if (auto* f = MaterialParameter::as_kind0(h)) f->set_value(number("value"));
          break;
        case 3:
          if (auto* v = MaterialParameter::as_kind1(h)) {
            v->set_value(Vector4D(number("value_x"), number("value_y"), number("value_z"),
                                  number("value_w")));
          }
          break;
        case 6:
          if (auto* t = MaterialParameter::as_resource(h)) {
            t->set_resource(whole);
            // Goes back to the id a new texture handle starts with, so that an id set earlier does
            // not remain beside the new resource.
            t->set_texture_id(-1);
          }
          break;
        case 7:
          if (auto* n = MaterialParameter::as_kind4(h)) n->set_value(whole);
          break;
        default:
          break;
      }
    }
  }
  void refresh() override { ++refreshes; }
  // Leaves the shader in place; the next initialize with a memory shader finds the list empty and
  // builds fresh handles.
  void clear_parameters() override { parameters.clear(); }
  MaterialParameter* get_parameter(int32_t index) const override {
    // An index out of range and a null entry both give null, so callers cannot tell them apart by
    // the result.
    if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return nullptr;
    return parameters[index].get();
  }
  uint16_t get_parameter_count() const override { return static_cast<uint16_t>(parameters.size()); }
  CountedPtr<IMaterial> clone() const override {
    // The vector copy holds the same handles, so a value set through the clone shows in this
    // material too. The name, the description and the counters are not carried over.
    return CountedPtr<IMaterial>::adopt(new MemoryMaterial(shader, parameters));
  }
  int32_t get_priority() const override { return shader ? shader->priority : 0; }

  std::string name;
  CountedPtr<MemoryShader> shader;
  std::vector<CountedPtr<MaterialParameter>> parameters;
  // The last description set_material_info was given, and how many.
  MaterialInfo info;
  int infos_given = 0;
  int refreshes = 0;
  int shader_changes = 0;
  bool fail_initialize = false;
};
