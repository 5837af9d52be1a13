#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class MaterialParameter;

// A compiled shader as the renderer hands it out by name; the back end
// implements it.
class IShader : public IManagedObject {
 public:
  // Index of the named parameter in the parameter list of this shader's
  // materials, or -1.
  virtual int32_t find_material_parameter(const char* name) = 0;
  // Parameter id, or -1.
  virtual int32_t find_parameter(const char* name) = 0;
  virtual MaterialParameter* get_parameter(int32_t id) = 0;
  // Technique index, or -1.
  virtual int32_t find_technique(const char* name) = 0;
  virtual int32_t get_technique() const = 0;
  virtual bool load(const char* name) = 0;
  virtual bool reload_if_changed() = 0;
  virtual void unload() = 0;
  virtual const std::string& get_name() const = 0;
  virtual int64_t get_modification_time() const = 0;
  virtual bool get_program_binaries(std::vector<uint8_t>& out) = 0;
  virtual CountedPtr<IMaterial> get_default_material() = 0;
  // The priority part of the draw-order key.
  virtual int32_t get_priority() const = 0;
  // The blend flag.
  virtual bool is_transparent() const = 0;
  // Bracket the re-binding of one pass's texture inputs after render
  // targets change: called before the first binding and after the last.
  virtual void begin_texture_inputs() {}
  virtual void end_texture_inputs() {}
};
