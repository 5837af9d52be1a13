#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/render_list_component.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The colours that tint a character's armour and skin: twelve RGBA entries,
// entry (index, row) at index + 6 * row, that go into the parameter
// "PaintingColors" shared by every material of the shader "character.armor".
// No lock: it belongs to the thread that draws the character.
class alignas(16) PaintingComponent : public RenderListComponent {
 public:
  static constexpr uint32_t kColorCount = 12;
  static constexpr uint32_t kPartCount = 6;
  static constexpr const char* kName = "PaintingComponent";

  // The default colours, and the shared parameter when the renderer's
  // loader has the shader with a vector parameter of that name.
  PaintingComponent();
  ~PaintingComponent() override = default;

  const std::string& get_component_name() const override { return name; }
  // Each painted object pushes its own colours before it is drawn.
  void before_object_draw() override { update_painting_colors(); }
  // The same shared parameter and colours.
  std::unique_ptr<IManagedObject> clone() const override;

  // Entries outside the twelve are ignored.
  void set_color_param(uint32_t index, uint32_t row, float r, float g, float b, float a);
  void set_color_param_rgba(uint32_t index, uint32_t row, const RGBA_Color& colour);
  // Marks both colours of a part unset (every bit of the entry set).
  void clear_color_pair(uint32_t index);
  void reset_colors();
  // Hands all twelve entries to the shared parameter, when there is one.
  void update_painting_colors();

  const std::array<Vector4D, kColorCount>& get_colors() const { return colors; }
  VectorMaterialParameter* get_shared_parameter() const { return shared_parameter.get(); }

 private:
  PaintingComponent(const PaintingComponent& other) = default;

  std::string name = kName;
  CountedPtr<VectorMaterialParameter> shared_parameter;
  std::array<Vector4D, kColorCount> colors;
};
