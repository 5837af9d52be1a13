#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/chronometer.h"
#include "game_engine/fx_system/info_billboard/info_billboard_modifier.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_base.h"

class GUIMesh;

namespace Effect {

// A short-lived text floating in the world and facing the camera (damage
// numbers, notices above characters). The text is written once into a GUI
// mesh by the text renderer, each surface drawn with a material of the
// "info_billboard" shader; modifiers move it and change its colour while it
// lives. Made from descriptions only (effect type "info_billboard"). Log
// module "CInfoBillboard". Main thread only.
class CInfoBillboard : public EffectBase {
 public:
  static constexpr const char* kType = "info_billboard";
  static constexpr const char* kModule = "CInfoBillboard";
  static constexpr const char* kMaterialName = "info_billboard";
  static constexpr const char* kMissingText = "text_not_found";
  static constexpr float kDefaultLifeMs = 3000.0f;
  // The box before the text is known: a cube of this side.
  static constexpr float kInitialBoxSide = 1.0f;
  // The box per unit of the text's scaled extent.
  static constexpr float kBoxFactor = 1.5f;
  // The draw's sort value.
  static constexpr uint32_t kRenderValue = 20;

  explicit CInfoBillboard(IEffect* parent = nullptr, int32_t id = -1);
  ~CInfoBillboard() override;

  // The creator filed under kType.
  static CSPEffect create(IEffect* parent, int32_t id);

  // ---- IEffect ----
  // Builds the billboard from `description` (false without one); the point
  // argument is not used: the anchor comes from the description.
  bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override;
  // Ages by `elapsed` ms.
  bool process(float elapsed) override;
  // Dead, or as old as its life span.
  bool is_finished() override;
  // Applies the modifiers and queues the text facing the camera.
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D& world) override;

  float get_age() const { return age; }
  float get_total_time_live() const { return total_time_live; }
  float get_scale_factor() const { return scale_factor; }
  float get_scaling() const { return scaling; }
  const std::string& get_text() const { return text; }
  // The text colour.
  const RGBA_Color& get_color() const { return color; }
  // The colour the text is drawn in now.
  const RGBA_Color& get_render_color() const { return own_state->color; }
  void set_render_color(const RGBA_Color& value) { own_state->color = value; }
  const FontRef& get_font() const { return font; }
  GUIMesh* get_text_mesh() const { return text_mesh.get(); }
  const std::vector<CSPInfoBillboardModifier>& get_modifiers() const { return modifiers; }
  const CSPReferencePoint& get_reference_point() const { return reference_point; }
  // The matrix of the last draw.
  const Matrix4D& get_billboard_matrix() const { return billboard_matrix; }

 private:
  void read_font(const DynamicDataStruct& description);
  void read_modifiers(const DynamicDataStruct& description);
  void build_text_mesh();

  Chronometer clock{true};
  CountedPtr<MaterialState> own_state;
  CSPReferencePoint reference_point;
  Matrix4D billboard_matrix = IDENTITY;
  CountedPtr<GUIMesh> text_mesh;
  FontRef font;
  std::vector<CSPInfoBillboardModifier> modifiers;
  std::string text = kMissingText;
  float scale_factor = 1.0f;
  float scaling = 1.0f;
  float total_time_live = kDefaultLifeMs;
  float age = 0.0f;
  float previous_age = 0.0f;
  RGBA_Color color{255, 255, 255, 255};
};

}  // namespace Effect
