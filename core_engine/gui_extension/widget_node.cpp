/*
 * Draws a widget tree over the view at the place where a scene node projects, by queueing the
 * tree's meshes for the GUI pass. The constructor builds a hidden top widget and a visibility
 * volume that holds this node. queue_meshes hands the GUI list to queue_for_pass, which redraws
 * the tree, projects the node through the camera widget and walks the tree with add_widget_meshes.
 * Nothing is queued until a camera widget is set and the top widget is shown. The offsets from
 * keep_on_screen stay in the node and are applied during that walk.
 */
#include "core_engine/gui_extension/widget_node.h"

#include <cmath>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/gui_extension/widget_node_constants.h"
#include "core_engine/gui_extension/widget_node_top_widget.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"

namespace {

namespace k = widget_node_constants;

constexpr const char* kRenderModeVar = "vg_render_mode";
constexpr const char* kVideoCaptureVar = "vg_video_capture_mode";

// The frame's main camera: the list's set's, else the list's own.
Camera* frame_camera(CustomRenderList& list) {
  if (list.owner_set && list.owner_set->frame_state) {
    if (Camera* camera = list.owner_set->frame_state->cameras[0].get()) return camera;
  }
  return list.camera.get();
}

}  // namespace

WidgetNode::WidgetNode() : top_widget(std::make_unique<WidgetNodeTopWidget>()) {
  set_name("WidgetNode");
  auto* area = new Drawable_GUIMesh();
  // The node hands the meshes to the scene; the area never draws on screen.
  area->set_drawn_by_owner(true);
  top_widget->set_draw_area(area);
  // Starts hidden: queue_for_pass returns early until the top widget is shown, whatever the
  // volume's own visibility says.
  top_widget->hide();

  auto* volume = new Scene::VisibilityVolumeNode();
  auto* box = new BoxVolume();
  box->set(Vector3D(-k::kBoxHalfSize, -k::kBoxHalfSize, -k::kBoxHalfSize),
           Vector3D(k::kBoxHalfSize, k::kBoxHalfSize, k::kBoxHalfSize));
  volume->set_original_own_volume(box);
  add_child(volume, true);
  volume->add_node(this);
  // A plain pointer, cleared by the handler below when the volume is destroyed; set_visible and
  // is_visible test it before use.
  volume_node = volume;
  connections.push_back(volume->destroyed.connect([this] { volume_node = nullptr; }));

  MaterialState& state = *rendering_parameters;
  state.switches[0] = true;
  state.switches[1] = false;
  state.switches[2] = false;
  state.render_value = k::kNodeRenderValue;

  if (GlobalVars* vars = GlobalVars::get_instance()) {
    connections.push_back(vars->get_variable_signal(kVideoCaptureVar).connect(sigc::hide([this] {
      on_variable_changed(kVideoCaptureVar);
    })));
  }
  // Sets pass_mask and draw_enabled from the current values, since a signal tells only of later
  // changes.
  on_variable_changed(kRenderModeVar);
  on_variable_changed(kVideoCaptureVar);
}

WidgetNode::~WidgetNode() {
  // The children go after this body; their signals must not reach it.
  for (sigc::connection& c : connections) c.disconnect();
  camera_widget_watch.disconnect();
}

Widget* WidgetNode::get_top_widget() const {
  return top_widget.get();
}

void WidgetNode::set_stay_on_screen(bool on) {
  stay_on_screen = on ? 1 : 0;
  // add_widget_meshes adds the offsets without looking at the flag, so they must be zeroed here or
  // the last shift would stay.
  if (!on) {
    screen_offset_x = 0;
    screen_offset_y = 0;
  }
}

void WidgetNode::set_camera_widget(CameraWidget* widget) {
  // The old watch goes first; otherwise the former widget's destruction would clear the pointer to
  // the new one.
  camera_widget_watch.disconnect();
  camera_widget = widget;
  if (widget) {
    camera_widget_watch = widget->destroyed.connect(sigc::hide([this] { forget_camera_widget(); }));
  }
}

void WidgetNode::forget_camera_widget() {
  camera_widget_watch.disconnect();
  camera_widget = nullptr;
}

void WidgetNode::set_visible(bool on) {
  if (volume_node) volume_node->set_visible(on);
}

bool WidgetNode::is_visible() const {
  // The qualified call skips virtual dispatch and asks the base Node version about the volume.
  return volume_node && volume_node->Scene::Node::is_visible();
}

void WidgetNode::on_variable_changed(const std::string& name) {
  if (name == kRenderModeVar) {
    Renderizer* renderer = Renderizer::get_instance();
    // Without a renderer the forward mask is taken.
    pass_mask = renderer && renderer->is_deferred() ? k::kDeferredPassMask : k::kForwardPassMask;
  } else if (name == kVideoCaptureVar) {
    GlobalVars* vars = GlobalVars::get_instance();
    const int capture =
        vars && vars->is_var(kVideoCaptureVar) ? vars->get_int_var(kVideoCaptureVar) : 0;
    // A missing variable or a missing GlobalVars counts as 0, so drawing stops only for a capture
    // value other than 0.
    draw_enabled = capture == 0 ? 1 : 0;
  }
}

void WidgetNode::queue_meshes(RenderListSet& lists) {
  if (CustomRenderList* list = lists.lists[RenderListSet::LIST_GUI].get()) {
    queue_for_pass(k::kGuiPass, *list);
  }
}

Vector3D WidgetNode::get_distance_scale(const Matrix4D& view) {
  // In view space the camera is the origin, so the length is the node's distance from it.
  const Vector3D p = view * get_world_position();
  float s = p.length() * scale_factor;
  // The lower limit first: with crossed limits the upper one wins.
  if (s < min_scale) s = min_scale;
  if (s > max_scale) s = max_scale;
  // With the default limits and factor, distance 15 gives 10 / 15 = 0.67, while distance 5 is
  // raised to 10 and gives 1. The zero test avoids a division by zero when the limits let s reach
  // 0.
  const float scale = s == 0.0f ? 0.0f : k::kDistanceScale / s;
  return Vector3D(scale, scale, s);
}

Matrix4D WidgetNode::get_billboard_matrix(const Matrix4D& view) {
  const float scale = get_distance_scale(view).x;
  Matrix4D billboard;
  billboard.set_spherical_billboard(view, get_world_matrix());
  // Stretches a unit quad to the widget's size in pixels times the distance scale. queue_for_pass
  // does not use this matrix; it keeps the pixel size constant.
  billboard.scale(scale * static_cast<float>(top_widget->get_width()),
                  scale * static_cast<float>(top_widget->get_height()), scale);
  return billboard;
}

Vector3D WidgetNode::get_anchor_position(const Matrix4D& view) {
  // The top-left corner of a widget standing centred on the node.
  return get_billboard_matrix(view) * Vector3D(-0.5f, 1.0f, 0.0f);
}

void WidgetNode::keep_on_screen(int32_t x, int32_t y, int32_t w, int32_t h, int32_t view_w,
                                int32_t view_h) {
  int32_t dx = 0;
  int32_t dy = 0;
  // The right edge is corrected first, then the left, so a widget wider than the view keeps its
  // left edge visible. With x = 790, w = 100 and view_w = 800, dx is -90; with x = -50 and w =
  // 900, dx is first -50, then 50. The vertical axis works alike, favouring the top.
  if (x + w > view_w) dx = view_w - (x + w);
  if (x + dx < 0) dx = -x;
  if (y + h > view_h) dy = view_h - (y + h);
  if (y + dy < 0) dy = -y;
  screen_offset_x = dx;
  screen_offset_y = dy;
}

void WidgetNode::queue_for_pass(uint32_t pass_id, CustomRenderList& list) {
  if (!top_widget->is_visible() || !draw_enabled || !camera_widget) return;
  // 1. The tree's meshes brought up to date now.
  top_widget->queue_redraw();
  top_widget->draw_tree();

  // 2. Widget pixels to the camera widget's view.
  Drawable* view_area = camera_widget->get_draw_area();
  Camera* camera = frame_camera(list);
  if (!view_area || !camera) return;
  const int32_t view_w = view_area->get_width();
  const int32_t view_h = view_area->get_height();
  if (view_w <= 0 || view_h <= 0) return;
  // project gives pixels of the camera widget's view in x and y and a depth in z; the negated
  // range test below also rejects a NaN depth.
  const Vector3D at = camera_widget->project(get_world_position());
  // Behind the camera or past its far plane.
  if (!(at.z >= 0.0f && at.z <= 1.0f)) return;
  const int32_t w = top_widget->get_width();
  const int32_t h = top_widget->get_height();
  // Horizontal centre and bottom edge sit on the projected point: for at = (200, 100) and a widget
  // of 80 x 30, left is 160 and top is 70.
  const auto left = static_cast<int32_t>(std::lround(at.x - static_cast<float>(w) * 0.5f));
  const auto top = static_cast<int32_t>(std::lround(at.y - static_cast<float>(h)));
  if (stay_on_screen) keep_on_screen(left, top, w, h, view_w, view_h);
  // The GUI pass draws with the view alone: the matrix ends in clip space,
  // pixels scaled to -1..1 with y down, at the node's depth.
  Matrix4D matrix = camera->inverse_view;
  matrix.translate(-1.0f, 1.0f, 2.0f * at.z - 1.0f);
  matrix.scale(2.0f / static_cast<float>(view_w), -2.0f / static_cast<float>(view_h), 1.0f);
  matrix.translate(static_cast<float>(left), static_cast<float>(top), 0.0f);

  // 3. The meshes, in the GUI pass only.
  if (pass_id != k::kGuiPass) return;
  // Copied afresh on each call so that changes to the node's parameters carry over, with only the
  // state word replaced. The list is given the address of this member, which stays valid after the
  // call.
  mesh_parameters.assign(*rendering_parameters);
  mesh_parameters.render_value = k::kMeshRenderValue;
  add_widget_meshes(*top_widget, matrix, list, true);
}

void WidgetNode::add_widget_meshes(Widget& widget, const Matrix4D& matrix, CustomRenderList& list,
                                   bool top) {
  if (!widget.is_visible()) return;
  if (auto* area = dynamic_cast<Drawable_GUIMesh*>(widget.get_draw_area())) {
    GUIMesh* mesh = area->get_mesh();
    if (mesh && mesh->get_surface_count() > 0) {
      list.add_mesh_surfaces(*mesh, &mesh_parameters, matrix);
    }
  }
  // Children are added after their parent, in child order. Each gets its own copy of the matrix,
  // so one child's shift does not reach its siblings.
  for (int32_t i = 0; i < widget.get_child_count(); ++i) {
    Widget* child = widget.get_child(i);
    if (!child || !child->is_visible()) continue;
    Matrix4D placed = matrix;
    float dx = static_cast<float>(child->get_pos_x() + child->get_offset_x());
    float dy = static_cast<float>(child->get_pos_y() + child->get_offset_y());
    // The screen shift enters once, at the first level below the top widget; deeper levels inherit
    // it through the matrix and would be shifted twice if it were added again.
    if (top) {
      dx += static_cast<float>(screen_offset_x);
      dy += static_cast<float>(screen_offset_y);
    }
    placed.translate(dx, dy, 0.0f);
    add_widget_meshes(*child, placed, list, false);
  }
}
