#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The OpenGL back end's material: a shader and its own clones of the
// shader's material parameter handles. The shader's default material is
// one, filled by the shader as it builds its handles; it does not count its
// shader, which owns it. Rendering thread only.
class MaterialGL : public IMaterial {
 public:
  explicit MaterialGL(IShader* owner_shader = nullptr);
  ~MaterialGL() override;
  MaterialGL(const MaterialGL&) = delete;
  MaterialGL& operator=(const MaterialGL&) = delete;

  // ---- IMaterial.
  bool initialize(const char* material_name, const CountedPtr<IShader>& new_shader) override;
  std::string get_name() const override { return name; }
  std::string get_shader_name() const override;
  CountedPtr<IShader> get_shader() const override { return CountedPtr<IShader>(shader); }
  // Follows the new shader, keeping the values of same-named parameters.
  void set_shader(const CountedPtr<IShader>& new_shader) override { change_shader(new_shader); }
  // A shader, and no texture parameter whose texture is still loading.
  bool is_ready() const override;
  bool rebuild(bool force) override { return reload(force); }
  void copy_from(const IMaterial& other) override;
  // Takes the description's "properties", as load does.
  void set_material_info(const MaterialInfo& info) override { load(info); }
  void refresh() override { update(); }
  void clear_parameters() override { parameters.clear(); }
  MaterialParameter* get_parameter(int32_t index) const override;
  uint16_t get_parameter_count() const override { return static_cast<uint16_t>(parameters.size()); }
  CountedPtr<IMaterial> clone() const override;
  int32_t get_priority() const override { return shader ? shader->get_priority() : 0; }

  void set_name_and_shader(const char* material_name, const CountedPtr<IShader>& new_shader);
  // Rebuilds the parameters from the new shader's default material; each
  // old value goes to the new parameter of its name, up to the first whose
  // kind changed.
  void change_shader(const CountedPtr<IShader>& new_shader);
  // Reloads the shader when its files changed; true when the parameters
  // were rebuilt.
  bool reload(bool force);
  // Follows a reloaded shader, then commits every parameter.
  void update();
  // Takes a material record's "properties"; texture resources wait for the
  // next update.
  void load(const DynamicDataStruct& record);
  using IMaterial::load;  // loading from another object stays reachable
  // The shader's state of the other: shader, time, serial and flag.
  void assign(const MaterialGL& other);
  MaterialParameter* get_parameter(const char* parameter_name) const;
  void add_parameter(const CountedPtr<MaterialParameter>& parameter);

  int64_t get_modification_time() const { return modification_time; }
  uint32_t get_serial() const { return serial; }
  uint32_t get_name_hash() const { return name_hash; }
  bool is_modified() const { return modified; }
  void set_modified(bool on) { modified = on; }
  const DynamicDataStruct& get_record() const { return record; }
  // A configuration variable linked to a float property ("GlobalVar")
  // changed: the parameter takes its value.
  void on_variable_changed(const char* variable);

 private:
  // Replaces the parameters by clones of the shader's.
  void bind_shader();
  // Rebuilds from the same shader; the default material stays uncounted.
  void rebind_keeping_values();
  void hold_shader(const CountedPtr<IShader>& new_shader);
  void connect_variables();
  void disconnect_variables();

  std::string name;
  IShader* shader = nullptr;
  // Null for a shader's default material.
  CountedPtr<IShader> held_shader;
  std::vector<CountedPtr<MaterialParameter>> parameters;
  DynamicDataStruct record;
  std::vector<sigc::connection> variable_connections;
  int64_t modification_time = 0;
  uint32_t name_hash = 0;
  uint32_t serial = 0;
  bool modified = false;
};
