#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/utilities/constant_id_list.h"
#include "core_engine/scene/logic/physics_processor/pick_result.h"
#include "core_engine/scene/logic/physics_processor/volume_collision.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"

namespace Scene {
class CameraNode;
class Node;
class SceneGraph;
class VolumeNode;
}  // namespace Scene

// The widget that shows scene graphs: each frame it renders the active
// registered camera's scene into its rectangle, and it turns widget
// positions into rays that pick the scene's nodes. Main thread only.
class CameraWidget : public Widget {
 public:
  // One registered camera with the scene graph it sees. A destroyed camera
  // node frees its entry.
  class CameraEntry : public IManagedObject {
   public:
    CameraEntry(Scene::CameraNode* node, Scene::SceneGraph* graph) : camera(node), scene(graph) {}
    ~CameraEntry() override { watch.disconnect(); }

    Scene::CameraNode* camera;
    Scene::SceneGraph* scene;
    sigc::connection watch;
  };

  // What picking found, before sorting.
  struct PickRecord {
    Scene::Node* owner = nullptr;
    int32_t object_id = 0;
    Scene::VolumeNode* volume = nullptr;
    double distance = 0.0;
    // Set by the precise pick only; records with it sort through the signal.
    CameraWidget* widget = nullptr;
  };

  static constexpr int32_t NO_CAMERA = -1;
  static constexpr int32_t MIN_WIDTH = 80;
  static constexpr int32_t MIN_HEIGHT = 100;
  static constexpr uint32_t BAR_COLOR = 0xFF000000u;

  CameraWidget();
  ~CameraWidget() override;

  // Registers the pair; the only registered camera becomes the active one.
  int32_t add_camera(Scene::CameraNode* camera, Scene::SceneGraph* scene);
  void set_active_camera(int32_t id);
  int32_t get_active_camera() const { return active_camera; }
  // The node of the active camera, or null.
  Scene::CameraNode* get_active_camera_node() const;
  const ConstantIDList<CameraEntry>& get_cameras() const { return cameras; }

  // One frame of the active camera's scene into the viewport, top-left
  // coordinates; the options go to the frame state with the clear byte.
  void render(int32_t vx, int32_t vy, int32_t vw, int32_t vh, uint8_t option0, uint8_t option1,
              uint8_t clear);
  // Renders once over the whole screen with the named path, then restores
  // the previous one; nothing when the renderer lacks the path.
  void render_with_path(const std::string& path);
  // Drawn over the view: the background while the lists are off, the bars.
  void draw_decorations();

  void set_clear_background(bool on) { clear_background = on ? 1 : 0; }
  bool get_clear_background() const { return clear_background != 0; }
  void set_enabled(bool on);
  bool is_render_enabled() const { return render_enabled != 0; }
  void set_top_bar(int32_t h) { top_bar = h; }
  void set_bottom_bar(int32_t h) { bottom_bar = h; }
  int32_t get_top_bar() const { return top_bar; }
  int32_t get_bottom_bar() const { return bottom_bar; }
  bool are_render_lists_disabled() const { return render_lists_disabled != 0; }

  void set_background_color(const RGBA_Color& color);
  // The texture by its renderer name; an unknown name gives id 0.
  void set_background_texture(const std::string& name);
  void clear_background_style();
  const StyleBox& get_background() const { return background; }

  Scene::SceneRenderSettings& get_render_settings() { return render_settings; }
  RenderListSet& get_render_lists() { return *render_lists; }
  const Scene::PickResult& get_pick_result() const { return pick_result; }

  // Widget position and depth 0..1 to world, and back, through the active
  // camera over the whole draw area; the zero vector without one.
  Vector3D unproject(float px, float py, float depth);
  Vector3D project(const Vector3D& point);

  void pick_objects(float max_distance, std::vector<Scene::Node*>& out, int32_t px, int32_t py);
  void pick_nodes(float max_distance, std::vector<Scene::Node*>& out, int32_t px, int32_t py,
                  int32_t object_type);
  void pick_volumes(float max_distance,
                    std::vector<std::pair<Scene::Node*, Scene::VolumeNode*>>& out, int32_t px,
                    int32_t py, int32_t object_type);

  // The frame flag handed to the frame state; 0 here.
  virtual uint8_t get_frame_flag() const { return 0; }

  // ---- Widget
  void draw() override;
  void draw_over() override { draw_decorations(); }
  bool handle_event(Event* event) override;

  // ---- Signals and fields, in order.
  // Hides Widget::mouse_button: (button, x, y) on a press over the widget.
  sigc::signal<void(int32_t, int32_t, int32_t)> mouse_button;
  // (buttons, x, y) every frame with the last mouse state.
  sigc::signal<void(int32_t, int32_t, int32_t)> mouse_tracked;
  sigc::signal1<bool, int, OrAccumulator> pick_object_request;
  sigc::signal4<bool, int, int, double, double, OrAccumulator> pick_object_sort;

 protected:
  Scene::SceneRenderSettings render_settings;
  ConstantIDList<CameraEntry> cameras;
  int32_t active_camera = NO_CAMERA;
  int32_t top_bar = 0;
  int32_t bottom_bar = 0;
  uint8_t clear_background = 0;
  // Widget::enabled is the input switch; this one is the rendering's.
  uint8_t render_enabled = 1;
  uint8_t render_lists_disabled = 0;
  int32_t mouse_x = 0;
  int32_t mouse_y = 0;
  uint8_t mouse_buttons = 0;
  FrameTimerEvent update_timer;
  CountedPtr<RenderListSet> render_lists;
  StyleBox background;

 private:
  CameraEntry* active_entry() const;
  void camera_destroyed(uint32_t id);
  void read_render_lists_switch();
  void tick();
  // The ray from the active camera through the widget point; false, with
  // the log line, without an active camera.
  bool make_ray(float max_distance, int32_t px, int32_t py, const char* module, RayVolume& ray,
                Vector3D& eye, CameraEntry*& entry);
  // The ray ended just past the first physics hit, when there is physics.
  void clip_ray_by_physics(CameraEntry& entry, RayVolume& ray);
  void sort_records(std::vector<PickRecord>& records);
  // Fills records_ with the visible volumes of the type on the ray through
  // (px, py), clipped by physics, and their visible owners, sorted.
  void collect_volume_records(float max_distance, int32_t px, int32_t py, int32_t object_type);

  Scene::PickResult pick_result;
  Scene::VolumeCollision volume_tests;
  std::vector<PickRecord> records_;
  sigc::connection variable_watch_;
};
