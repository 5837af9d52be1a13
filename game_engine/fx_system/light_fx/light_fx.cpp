/*
 * Runs a point light through fade in, main time and fade out. start fills the light from the
 * descriptor, so setup belongs before it; it also attaches the effect's node to the scene graph
 * and hangs the light node below it. Each process call then advances phase_time, checks the
 * anchor, moves the node and sets the intensity for the current phase. Two signals guard the
 * pointers in between: one raises point_lost, the other clears light_node, after which the setters
 * do nothing.
 */
#include "game_engine/fx_system/light_fx/light_fx.h"

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

LightFX::LightFX(IEffect* parent, int32_t id) : EffectBase(parent, id) {}

LightFX::~LightFX() {
  light_watch.disconnect();
  // The lambda on this signal captures this, and the counted point may outlive the light; a
  // connection left open would call into a destroyed object.
  point_watch.disconnect();
}

CSPEffect LightFX::create(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new LightFX(parent, id));
}

bool LightFX::setup(const LightDescriptor* from) {
  if (!from) return false;
  descriptor = *from;
  return true;
}

CSPEffect LightFX::clone(IEffect* parent, int32_t id) {
  CSPEffect made = create(parent, id);
  // The cast holds because create makes nothing but a LightFX.
  static_cast<LightFX*>(made.get())->setup(&descriptor);
  return made;
}

bool LightFX::start(const CSPReferencePoint& at, const DynamicDataStruct*, float) {
  // On a restart the former point must be let go first, or its loss would end the light at its new
  // place.
  point_watch.disconnect();
  point = at;
  point_lost = false;
  if (point) point_watch = point->lost.connect([this] { point_lost = true; });
  IFXManager* manager = IFXManager::get_instance();
  Scene::ClientSceneGraph* graph = manager ? manager->get_scene_graph() : nullptr;
  // Drawn and following: the node places itself at the light's position
  // each frame, and a node that is not drawn would hide the light below it.
  if (!graph || !attach_node(graph->get_root_node(), true, nullptr, true, true)) return false;
  if (point) {
    box_centre = point->get_position();
    get_node()->set_position(box_centre);
  }
  light_node = graph->create_light_node();
  light_watch = light_node->destroyed.connect(sigc::mem_fun(*this, &LightFX::light_node_gone));
  Light& light = light_node->get_light();
  light.set_second_color(descriptor.color.x, descriptor.color.y, descriptor.color.z,
                         LightDescriptor::kColorAlpha);
  light.intensity = descriptor.intensity;
  light.set_type(Light::POINT);
  light.range_start = descriptor.range_start;
  light.range_end = descriptor.range_end;
  light.set_flag(true);
  light_node->state = 1;
  light.flickering = descriptor.flickering;
  if (descriptor.flickering) {
    light.flickering_offset = descriptor.flickering_offset;
    light.flickering_speed = descriptor.flickering_speed;
    light.flickering_texture = descriptor.flickering_texture_resource_id;
  }
  // The node's own light volume, sized to the reach.
  light_node->update_volume_size();
  get_node()->add_child(light_node, true);
  phase = FADE_IN;
  phase_time = 0.0f;
  return true;
}

bool LightFX::anchor_lost() const {
  if (!point || point_lost) return true;
  // A point that follows no effect answers -1 and is lost through its signal alone. One that
  // follows an effect is also lost when the manager no longer finds that id.
  const int32_t followed = point->get_effect_id();
  if (followed == -1) return false;
  IFXManager* manager = IFXManager::get_instance();
  return !manager || !manager->get_effect(followed);
}

bool LightFX::process(float elapsed) {
  // A tick of 250 ms adds 0.25.
  phase_time += elapsed / kMillisecondsPerUnit;
  // Must precede the use of point below, since a null point counts as lost.
  if (anchor_lost()) {
    stop_emitting_and_die();
    die();
    return true;
  }
  box_centre = point->get_position();
  if (EffectNode* node = get_node()) node->set_position(box_centre);
  const LightDescriptor& d = descriptor;
  const float full = d.intensity;
  switch (phase) {
    case FADE_IN:
      // A zero fade-in shines at once.
      if (d.blend_in_duration > 0.0f && phase_time <= d.blend_in_duration) {
        // With intensity 2 and a fade in of 0.5, a phase time of 0.25 gives 2 * 0.25 / 0.5 = 1.
        set_intensity(full * phase_time / d.blend_in_duration);
      } else {
        set_phase(MAIN);
        set_intensity(full);
        set_range(d.range_start, d.range_end);
      }
      break;
    case MAIN:
      // For a loop with a main time of 1, a phase time of 1.1 becomes 0.1. At most one period is
      // taken off per call.
      if (phase_time > d.main_duration) {
        if (!d.loop) {
          set_phase(FADE_OUT);
        } else if (d.main_duration > 0.0f) {
          // The overshoot stays, so long ticks do not drift.
          phase_time -= d.main_duration;
        } else {
          phase_time = 0.0f;
        }
      }
      // Also runs on the call that switches to the fade out, so dimming begins with the next call.
      set_intensity(full);
      break;
    case FADE_OUT:
      // A zero fade-out ends at once.
      if (d.blend_out_duration > 0.0f && phase_time <= d.blend_out_duration) {
        // The constant serves as the plain 1 here: at a quarter of the fade, intensity 2 gives (1
        // - 0.25) * 2 = 1.5.
        set_intensity((LightDescriptor::kColorAlpha - phase_time / d.blend_out_duration) * full);
      } else {
        set_phase(FINISHED);
        set_intensity(0.0f);
        set_range(0.0f, kFinishedRangeEnd);
      }
      break;
    default:
      break;
  }
  return true;
}

void LightFX::stop_emitting_and_die() {
  set_phase(FADE_OUT);
}

bool LightFX::is_finished() {
  return dead || phase == FINISHED;
}

void LightFX::draw(float, CustomRenderList&, const Matrix4D*, const Matrix4D&) {}

void LightFX::set_phase(int32_t next) {
  phase = next;
  phase_time = 0.0f;
}

void LightFX::set_range(float start, float end) {
  if (!light_node) return;
  light_node->get_light().range_start = start;
  light_node->get_light().range_end = end;
  // The volume is derived from the reach, so without this the light would be culled by its old
  // size.
  light_node->update_volume_size();
}

void LightFX::set_intensity(float value) {
  if (light_node) light_node->get_light().intensity = value;
}

void LightFX::light_node_gone() {
  light_watch.disconnect();
  light_node = nullptr;
}

}  // namespace Effect
