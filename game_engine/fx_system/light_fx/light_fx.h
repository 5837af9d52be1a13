#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/light_fx/light_descriptor.h"

namespace Scene {
class LightNode;
}

namespace Effect {

// A dynamic point light that follows a reference point: it fades in, shines
// for its main time (for ever when it loops), fades out and ends. The light
// node hangs under the effect's node, which the effect owns; the node's
// light volume is sized to the light's reach, so the light is culled by it.
// A light whose anchor is lost (no point, a lost node, a followed effect
// that is gone) ends at once. Effect type "light_fx". Main thread only.
class LightFX : public EffectBase {
 public:
  static constexpr const char* kType = "light_fx";
  // Manager milliseconds per light time unit: a unit is a second.
  static constexpr float kMillisecondsPerUnit = 1000.0f;
  // The reach of a finished light.
  static constexpr float kFinishedRangeEnd = 0.01f;
  enum Phase : int32_t { FADE_IN = 0, MAIN = 1, FADE_OUT = 2, FINISHED = 3 };

  explicit LightFX(IEffect* parent = nullptr, int32_t id = -1);
  ~LightFX() override;

  // The creator filed under kType.
  static CSPEffect create(IEffect* parent, int32_t id);

  // False for null; otherwise copies the descriptor.
  bool setup(const LightDescriptor* descriptor);

  // ---- IEffect ----
  // Places the light at `point` (which may be null) in the manager's scene
  // graph; false when there is no scene to place it in. The description and
  // the offset are not used.
  bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override;
  bool process(float elapsed) override;
  // Jumps to the fade out from any phase.
  void stop_emitting_and_die() override;
  // Dead, or past the fade out.
  bool is_finished() override;
  // A light of the same descriptor; the rest starts fresh.
  CSPEffect clone(IEffect* parent, int32_t id) override;
  // Lights draw nothing of their own.
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D& world) override;

  const LightDescriptor& get_descriptor() const { return descriptor; }
  int32_t get_phase() const { return phase; }
  float get_phase_time() const { return phase_time; }
  // Null before start and once the effect's node has gone.
  Scene::LightNode* get_light_node() const { return light_node; }
  const CSPReferencePoint& get_reference_point() const { return point; }

 private:
  void set_phase(int32_t next);
  void set_range(float start, float end);
  void set_intensity(float value);
  // No point, a point that lost its node, or a followed effect gone.
  bool anchor_lost() const;
  void light_node_gone();

  Scene::LightNode* light_node = nullptr;
  sigc::connection light_watch;
  LightDescriptor descriptor;
  int32_t phase = FADE_IN;
  float phase_time = 0.0f;
  CSPReferencePoint point;
  sigc::connection point_watch;
  bool point_lost = false;
};

}  // namespace Effect
