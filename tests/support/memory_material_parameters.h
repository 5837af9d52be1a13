/*
 * Keeps parameter values in plain public members that tests can set and read directly.
 * MemoryParameterBase derives from the engine's view class for a kind and supplies the name, an
 * empty description and the apply counter; the classes built on it add the value and its
 * accessors. Setting a value does not call apply, and apply sends nothing anywhere.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/byte_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"

// Parameter handles in main memory, one per kind, for materials without a
// graphics back end. `applied` counts apply calls.
template <typename View>
class MemoryParameterBase : public View {
 public:
  explicit MemoryParameterBase(std::string n) : name(std::move(n)) {}
  std::string get_name() const override { return name; }
  std::string get_description() const override { return {}; }
  void apply() override { ++applied; }

  std::string name;
  int applied = 0;
};

class MemoryFloatParameter : public MemoryParameterBase<FloatMaterialParameter> {
 public:
  MemoryFloatParameter(std::string n, float v) : MemoryParameterBase(std::move(n)), value(v) {}
  float get_value() const override { return value; }
  void set_value(float v) override { value = v; }
  float value;
};

class MemoryVectorParameter : public MemoryParameterBase<VectorMaterialParameter> {
 public:
  MemoryVectorParameter(std::string n, Vector4D v) : MemoryParameterBase(std::move(n)), value(v) {}
  Vector4D get_value() const override { return value; }
  void set_array(int32_t count, const Vector4D* values) override {
    // A single vector is stored, so a count of 3 keeps just values[0]; a count of 0 or a null
    // pointer leaves the value as it was.
    if (count > 0 && values) value = values[0];
  }
  void set_value(const Vector4D& v) override { value = v; }
  Vector4D value;
};

// Stands for a matrix handle, the only block values there are.
class MemoryBlockParameter : public MemoryParameterBase<BlockMaterialParameter> {
 public:
  explicit MemoryBlockParameter(std::string n) : MemoryParameterBase(std::move(n)) {
    // Gives an unset handle a defined value that does not depend on what Matrix4D's default
    // constructor leaves.
    value.load_identity();
  }
  Matrix4D get_value() const override { return value; }
  void set_value(const Matrix4D& v) override { value = v; }
  bool get_flag() const override { return flag; }
  // Independent of the matrix: set_value does not touch the flag, nor does this touch the value.
  void set_flag(bool on) override { flag = on; }
  Matrix4D value;
  bool flag = false;
};

class MemoryByteParameter : public MemoryParameterBase<ByteMaterialParameter> {
 public:
  MemoryByteParameter(std::string n, uint8_t v) : MemoryParameterBase(std::move(n)), value(v) {}
  uint8_t get_value() const override { return value; }
  void set_value(uint8_t v) override { value = v; }
  uint8_t value;
};

class MemoryIntParameter : public MemoryParameterBase<IntMaterialParameter> {
 public:
  MemoryIntParameter(std::string n, int32_t v) : MemoryParameterBase(std::move(n)), value(v) {}
  int32_t get_value() const override { return value; }
  void set_value(int32_t v) override { value = v; }
  int32_t value;
};

class MemoryTextureParameter : public MemoryParameterBase<TextureMaterialParameter> {
 public:
  // Takes the resource id alone; the texture id starts at -1 and the handle starts as no render
  // target.
  MemoryTextureParameter(std::string n, int32_t resource)
      : MemoryParameterBase(std::move(n)), resource_id(resource) {}
  int32_t get_texture_id() const override { return texture_id; }
  int32_t get_resource_id() const override { return resource_id; }
  bool is_render_target() const override { return render_target; }
  // Changes the flag and the pointer only. texture_id and bound_target keep their earlier values,
  // so is_render_target has to be checked before either pointer is taken as the current binding.
  void set_texture(TextureHandle* texture) override {
    render_target = false;
    bound_texture = texture;
  }
  void set_render_target(RenderTarget* target, bool) override {
    render_target = true;
    // A plain pointer that does not keep the target alive; whoever passes it must.
    bound_target = target;
  }
  // The texture and render target forms share texture_id and differ in the flag: calling both with
  // 5 leaves the id at 5, and is_render_target tells which came last.
  void set_texture_by_id(int32_t id) override {
    texture_id = id;
    render_target = false;
  }
  void set_render_target_by_id(int32_t id) override {
    texture_id = id;
    render_target = true;
  }
  void set_resource(int32_t id) override { resource_id = id; }
  // Unlike set_texture_by_id, this leaves the render target flag as it is.
  void set_texture_id(int32_t id) override { texture_id = id; }
  int32_t resource_id;
  int32_t texture_id = -1;
  bool render_target = false;
  // The target set_render_target was last given.
  RenderTarget* bound_target = nullptr;
  // The texture object set_texture was last given (not counted).
  TextureHandle* bound_texture = nullptr;
};
