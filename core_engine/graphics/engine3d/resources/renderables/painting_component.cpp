/*
 * Keeps one object's tint colours and copies them into a shader parameter that other objects also
 * write. The constructor looks the parameter up by name; the setters change just the local array,
 * and update_painting_colors sends it out before a draw. Colours set after that push therefore
 * show at the next one.
 */
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"

#include <bit>

#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kShaderName = "character.armor";
constexpr const char* kParameterName = "PaintingColors";
constexpr float kByteToFloat = 1.0f / 255.0f;

const std::array<Vector4D, PaintingComponent::kColorCount> kDefaultColors = [] {
  std::array<Vector4D, PaintingComponent::kColorCount> table;
  table.fill(Vector4D(1.0f, 1.0f, 1.0f, 1.0f));
  return table;
}();

}  // namespace

PaintingComponent::PaintingComponent() : colors(kDefaultColors) {
  Renderizer* renderer = Renderizer::get_instance();
  CountedPtr<IShader> shader =
      renderer ? renderer->get_material(kShaderName) : CountedPtr<IShader>();
  if (!shader) return;
  const int32_t id = shader->find_parameter(kParameterName);
  if (id < 0) {
    log_message(std::string("PaintingComponent: ") + kShaderName + " has no parameter " +
                    kParameterName + "\n",
                "Engine3D", Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  // When the lookup fails, the pointer stays null: colours are still stored, and
  // update_painting_colors does nothing.
  shared_parameter = MaterialParameter::as_kind1(shader->get_parameter(id));
}

std::unique_ptr<IManagedObject> PaintingComponent::clone() const {
  // The copy constructor is private, so std::make_unique could not call it from outside the class.
  return std::unique_ptr<IManagedObject>(new PaintingComponent(*this));
}

void PaintingComponent::set_color_param(uint32_t index, uint32_t row, float r, float g, float b,
                                        float a) {
  // Bounding both values first keeps the sum below from wrapping: it reaches at most 11 + 6 * 11 =
  // 77, which the next test rejects. Index 2 in row 1 gives entry 8.
  if (index >= kColorCount || row >= kColorCount) return;
  const uint32_t entry = index + kPartCount * row;
  if (entry >= kColorCount) return;
  colors[entry] = Vector4D(r, g, b, a);
}

void PaintingComponent::set_color_param_rgba(uint32_t index, uint32_t row,
                                             const RGBA_Color& colour) {
  set_color_param(index, row, colour.red * kByteToFloat, colour.green * kByteToFloat,
                  colour.blue * kByteToFloat, colour.alpha * kByteToFloat);
}

void PaintingComponent::clear_color_pair(uint32_t index) {
  // All bits set is a NaN, which compares unequal even to itself, so an unset entry cannot be
  // found with ==.
  const float unset = std::bit_cast<float>(0xFFFFFFFFu);
  for (uint32_t entry : {index, index + kPartCount}) {
    // A part past the first row has no second entry.
    if (entry < kColorCount && entry >= index) colors[entry] = Vector4D(unset, unset, unset, unset);
  }
}

void PaintingComponent::reset_colors() {
  colors = kDefaultColors;
}

void PaintingComponent::update_painting_colors() {
  if (shared_parameter) shared_parameter->set_array(kColorCount, colors.data());
}
