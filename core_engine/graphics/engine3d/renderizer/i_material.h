#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/material_info.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/loadable_object.h"

class IShader;
class MaterialParameter;
class MaterialSnapshot;

// A live material: a shader with its own parameter values. The back end
// implements it; update_from and the loader hand-over are shared and live
// with the shader system (core_graphics_engine3d_shader_system), which every
// implementation links.
class IMaterial : public LoadableObject {
 public:
  IMaterial() : LoadableObject(-1) {}
  ~IMaterial() override = default;

  virtual bool initialize(const char* name, const CountedPtr<IShader>& shader) = 0;
  virtual std::string get_name() const = 0;
  virtual std::string get_shader_name() const = 0;
  virtual CountedPtr<IShader> get_shader() const = 0;
  virtual void set_shader(const CountedPtr<IShader>& shader) = 0;
  virtual bool is_ready() const = 0;
  virtual bool rebuild(bool force) = 0;
  virtual void copy_from(const IMaterial& other) = 0;
  virtual void set_material_info(const MaterialInfo& info) = 0;
  // Writes the snapshot's values into the parameters of the same names.
  virtual void update_from(const CountedPtr<MaterialSnapshot>& snapshot);
  virtual void refresh() = 0;
  // Called by the shader manager when it drops the material.
  virtual void clear_parameters() = 0;
  virtual MaterialParameter* get_parameter(int32_t index) const = 0;
  virtual uint16_t get_parameter_count() const = 0;
  // A new counted material with the same settings.
  virtual CountedPtr<IMaterial> clone() const = 0;
  // The sort id: the shader's priority key.
  virtual int32_t get_priority() const = 0;
  // Whether a tint may be written into it: by default, when it has a
  // vector parameter "MaterialColor".
  virtual bool allows_material_color() const;

  // Hand the material to, or take it from, the renderer's material loader;
  // nothing without one.
  static void register_material(const CountedPtr<IMaterial>& material);
  static void unregister_material(IMaterial* material);
};
