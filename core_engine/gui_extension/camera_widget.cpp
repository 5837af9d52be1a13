/*
 * Shows a scene through one of several cameras inside a GUI widget, picks scene nodes under a
 * pixel and reports the mouse. In a frame, draw takes the area between the bars and calls render,
 * which fills the shared render lists from the active camera's scene, sorts, draws and then
 * empties them. Picking builds a ray with unproject, gathers visible candidates from the spatial
 * index into records_ and sorts them. Input events update the stored mouse state, which tick sends
 * out on the timer. A camera's entry is removed when its node is destroyed.
 */
#include "core_engine/gui_extension/camera_widget.h"

#include <cmath>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/merge_sort.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/selection_volume_node.h"

namespace {

constexpr const char* kRenderListSwitch = "dbg_disable_renderlist";
constexpr const char* kDrawSwitch = "dbg_disable_draw_to_render_lists";
constexpr const char* kPickingSwitch = "dbg_disable_picking";
// How far past a physics hit the node pick's ray goes on.
constexpr float kPastHit = 0.01f;

// Nobody registers these switches: an unregistered one reads 0.
int switch_value(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_int_var(name) : 0;
}

void no_active_camera(const char* module) {
  log_message("No active camera\n", module, Logger::ERROR_MINOR, __FILE__, __LINE__);
}

CycleDebugger& build_probe() {
  static CycleDebugger probe("renderlist_build");
  return probe;
}

CycleDebugger& draw_probe() {
  static CycleDebugger probe("renderlist_draw");
  return probe;
}

// Gives a button's bit in the mouse_buttons mask: 1, 2 and 4 for buttons 1 to 3. Other buttons
// give 0, so setting or clearing their bit changes nothing.
uint8_t button_bit(uint8_t index) {
  switch (index) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    default:
      return 0;
  }
}

// Owners that are not dynamic objects share id 0, so handlers of the pick signals cannot tell them
// apart by id.
int32_t object_id_of(Scene::Node* owner) {
  auto* dynamic = dynamic_cast<Scene::DynamicObjectNode*>(owner);
  return dynamic ? dynamic->get_object_id() : 0;
}

}  // namespace

CameraWidget::CameraWidget()
    : update_timer("camera_widget_update_timer", 1, 1),
      render_lists(CountedPtr<RenderListSet>::adopt(new RenderListSet())) {
  config_widget("Camera widget");
  render_settings.editor_window = 1;
  set_default_min_size(MIN_WIDTH, MIN_HEIGHT);
  set_allow_focus(true);
  set_clip_content(true);
  // The signal reports later changes, so the switch is also read once by hand below. Without
  // global variables that reading gives 0 and the lists stay enabled.
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    variable_watch_ =
        vars->get_variable_signal(kRenderListSwitch)
            .connect(sigc::hide(sigc::mem_fun(*this, &CameraWidget::read_render_lists_switch)));
  }
  read_render_lists_switch();
  // Both slot lists exist from the start: assigning one widget's signal to
  // another's then always shares a list, even before anything connects.
  pick_object_request.slots();
  pick_object_sort.slots();
  update_timer.event.connect(sigc::mem_fun(*this, &CameraWidget::tick));
  update_timer.start();
}

CameraWidget::~CameraWidget() {
  // Cut before the members go, so neither a switch change nor a timer tick can call into a
  // half-destroyed widget.
  variable_watch_.disconnect();
  update_timer.stop();
  // Entries disconnect from their nodes as they go.
  cameras.clear();
}

// ---- Cameras.

int32_t CameraWidget::add_camera(Scene::CameraNode* camera, Scene::SceneGraph* scene) {
  auto entry = CountedPtr<CameraEntry>::adopt(new CameraEntry(camera, scene));
  const uint32_t id = cameras.add(entry);
  if (id == ConstantIDList<CameraEntry>::INVALID_ID) return NO_CAMERA;
  if (camera) {
    // The entry holds the connection, and the id is captured by value because the handler runs
    // long after this call has returned.
    entry->watch = camera->destroyed.connect([this, id] { camera_destroyed(id); });
  }
  // The first camera becomes active by itself, without the set_active call that set_active_camera
  // makes. Cameras added beside others leave the choice alone.
  if (cameras.count() == 1) active_camera = static_cast<int32_t>(id);
  return static_cast<int32_t>(id);
}

void CameraWidget::set_active_camera(int32_t id) {
  CameraEntry* entry = cameras.find(static_cast<uint32_t>(id));
  if (!entry) {
    log_message("Invalid camera ID: " + std::to_string(id), "CameraWidget", Logger::WARNING,
                __FILE__, __LINE__);
    return;
  }
  active_camera = id;
  // A camera outside a scene tree is still remembered as the active one, but its node is not told.
  if (entry->camera && entry->camera->get_tree()) entry->camera->set_active();
}

CameraWidget::CameraEntry* CameraWidget::active_entry() const {
  if (active_camera == NO_CAMERA) return nullptr;
  return cameras.find(static_cast<uint32_t>(active_camera));
}

Scene::CameraNode* CameraWidget::get_active_camera_node() const {
  CameraEntry* entry = active_entry();
  return entry ? entry->camera : nullptr;
}

void CameraWidget::camera_destroyed(uint32_t id) {
  // The node is going: the entry must not render through it again.
  if (CameraEntry* entry = cameras.find(id)) entry->camera = nullptr;
  cameras.remove(id);
  // No other camera takes over: the widget has no active one until set_active_camera is called or
  // a camera is added to an empty list.
  if (active_camera == static_cast<int32_t>(id)) active_camera = NO_CAMERA;
}

// ---- Switches and background.

void CameraWidget::read_render_lists_switch() {
  render_lists_disabled = switch_value(kRenderListSwitch) == 1 ? 1 : 0;
}

void CameraWidget::set_enabled(bool on) {
  render_enabled = on ? 1 : 0;
  if (on) {
    if (!update_timer.is_started()) update_timer.start();
  } else {
    update_timer.stop();
  }
}

void CameraWidget::set_background_color(const RGBA_Color& color) {
  background.clear();
  background.set_mode(StyleBox::TEXTURE);
  background.set_flat_center_color(color);
  queue_redraw();
}

void CameraWidget::set_background_texture(const std::string& name) {
  Renderizer* renderer = Renderizer::get_instance();
  background.clear();
  background.set_mode(StyleBox::TEXTURE);
  background.set_texture_ID(renderer ? renderer->get_texture_id(name) : 0);
  queue_redraw();
}

void CameraWidget::clear_background_style() {
  background.clear();
  queue_redraw();
}

// ---- Frame.

void CameraWidget::render(int32_t vx, int32_t vy, int32_t vw, int32_t vh, uint8_t option0,
                          uint8_t option1, uint8_t clear) {
  // Both early returns come before the viewport is pushed, so push and pop stay paired.
  if (!render_enabled) return;
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  FrameState* frame = render_lists->frame_state.get();
  if (CameraEntry* entry = active_entry(); entry && entry->camera && entry->scene) {
    if (frame) {
      frame->widget_byte = get_frame_flag();
      frame->viewport = {vx, vy, vw, vh, {option0, option1, clear}};
    }
    // A view of 1280 by 720 gives 1.78. This comes before setup_frame so the lists are built with
    // this frame's ratio; a height of 0 keeps the old one.
    if (vh > 0) entry->camera->set_aspect(static_cast<float>(vw) / static_cast<float>(vh));
    if (switch_value(kDrawSwitch) == 0) {
      CycleDebugger& probe = build_probe();
      probe.begin();
      render_settings.setup_frame(*entry->scene, *entry->camera, *render_lists);
      probe.end();
    }
  }
  renderer->push_viewport_top_left(vx, vy, vw, vh, true, true, clear_background != 0);
  for (uint32_t k = 0; k < RenderListSet::kListCount; ++k) {
    if (k != RenderListSet::LIST_GUI) render_lists->lists[k]->sort();
  }
  // The two switches act apart: the one above keeps the lists from being filled, this one from
  // being drawn. The clearing below happens either way, so entries do not pile up from frame to
  // frame.
  if (!render_lists_disabled) {
    CycleDebugger& probe = draw_probe();
    probe.begin();
    renderer->render_frame_to(*render_lists);
    probe.end();
  }
  // Clearing a list also empties the light registry the lists share.
  for (auto& list : render_lists->lists) list->clear();
  renderer->pop_viewport_and_matrix();
}

// Renders one frame at the renderer's current mode size with another render path, then puts the
// old path back. An unknown path returns before the settings are touched.
void CameraWidget::render_with_path(const std::string& path) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer || !renderer->get_render_mode(path)) return;
  const std::string previous = render_settings.render_path;
  render_settings.render_path = path;
  render_settings.post_process_changed = 1;
  render(0, 0, static_cast<int32_t>(renderer->current_mode.width),
         static_cast<int32_t>(renderer->current_mode.height), 0, 0, 1);
  render_settings.render_path = previous;
  // Raised again because the path has just changed back, so the next ordinary frame is told of a
  // change as well.
  render_settings.post_process_changed = 1;
}

void CameraWidget::draw() {
  Drawable* area = get_draw_area();
  if (!area) return;
  // With an area 600 high and bars of 50 and 30, the view is 520 high and starts 50 below the
  // area's top.
  const int32_t h = area->get_height() - top_bar - bottom_bar;
  // Bars that cover the whole area leave no view to render.
  if (h <= 0 || area->get_width() <= 0) return;
  render(area->get_screen_x(), area->get_screen_y() + top_bar, area->get_width(), h, 0, 0, 1);
}

void CameraWidget::draw_decorations() {
  Drawable* area = get_draw_area();
  if (area) {
    const int32_t w = area->get_width();
    const int32_t h = area->get_height();
    if (render_lists_disabled && background.get_mode() != StyleBox::NONE) {
      area->draw_style(background, 0, 0, w, h);
    }
    // Opaque black, 0xFF000000 as alpha-first bytes.
    const RGBA_Color black(0, 0, 0, 255);
    if (top_bar != 0) area->fill_rect(black, 0, 0, w, top_bar);
    if (bottom_bar != 0) area->fill_rect(black, 0, h - bottom_bar, w, bottom_bar);
  }
  // The view changes every frame. queue_redraw does nothing while the area
  // renders, which it does here, so the flag is set directly.
  if (area) redraw_needed = true;
}

// ---- Projection.

Vector3D CameraWidget::unproject(float px, float py, float depth) {
  Drawable* area = get_draw_area();
  if (!area || area->get_width() == 0 || area->get_height() == 0) return Vector3D(0, 0, 0);
  Scene::CameraNode* camera = get_active_camera_node();
  if (!camera) {
    no_active_camera("Camera Widget");
    return Vector3D(0, 0, 0);
  }
  const Projection& p = camera->projection;
  const Matrix4D inverse = (p.projection_matrix * p.view_matrix).get_as_inverse();
  // In an area of 800 by 600, pixel (600, 150) at depth 0 gives (0.5, 0.5, -1). Y is flipped
  // because pixels count down from the top while these coordinates count up.
  const float nx = 2.0f * px / static_cast<float>(area->get_width()) - 1.0f;
  const float ny = 1.0f - 2.0f * py / static_cast<float>(area->get_height());
  const float nz = 2.0f * depth - 1.0f;
  const Vector4D world = inverse * Vector4D(nx, ny, nz, 1.0f);
  if (world.w == 0.0f) return Vector3D(0, 0, 0);
  return Vector3D(world.x / world.w, world.y / world.w, world.z / world.w);
}

Vector3D CameraWidget::project(const Vector3D& point) {
  Drawable* area = get_draw_area();
  if (!area || area->get_width() == 0 || area->get_height() == 0) return Vector3D(0, 0, 0);
  Scene::CameraNode* camera = get_active_camera_node();
  if (!camera) {
    no_active_camera("Camera Widget");
    return Vector3D(0, 0, 0);
  }
  const Projection& p = camera->projection;
  const Vector4D clip = p.projection_matrix * (p.view_matrix * Vector4D(point, 1.0f));
  if (clip.w == 0.0f) return Vector3D(0, 0, 0);
  const float nx = clip.x / clip.w;
  const float ny = clip.y / clip.w;
  const float nz = clip.z / clip.w;
  // The reverse of the mapping in unproject: in an area of 800 by 600, (0.5, 0.5, -1) comes back
  // as pixel (600, 150) at depth 0.
  return Vector3D((nx + 1.0f) * 0.5f * static_cast<float>(area->get_width()),
                  (1.0f - ny) * 0.5f * static_cast<float>(area->get_height()), (nz + 1.0f) * 0.5f);
}

// ---- Picking.

bool CameraWidget::make_ray(float max_distance, int32_t px, int32_t py, const char* module,
                            RayVolume& ray, Vector3D& eye, CameraEntry*& entry) {
  entry = active_entry();
  if (!entry || !entry->camera || !entry->scene) {
    no_active_camera(module);
    return false;
  }
  // The ray starts at the pixel's point at depth 0 and leads away from the eye. The eye is handed
  // back too, because picks are sorted by their distance from it and not from the ray's start.
  const Vector3D origin = unproject(static_cast<float>(px), static_cast<float>(py), 0.0f);
  eye = entry->camera->get_world_position();
  ray.set(origin, origin - eye, max_distance);
  return true;
}

// Shortens the ray to just past the contact that physics reports, so nodes well behind a solid
// body are not picked. It must run before the index is queried. The ray keeps its length when
// nothing is hit or the scene has no processor of this kind.
void CameraWidget::clip_ray_by_physics(CameraEntry& entry, RayVolume& ray) {
  auto* physics = dynamic_cast<Scene::PhysicsProcessorBullet*>(entry.scene->get_physics());
  if (!physics) return;
  const Vector3D origin = ray.get_origin();
  if (!physics->ray_test(origin, ray.get_end() - origin, nullptr, 0)) return;
  const Vector3D hit = physics->get_last_collision().contact_point;
  ray.set_end(hit + ray.get_direction() * kPastHit);
}

// Candidates pass a visibility check, then the request signal if it has a handler, and last the
// ray test against their volume. An owner with two selection volumes hit appears twice in `out`.
void CameraWidget::pick_objects(float max_distance, std::vector<Scene::Node*>& out, int32_t px,
                                int32_t py) {
  out.clear();
  RayVolume ray;
  Vector3D eye;
  CameraEntry* entry = nullptr;
  if (!make_ray(max_distance, px, py, "CameraWidget", ray, eye, entry)) return;
  pick_result.clear();
  records_.clear();
  Scene::GridSpatialIndex* index = entry->scene->get_spatial_index();
  if (!index) return;
  // A copy: the request signal may reach the index again.
  const std::vector<Scene::VolumeNode*> found =
      index->query_volume(ray, Scene::SelectionVolumeNode::TYPE, nullptr, false);
  const bool ask = !pick_object_request.empty();
  for (Scene::VolumeNode* volume : found) {
    Scene::Node* owner = volume ? volume->get_parent() : nullptr;
    // The qualified calls use Node's own is_visible even where a derived class overrides it. A
    // hidden owner rules out its volume as well.
    if (!owner || !volume->Scene::Node::is_visible() || !owner->Scene::Node::is_visible()) continue;
    const int32_t id = object_id_of(owner);
    if (ask && !pick_object_request.emit(id)) continue;
    Volume* shape = volume->get_volume();
    if (!shape) continue;
    // Emptied before each test, so the hit point read below cannot be left from the candidate
    // before.
    pick_result.clear();
    if (!volume_tests.test(ray, *shape, pick_result)) continue;
    records_.push_back(
        {owner, id, volume, static_cast<double>(eye.distance_to(pick_result.hit_point)), this});
  }
  sort_records(records_);
  for (const PickRecord& record : records_) out.push_back(record.owner);
}

// The common part of pick_nodes and pick_volumes. Unlike pick_objects, it stops the ray at physics
// hits, takes the index's answer without a further ray test and does not ask the request signal.
// records_ is emptied first, so a failed ray gives the callers an empty result.
void CameraWidget::collect_volume_records(float max_distance, int32_t px, int32_t py,
                                          int32_t object_type) {
  records_.clear();
  RayVolume ray;
  Vector3D eye;
  CameraEntry* entry = nullptr;
  if (!make_ray(max_distance, px, py, "CameraWidget", ray, eye, entry)) return;
  pick_result.clear();
  clip_ray_by_physics(*entry, ray);
  Scene::GridSpatialIndex* index = entry->scene->get_spatial_index();
  if (!index) return;
  const std::vector<Scene::VolumeNode*> found =
      index->query_volume(ray, object_type, nullptr, false);
  for (Scene::VolumeNode* volume : found) {
    Scene::Node* owner = volume ? volume->get_parent() : nullptr;
    if (!owner || !volume->Scene::Node::is_visible() || !owner->Scene::Node::is_visible()) continue;
    // The distance runs to the owner's position, not to the point where the ray meets the volume.
    // The null widget keeps these records out of the sort signal.
    records_.push_back({owner, object_id_of(owner), volume,
                        static_cast<double>(eye.distance_to(owner->get_world_position())),
                        nullptr});
  }
  sort_records(records_);
}

void CameraWidget::pick_nodes(float max_distance, std::vector<Scene::Node*>& out, int32_t px,
                              int32_t py, int32_t object_type) {
  out.clear();
  collect_volume_records(max_distance, px, py, object_type);
  for (const PickRecord& record : records_) out.push_back(record.owner);
}

void CameraWidget::pick_volumes(float max_distance,
                                std::vector<std::pair<Scene::Node*, Scene::VolumeNode*>>& out,
                                int32_t px, int32_t py, int32_t object_type) {
  out.clear();
  // This switch stops pick_volumes alone; pick_nodes does not read it.
  if (switch_value(kPickingSwitch) != 0) return;
  collect_volume_records(max_distance, px, py, object_type);
  for (const PickRecord& record : records_) out.emplace_back(record.owner, record.volume);
}

void CameraWidget::sort_records(std::vector<PickRecord>& records) {
  const bool by_signal = !pick_object_sort.empty();
  merge_sort(records, [this, by_signal](const PickRecord& a, const PickRecord& b) {
    // With a handler connected, its answer decides whether a goes before b. Records without a
    // widget are compared by distance even then.
    if (by_signal && a.widget && b.widget) {
      return pick_object_sort.emit(a.object_id, b.object_id, a.distance, b.distance);
    }
    return a.distance < b.distance;
  });
}

// ---- Input.

bool CameraWidget::handle_event(Event* event) {
  switch (event->type) {
    case MOUSE_BUTTON: {
      const Event::Mouse_Button& b = event->mouse_button;
      mouse_x = b.x;
      mouse_y = b.y;
      const uint8_t bit = button_bit(b.button_index);
      // With button 3 held the mask is 4; pressing button 1 makes it 5, and releasing button 1
      // makes it 4 again.
      mouse_buttons = b.pressed ? static_cast<uint8_t>(mouse_buttons | bit)
                                : static_cast<uint8_t>(mouse_buttons & ~bit);
      if (b.pressed) {
        if (!has_focus()) grab_focus();
        mouse_button.emit(b.button_index, b.x, b.y);
      }
      return true;
    }
    case MOUSE_MOTION:
      mouse_x = event->mouse_motion.x;
      mouse_y = event->mouse_motion.y;
      // The event's own button state replaces the mask built from presses and releases, so the two
      // agree again after a motion.
      mouse_buttons = event->mouse_motion.button_state;
      return true;
    default:
      return false;
  }
}

void CameraWidget::tick() {
  // Repeats the last known state on the timer even when the mouse stands still, and sends nothing
  // while the widget has no draw area.
  if (get_draw_area()) mouse_tracked.emit(mouse_buttons, mouse_x, mouse_y);
}
