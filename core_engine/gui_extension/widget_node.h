#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"

class CameraWidget;
class CustomRenderList;
class RenderListSet;
class Widget;
class WidgetNodeTopWidget;

namespace Scene {
class VisibilityVolumeNode;
}  // namespace Scene

// A widget tree shown in the scene at the node's place, for labels and bars
// above characters: drawn at constant pixel size over the camera widget's
// view, placed with its horizontal centre and bottom on the projected node.
// Its visibility volume decides when the frame setup queues it. Main thread
// only.
class WidgetNode : public Scene::GraphicNode {
 public:
  WidgetNode();
  ~WidgetNode() override;

  float get_min_scale() const { return min_scale; }
  void set_min_scale(float value) { min_scale = value; }
  float get_max_scale() const { return max_scale; }
  void set_max_scale(float value) { max_scale = value; }
  float get_scale_factor() const { return scale_factor; }
  void set_scale_factor(float value) { scale_factor = value; }
  bool get_stay_on_screen() const { return stay_on_screen != 0; }
  // Off also puts the widget back where the node projects.
  void set_stay_on_screen(bool on);
  bool is_draw_enabled() const { return draw_enabled != 0; }
  int32_t get_screen_offset_x() const { return screen_offset_x; }
  int32_t get_screen_offset_y() const { return screen_offset_y; }
  Widget* get_top_widget() const;
  Scene::VisibilityVolumeNode* get_mesh_node() const { return volume_node; }
  CameraWidget* get_camera_widget() const { return camera_widget; }
  // The widget whose camera projects the node; a destroyed one is forgotten.
  void set_camera_widget(CameraWidget* widget);

  // Through the volume node: nothing, and false, once it is gone.
  void set_visible(bool on);
  bool is_visible() const;

  void on_variable_changed(const std::string& name);

  void queue_meshes(RenderListSet& lists) override;
  void queue_for_pass(uint32_t pass_id, CustomRenderList& list) override;

  // (draw scale, draw scale, clamped distance) for the view.
  Vector3D get_distance_scale(const Matrix4D& view);
  Matrix4D get_billboard_matrix(const Matrix4D& view);
  Vector3D get_anchor_position(const Matrix4D& view);

 private:
  void forget_camera_widget();
  // Keeps the widget of (x, y, w, h) inside the camera widget's w × h view.
  void keep_on_screen(int32_t x, int32_t y, int32_t w, int32_t h, int32_t view_w, int32_t view_h);
  void add_widget_meshes(Widget& widget, const Matrix4D& matrix, CustomRenderList& list, bool top);

  float min_scale = 10.0f;
  float max_scale = 20.0f;
  float scale_factor = 1.0f;
  uint8_t stay_on_screen = 0;
  uint8_t draw_enabled = 1;
  int32_t screen_offset_x = 0;
  int32_t screen_offset_y = 0;
  std::unique_ptr<WidgetNodeTopWidget> top_widget;
  CameraWidget* camera_widget = nullptr;
  Scene::VisibilityVolumeNode* volume_node = nullptr;
  std::vector<sigc::connection> connections;
  sigc::connection camera_widget_watch;
  // The node's parameters with the widget meshes' state word.
  MaterialState mesh_parameters;
};
