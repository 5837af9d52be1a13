/*
 * Runs the visible side of a game object: a mesh node with a visibility volume, objects bound to
 * bones and, given an owner, a widget node and a sound node. A new mesh in slot 0 renews the
 * recorded materials, the parts, the volume and the places of the bound objects. Colour, alpha and
 * scale are kept as members and written to the node from there, so they can be applied again.
 * Timers drive the widget node's place, fades and blinks. The scene tree may delete nodes first;
 * handlers then null the members, so methods test them before use.
 */
#include "game_engine/objects/body/object_body.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "core_engine/audio/sound_node.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/graphics/engine3d/shader_system/byte_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/gui_extension/widget_node.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/objects/body/body_owner.h"
#include "game_engine/objects/body/cob_reference_point.h"
#include "game_engine/objects/body/object_head_widget.h"

namespace {

// Clears the member first, so the node's destroyed signal finds it gone.
template <typename NodeKind>
void delete_own(NodeKind*& member) {
  NodeKind* own = member;
  member = nullptr;
  delete own;
}

// Replaces an axis that is zero, negative or NaN by 1, so a bad base cannot flatten or mirror the
// body: (2, 0, -1) becomes (2, 1, 1).
Vector3D counted_base(const Vector3D& base) {
  auto one_unless_positive = [](float v) { return v > 0.0f ? v : 1.0f; };
  return {one_unless_positive(base.x), one_unless_positive(base.y), one_unless_positive(base.z)};
}

// The box of `mesh` moved by `transform`, folded into `box`.
void extend_box(BoxVolume& box, bool& any, Mesh& mesh, const Matrix4D& transform) {
  if (mesh.get_surface_count() == 0) return;
  BoxVolume own;
  mesh.compute_bounding_box(own);
  const Vector3D low(own.get_min_x(), own.get_min_y(), own.get_min_z());
  const Vector3D high(own.get_max_x(), own.get_max_y(), own.get_max_z());
  // The three low bits of corner choose high or low for x, y and z: corner 5 is high x, low y,
  // high z. All eight are needed, since a rotation can make a different corner the outermost.
  for (int corner = 0; corner < 8; ++corner) {
    const Vector4D p =
        transform * Vector4D((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                             (corner & 4) ? high.z : low.z, 1.0f);
    const Vector3D point(p.x, p.y, p.z);
    if (!any) {
      box.set(point, point);
      any = true;
    } else {
      box.extend(point);
    }
  }
}

}  // namespace

ObjectBody::ObjectBody(Scene::SceneGraph& scene, BodyOwner* body_owner, Scene::StaticMeshNode* node)
    : graph(scene), owner(body_owner) {
  // Decides who deletes the node: a body that made its own deletes it, an adopted one is left to
  // its tree.
  owns_node = node == nullptr;
  static_mesh_node = node ? node : graph.create_static_mesh_node();
  static_mesh_node->destroyed.connect(sigc::mem_fun(*this, &ObjectBody::node_destroyed));
  visibility_volume = graph.create_visibility_volume_node(graph.get_spatial_index() != nullptr);
  static_mesh_node->add_child(visibility_volume, true);
  visibility_volume->destroyed.connect(sigc::mem_fun(*this, &ObjectBody::volume_destroyed));
  if (owner) {
    widget_node = new WidgetNode();
    static_mesh_node->add_child(widget_node, true);
    widget_node->destroyed.connect(sigc::mem_fun(*this, &ObjectBody::widget_node_destroyed));
    sound_node = new SoundNode();
    static_mesh_node->add_child(sound_node, true);
    sound_node->destroyed.connect(sigc::mem_fun(*this, &ObjectBody::sound_node_destroyed));
  }
  head_timer.event.connect(sigc::mem_fun(*this, &ObjectBody::follow_head));
  alpha_timer.event.connect(sigc::mem_fun(*this, &ObjectBody::alpha_step));
  blink_timer.event.connect(sigc::mem_fun(*this, &ObjectBody::blink_step));
  // An adopted node may carry its meshes already.
  if (node) {
    update_visibility_volume();
    register_mesh_materials();
  }
}

ObjectBody::~ObjectBody() {
  // Sent while the body is still whole, so reference points can drop their pointer before anything
  // is torn down.
  destroying.emit();
  head_timer.stop();
  alpha_timer.stop();
  blink_timer.stop();
  while (!held_materials.empty()) release_held_material(held_materials.begin()->first);
  // Bound objects delete their own nodes while the body's node still holds
  // them.
  bindable_objects.clear();
  // An adopted node stays in its tree without what the body put under it.
  delete_own(widget_node);
  delete_own(sound_node);
  delete_own(visibility_volume);
  if (owns_node) delete_own(static_mesh_node);
}

void ObjectBody::node_destroyed() {
  // Only the head timer stops. A blend or blink in progress may tick on, because its steps test
  // the node before writing to it.
  head_timer.stop();
  static_mesh_node = nullptr;
  visibility_volume = nullptr;
}

void ObjectBody::widget_node_destroyed() {
  head_timer.stop();
  widget_node = nullptr;
  head_widget = nullptr;
}

void ObjectBody::volume_destroyed() {
  visibility_volume = nullptr;
}

void ObjectBody::sound_node_destroyed() {
  sound_node = nullptr;
}

void ObjectBody::head_widget_destroyed() {
  head_widget = nullptr;
}

ObjectBase* ObjectBody::get_object_base() const {
  return owner ? owner->get_object_base() : nullptr;
}

// ---- head widget ----

void ObjectBody::set_head_widget_visible(bool visible) {
  if (!head_widget) return;
  if (visible) {
    head_widget->show(true);
  } else {
    head_widget->hide();
  }
}

bool ObjectBody::is_head_widget_visible() const {
  return head_widget && head_widget->is_visible();
}

void ObjectBody::set_head_widget(ObjectHeadWidget* widget) {
  head_widget = widget;
  if (!widget) return;
  widget->destroyed.connect(sigc::hide(sigc::mem_fun(*this, &ObjectBody::head_widget_destroyed)));
  if (Widget* top = widget_node ? widget_node->get_top_widget() : nullptr) {
    widget->set_parent_deletes();
    top->add_child(widget);
  }
}

// ---- meshes ----

Mesh* ObjectBody::get_mesh(int32_t slot) const {
  // A negative slot is refused before the cast, which would turn -1 into a huge index.
  if (!static_mesh_node || slot < 0) return nullptr;
  return static_mesh_node->get_mesh_if_exists(static_cast<size_t>(slot));
}

Skeleton* ObjectBody::get_skeleton() const {
  Mesh* mesh = get_mesh(0);
  return mesh ? mesh->get_skeleton() : nullptr;
}

void ObjectBody::set_mesh(Mesh* mesh, int32_t slot) {
  if (!static_mesh_node || slot < 0) return;
  static_mesh_node->set_mesh(mesh, static_cast<size_t>(slot));
  // It belongs to the mesh being replaced. Kept, it would make ensure_color_renderable return the
  // old component, and the skin tone would not reach the new mesh.
  if (slot == 0) color_renderable.reset();
  update_visibility_volume();
  if (slot == 0) {
    register_mesh_materials();
    rebuild_parts();
    // The tone given to the last mesh stays the body's.
    if (skin_tone_set) update_color_renderable();
  }
  apply_overriding_color();
  // The new skeleton's bones may stand elsewhere, and the bound objects hold copies of the old
  // matrices.
  place_bindable_objects();
}

void ObjectBody::register_mesh_materials() {
  // Both maps go by surface name, so entries of the old mesh would be taken for those of a new
  // surface with the same name.
  registered_materials.clear();
  own_materials.clear();
  // A new mesh's surfaces start shown; bound objects stay as they were.
  for (auto it = hidden_by_layers.begin(); it != hidden_by_layers.end();) {
    it = bindable_objects.find(*it) ? std::next(it) : hidden_by_layers.erase(it);
  }
  while (!held_materials.empty()) release_held_material(held_materials.begin()->first);
  Mesh* mesh = get_mesh(0);
  if (!mesh) return;
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    Surface* surface = mesh->get_surface(i);
    // Nameless surfaces cannot be looked up and are passed over. Of two with the same name the
    // later one is recorded.
    if (!surface->get_name().empty()) {
      registered_materials[surface->get_name()] = surface->get_material();
    }
  }
}

void ObjectBody::apply_overriding_color() {
  if (!static_mesh_node) return;
  static_mesh_node->rendering_parameters->color_enabled = color_override;
  static_mesh_node->rendering_parameters->color = overriding_color;
}

// Copies the body's mesh and adds the mesh of every bound object to the copy, passing the root
// bone's index, or -1 without a root. The body itself is not changed and the caller owns the
// result, which is null without a mesh in slot 0.
std::unique_ptr<Mesh> ObjectBody::get_complete_mesh() const {
  Mesh* body_mesh = get_mesh(0);
  if (!body_mesh) return nullptr;
  auto complete = std::make_unique<Mesh>(body_mesh);
  Skeleton* skeleton = complete->get_skeleton();
  Bone* root = skeleton ? skeleton->get_root_bone() : nullptr;
  const int32_t root_index = root ? root->index : -1;
  for (const auto& [name, object] : bindable_objects.get_entries()) {
    if (Mesh* mesh = object->get_mesh()) complete->copy_from(*mesh, root_index);
  }
  return complete;
}

// Moves the node by the difference to the last offset, so a position set by others is kept: going
// from height 1 to 3 raises the node by 2. Without a node the offset is just recorded.
void ObjectBody::set_mesh_offset(const Vector3D& offset) {
  if (static_mesh_node) {
    static_mesh_node->set_position(static_mesh_node->get_position() + (offset - mesh_offset));
  }
  mesh_offset = offset;
}

void ObjectBody::set_bip_scale(float value) {
  if (Skeleton* skeleton = get_skeleton()) skeleton->bip_scale = value;
}

// Folds the meshes of all slots into one box, which shapes the visibility volume and sets the
// height of the widget node. With no surfaces at all the old volume stays and the height is the
// margin alone.
void ObjectBody::update_visibility_volume() {
  if (!static_mesh_node) return;
  BoxVolume box;
  bool any = false;
  for (size_t i = 0; i < static_mesh_node->get_mesh_count(); ++i) {
    if (Mesh* mesh = static_mesh_node->get_mesh_if_exists(i)) {
      extend_box(box, any, *mesh, static_mesh_node->get_mesh_transform(i));
    }
  }
  if (any && visibility_volume) {
    auto volume = std::make_unique<PolygonVolume>();
    volume->set_from_box(box);
    visibility_volume->set_original_own_volume(volume.release());
  }
  widget_height = (any ? box.get_max_y() : 0.0f) + kWidgetMargin;
  if (!widget_node) return;
  widget_node->set_position(0.0f, widget_height, 0.0f);
  Skeleton* skeleton = get_skeleton();
  if (skeleton && skeleton->has_bone(kHeadBone)) {
    follow_head();
    if (!head_timer.is_started()) head_timer.start();
  } else {
    head_timer.stop();
  }
}

// Timer step: places the widget node the margin above the head bone. It stops its own timer once
// the bone or the widget node is gone; update_visibility_volume starts it again when a mesh with
// that bone arrives.
void ObjectBody::follow_head() {
  Skeleton* skeleton = get_skeleton();
  Bone* head = skeleton ? skeleton->get_bone_by_name(kHeadBone) : nullptr;
  if (!head || !widget_node) {
    head_timer.stop();
    return;
  }
  widget_node->set_position(head->model_matrix.get_translation() +
                            Vector3D(0.0f, kWidgetMargin, 0.0f));
}

Vector3D ObjectBody::get_top_position() {
  Mesh* mesh = get_mesh(0);
  if (!mesh || mesh->get_surface_count() == 0 || !static_mesh_node) return {0.0f, 0.0f, 0.0f};
  BoxVolume box;
  mesh->compute_bounding_box(box);
  // The box is computed from the mesh alone, so the node's scale goes in here: a top at 2 with a y
  // scale of 1.5 gives 3, then times kTopFactor.
  const float height = box.get_max_y() * get_final_scale().y * kTopFactor;
  return static_mesh_node->get_world_position() + Vector3D(0.0f, height, 0.0f);
}

// ---- colour and alpha overrides, blends, blink and flash ----

void ObjectBody::apply_alpha() {
  if (static_mesh_node) {
    static_mesh_node->rendering_parameters->alpha_enabled = alpha_override;
    static_mesh_node->rendering_parameters->alpha = overriding_alpha;
  }
  for (const auto& [name, object] : bindable_objects.get_entries()) {
    object->set_alpha(alpha_override, overriding_alpha);
  }
}

void ObjectBody::set_overriding_alpha(uint8_t alpha) {
  // A running blend writes the same two values at every step, so outside changes are ignored until
  // it ends.
  if (blending) return;
  overriding_alpha = alpha;
  alpha_override = true;
  apply_alpha();
}

void ObjectBody::reset_overriding_alpha() {
  if (blending) return;
  alpha_override = false;
  apply_alpha();
}

void ObjectBody::set_overriding_color(const RGBA_Color& color) {
  overriding_color = color;
  color_override = true;
  apply_overriding_color();
  for (const auto& [name, object] : bindable_objects.get_entries()) object->set_color(color);
}

void ObjectBody::reset_overriding_color() {
  overriding_color = RGBA_Color(255, 255, 255, 255);
  color_override = false;
  apply_overriding_color();
  for (const auto& [name, object] : bindable_objects.get_entries()) {
    object->set_color(overriding_color);
  }
}

void ObjectBody::set_nodes_visible(bool visible) {
  if (Scene::Node* node = owner ? owner->get_owner_node() : nullptr) node->set_visible(visible);
  if (static_mesh_node) static_cast<Scene::Node*>(static_mesh_node)->set_visible(visible);
  for (const auto& [name, object] : bindable_objects.get_entries()) object->set_visible(visible);
}

void ObjectBody::alpha_blend_in(int32_t duration, float limit) {
  start_blend(true, duration, limit);
}

void ObjectBody::alpha_blend_out(int32_t duration, float limit) {
  start_blend(false, duration, limit);
}

void ObjectBody::start_blend(bool fade_in, int32_t duration, float limit) {
  if (fade_in) {
    Scene::Node* node = owner ? owner->get_owner_node() : nullptr;
    if (node && !node->is_visible()) set_nodes_visible(true);
  }
  blend_in = fade_in;
  // A negative duration counts as 0, which makes the first step the last.
  blend_duration = std::max<int64_t>(duration, 0);
  blend_cap = std::clamp(limit * kBlendLimitScale, 0.0f, 1.0f);
  blending = true;
  if (!alpha_override) {
    alpha_override = true;
    overriding_alpha = 255;
  }
  apply_alpha();
  blend_clock.reset();
  blend_clock.start();
  alpha_timer.restart();
}

// Timer step of a blend: turns the elapsed share of the duration into an alpha. At 250 of 1000,
// with a cap of 1, a fade in shows 0.25 * 255 = 63.75, rounded to 64, and a fade out 0.75 * 255 =
// 191.25, rounded to 191. A lower cap ends the blend early: with 0.5 a fade out stops at 128.
void ObjectBody::alpha_step() {
  if (!blending) {
    alpha_timer.stop();
    return;
  }
  const int64_t elapsed = blend_clock.get_time();
  float fraction =
      blend_duration > 0 ? static_cast<float>(elapsed) / static_cast<float>(blend_duration) : 1.0f;
  fraction = std::min(fraction, 1.0f);
  const bool ended = fraction >= blend_cap;
  fraction = std::min(fraction, blend_cap);
  const float shown = blend_in ? fraction : 1.0f - fraction;
  overriding_alpha = static_cast<uint8_t>(std::lround(std::clamp(shown, 0.0f, 1.0f) * 255.0f));
  apply_alpha();
  if (ended) end_blend();
}

// A finished fade in drops the override. A fade out hides the nodes just when it ran to full
// transparency; one stopped by a lower cap keeps its alpha and stays visible.
void ObjectBody::end_blend() {
  if (blend_in) {
    alpha_override = false;
    apply_alpha();
  } else if (blend_cap >= 1.0f) {
    set_nodes_visible(false);
  }
  alpha_timer.stop();
  blend_clock.stop();
  blending = false;
}

// Jumps to the end state instead of freezing: with the duration cut to the time already passed,
// the next step computes a fraction of 1 and ends the blend.
void ObjectBody::stop_alpha_blend() {
  if (!blending) return;
  blend_duration = blend_clock.get_time();
  alpha_step();
}

void ObjectBody::set_flash(bool on, const RGBA_Color& color) {
  if (!static_mesh_node) return;
  static_mesh_node->rendering_parameters->secondary_color_enabled = on;
  static_mesh_node->rendering_parameters->secondary_color = color;
}

void ObjectBody::flash_on(const RGBA_Color& color) {
  if (static_mesh_node) {
    static_mesh_node->rendering_parameters->color_enabled = true;
    static_mesh_node->rendering_parameters->color = RGBA_Color(255, 255, 255, 255);
  }
  set_flash(true, color);
}

void ObjectBody::flash_off() {
  if (static_mesh_node) static_mesh_node->rendering_parameters->color_enabled = false;
  set_flash(false, RGBA_Color(255, 255, 255, 0));
}

void ObjectBody::blink(int32_t count, const RGBA_Color& color) {
  if (blink_timer.is_started()) return;
  blink_color = color;
  blink_steps = 3 * std::max(count, 1) - 1;
  blink_timer.start();
}

void ObjectBody::blink_step() {
  // The last step switches the flash off whatever came before, so the body is not left lit.
  if (blink_steps <= 1) {
    blink_steps = 0;
    flash_off();
    blink_timer.stop();
    return;
  }
  if (blink_steps % 2 == 1) {
    flash_on(blink_color);
  } else {
    flash_off();
  }
  --blink_steps;
}

// ---- face, eyes and skin ----

MaterialParameter* ObjectBody::find_parameter(const IMaterial& material, const char* name) {
  for (uint16_t i = 0; i < material.get_parameter_count(); ++i) {
    MaterialParameter* parameter = material.get_parameter(i);
    if (parameter && parameter->get_name() == name) return parameter;
  }
  return nullptr;
}

namespace {

// Ids go into whichever number kind the shader declares.
bool write_number(MaterialParameter* parameter, uint32_t value) {
  // Tries float, then int, then byte; other kinds are refused with false. checked_face_id keeps
  // ids to 0 to 3, which fit all three.
  if (FloatMaterialParameter* f = MaterialParameter::as_kind0(parameter)) {
    f->set_value(static_cast<float>(value));
  } else if (IntMaterialParameter* i = MaterialParameter::as_kind4(parameter)) {
    i->set_value(static_cast<int32_t>(value));
  } else if (ByteMaterialParameter* b = MaterialParameter::as_kind3(parameter)) {
    b->set_value(static_cast<uint8_t>(value));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Looks for the parameter in the material the face surface shows before asking for a clone, so no
// clone is made for a shader without it. The parameter is then looked up again, because the one
// found first may belong to the material that was cloned. False means nothing was written.
template <typename Write>
bool ObjectBody::write_face_parameter(const char* name, Write&& write) {
  Mesh* mesh = get_mesh(0);
  Surface* surface = mesh ? mesh->get_surface_by_name(kFaceSurface) : nullptr;
  if (!surface || !surface->get_material() || !find_parameter(*surface->get_material(), name)) {
    return false;
  }
  CountedPtr<IMaterial> own = own_material(*surface);
  if (!own) return false;
  MaterialParameter* parameter = find_parameter(*own, name);
  return parameter && write(parameter);
}

// Logs an id above 3 and wraps it round: 6 is used as 2.
uint32_t ObjectBody::checked_face_id(const char* what, uint32_t id) const {
  if (id >= 4) {
    log_message(
        std::string("ObjectBody::") + what + " with invalid id (p_id = " + std::to_string(id) + ")",
        kModule, Logger::WARNING, __FILE__, __LINE__);
  }
  return id % 4;
}

void ObjectBody::set_face_id(uint32_t id) {
  const uint32_t value = checked_face_id("set_face_id", id);
  if (write_face_parameter("FaceID",
                           [&](MaterialParameter* p) { return write_number(p, value); })) {
    face_id = value;
  }
}

void ObjectBody::set_eye_id(uint32_t id) {
  const uint32_t value = checked_face_id("set_eye_id", id);
  if (write_face_parameter("EyeID", [&](MaterialParameter* p) { return write_number(p, value); })) {
    eye_id = value;
  }
}

void ObjectBody::set_skin_tone(const RGBA_Color& color) {
  // Channels go from 0..255 to 0..1, so 51 becomes 0.2. The result is not checked: the tone is
  // also written to the painting component and remembered for later meshes, even when the face
  // lacks the parameter.
  write_face_parameter("SkinTone", [&](MaterialParameter* p) {
    VectorMaterialParameter* v = MaterialParameter::as_kind1(p);
    if (v) {
      v->set_value(Vector4D(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
                            color.alpha / 255.0f));
    }
    return v != nullptr;
  });
  skin_tone = color;
  skin_tone_set = true;
  update_color_renderable();
}

// Gives the surface a clone that belongs to this body, so that writing a parameter leaves other
// users of the original material alone. A clone is made on first use and again when the surface
// has since been given another material; otherwise the existing one is returned. Empty if the
// surface has no material or the clone fails.
CountedPtr<IMaterial> ObjectBody::own_material(Surface& surface) {
  if (!surface.get_material()) return {};
  CountedPtr<IMaterial>& own = own_materials[surface.get_name()];
  if (!own || surface.get_material().get() != own.get()) {
    own = surface.get_material()->clone();
    if (!own) return {};
    surface.set_material(own);
  }
  return own;
}

// Writes the remembered look into the material the face surface has now, which may be a fresh one
// without it. An id of 0 is not written.
void ObjectBody::reapply_face() {
  if (face_id != 0) {
    write_face_parameter("FaceID", [&](MaterialParameter* p) { return write_number(p, face_id); });
  }
  if (eye_id != 0) {
    write_face_parameter("EyeID", [&](MaterialParameter* p) { return write_number(p, eye_id); });
  }
  if (skin_tone_set) set_skin_tone(skin_tone);
}

// Returns the component that carries the body's painted colours, cached until slot 0 gets another
// mesh. It makes a render list if there is none, then reuses a component already in the first
// list, and creates one only if that fails. Null without a mesh.
PaintingComponent* ObjectBody::ensure_color_renderable() {
  if (color_renderable) return color_renderable.get();
  Mesh* mesh = get_mesh(0);
  if (!mesh) return nullptr;
  if (!mesh->get_renderable(0)) mesh->create_renderable();
  RenderList* first = mesh->get_renderable(0);
  if (!first) return nullptr;
  // A copied mesh may bring the colours of its source.
  for (const auto& component : first->components) {
    if (component && component->get_component_name() == PaintingComponent::kName) {
      color_renderable =
          CountedPtr<PaintingComponent>(static_cast<PaintingComponent*>(component.get()));
      return color_renderable.get();
    }
  }
  color_renderable = CountedPtr<PaintingComponent>::adopt(new PaintingComponent());
  for (const CountedPtr<RenderList>& list : mesh->renderables) {
    // The same component goes into every list, so one colour change reaches them all.
    if (list) list->components.push_back(CountedPtr<RenderListComponent>(color_renderable.get()));
  }
  return color_renderable.get();
}

void ObjectBody::update_color_renderable() {
  if (PaintingComponent* painting = ensure_color_renderable()) {
    painting->set_color_param_rgba(kSkinToneIndex, kSkinToneRow, skin_tone);
  }
}

// ---- scales ----

void ObjectBody::set_scale(const Vector3D& base) {
  base_scale = counted_base(base);
  apply_final_scale();
}

void ObjectBody::set_scale(float base) {
  set_scale(Vector3D(base, base, base));
}

// Multiplies the base by each added factor: base 2 with factors 0.5 and 3 gives 3. Only the base
// passes through counted_base; the factors are used as given.
Vector3D ObjectBody::get_final_scale() const {
  Vector3D result = counted_base(base_scale);
  for (float factor : scale_factors) result = result * factor;
  return result;
}

void ObjectBody::add_scale(float factor) {
  scale_factors.push_back(factor);
  apply_final_scale();
}

void ObjectBody::reset_scales() {
  scale_factors.clear();
  apply_final_scale();
}

void ObjectBody::apply_final_scale() {
  if (static_mesh_node) static_mesh_node->set_scale(get_final_scale());
}

// ---- parts and bones ----

void ObjectBody::set_body_part_visible(const std::string& part, bool visible) {
  Mesh* mesh = get_mesh(0);
  Surface* surface = mesh ? mesh->get_surface_by_name(part) : nullptr;
  if (surface) surface->set_visible(visible);
}

bool ObjectBody::is_found_body_part(const std::string& part) const {
  Mesh* mesh = get_mesh(0);
  if (mesh && mesh->get_surface_by_name(part)) return true;
  return bindable_objects.find(part) != nullptr;
}

bool ObjectBody::is_bone_in_object(const ObjectBody* body, const std::string& bone) {
  if (!body) return false;
  Skeleton* skeleton = body->get_skeleton();
  if (skeleton && skeleton->has_bone(bone)) return true;
  for (const auto& [name, object] : body->bindable_objects.get_entries()) {
    Mesh* mesh = object->get_mesh();
    if (mesh && mesh->get_skeleton() && mesh->get_skeleton()->has_bone(bone)) return true;
  }
  return false;
}

// ---- reference points ----

Effect::CSPReferencePoint ObjectBody::get_reference_point(const DynamicDataStruct& description) {
  DynamicDataStruct copy(description);
  // Detached before writing, so the pointers below do not end up in the caller's description.
  copy.unshare();
  copy.set_pointer_var("object_body", this);
  copy.set_pointer_var("static_mesh_node", static_mesh_node);
  auto point = CountedPtr<COBReferencePoint>::adopt(new COBReferencePoint());
  // load refuses a bone the skeleton lacks; the point is then dropped and the caller gets an empty
  // pointer.
  if (!point->load(copy)) return {};
  return Effect::CSPReferencePoint(point.get());
}

Effect::CSPReferencePoint ObjectBody::get_reference_point(const char* bone, float x, float y,
                                                          float z) {
  DynamicDataStruct description;
  if (bone) description.set_str_var("bone_name", bone);
  description.set_float_var("relative_position_x", x);
  description.set_float_var("relative_position_y", y);
  description.set_float_var("relative_position_z", z);
  return get_reference_point(description);
}

Effect::CSPReferencePoint ObjectBody::get_bone_reference_point(const char* bone) {
  return get_reference_point(bone, 0.0f, 0.0f, 0.0f);
}

// Tries the spine bone, then the fallback bone; without either the bone stays null and the offset
// alone describes the point.
Effect::CSPReferencePoint ObjectBody::get_center_reference_point(float x, float y, float z) {
  Skeleton* skeleton = get_skeleton();
  const char* bone = nullptr;
  if (skeleton && skeleton->has_bone(kSpineBone)) {
    bone = kSpineBone;
  } else if (skeleton && skeleton->has_bone(kCenterFallbackBone)) {
    bone = kCenterFallbackBone;
  }
  return get_reference_point(bone, x, y, z);
}

void ObjectBody::kill_effects() {
  kill_effects_signal.emit();
}

// ---- bound objects ----

void ObjectBody::set_bindable_object(const std::string& name, Mesh* mesh, const std::string& bone) {
  if (!static_mesh_node) return;
  std::string bone_name = bone;
  // With no bone given, the name of the mesh's own root bone is used; place_at_bone looks it up in
  // the body's skeleton.
  if (bone_name.empty() && mesh && mesh->get_skeleton()) {
    if (Bone* root = mesh->get_skeleton()->get_root_bone()) bone_name = root->get_name();
  }
  BindableObject* object = bindable_objects.find(name);
  if (object) {
    // The object and its node are reused, so its scale and material survive the change of mesh.
    object->set_bone_name(bone_name);
    object->set_mesh(mesh);
  } else {
    object = &bindable_objects.add(
        name, std::make_unique<BindableObject>(graph, *static_mesh_node, mesh, bone_name));
    if (visibility_volume && object->get_node()) visibility_volume->add_node(object->get_node());
  }
  if (auto color = remembered_colors.find(name); color != remembered_colors.end()) {
    // A colour with alpha 0 is used up without being applied, and the object keeps the colour it
    // has.
    if (color->second.alpha != 0) object->set_color(color->second);
    remembered_colors.erase(color);
  } else if (color_override) {
    object->set_color(overriding_color);
  }
  if (auto material = remembered_materials.find(name); material != remembered_materials.end()) {
    // Copied out first, since erase ends the iterator.
    const int32_t id = material->second;
    remembered_materials.erase(material);
    ShaderManager* shaders = ShaderManager::get_instance();
    object->set_material(id,
                         shaders && id > 0 ? shaders->get_material(id) : CountedPtr<IMaterial>());
  }
  if (part_layers.count(name)) rebuild_part(name);
  // Lets an object bound during a fade start with the alpha the body has at that moment.
  object->set_alpha(alpha_override, overriding_alpha);
  object->place_at_bone(get_skeleton());
  if (name == kGripRight && owner) owner->set_holding_object(true);
}

// Without forget, the remembered colour and material are kept for the next object bound under the
// name. The owner is told the right grip is empty even if nothing was bound there.
void ObjectBody::remove_bindable_object(const std::string& name, bool forget) {
  bindable_objects.remove(name);
  if (forget) {
    remembered_colors.erase(name);
    remembered_materials.erase(name);
  }
  if (name == kGripRight && owner) owner->set_holding_object(false);
}

void ObjectBody::set_bindable_object_visible(const std::string& name, bool visible) {
  if (BindableObject* object = bindable_objects.find(name)) object->set_visible(visible);
}

void ObjectBody::set_bindable_object_scale(const std::string& name, float factor) {
  if (BindableObject* object = bindable_objects.find(name)) object->set_scale(factor);
}

void ObjectBody::set_bindable_object_color(const std::string& name, const RGBA_Color& color, bool) {
  // Stored even when an object is there, so a later set_bindable_object under this name picks it
  // up.
  remembered_colors[name] = color;
  BindableObject* object = bindable_objects.find(name);
  if (object && color.alpha != 0) object->set_color(color);
}

RGBA_Color ObjectBody::get_bindable_object_color(const std::string& name) const {
  BindableObject* object = bindable_objects.find(name);
  return object ? object->get_color() : RGBA_Color(0, 0, 0, 255);
}

void ObjectBody::set_bindable_object_material(const std::string& name, int32_t material_id,
                                              bool remember_only) {
  ShaderManager* shaders = ShaderManager::get_instance();
  // 0 passes, as it takes a material off; other ids must name a material resource or the call does
  // nothing.
  if (material_id != 0 && (!shaders || !shaders->is_material_resource(material_id))) return;
  BindableObject* object = bindable_objects.find(name);
  if (remember_only || !object) {
    // Kept until set_bindable_object binds an object under the name and applies it.
    remembered_materials[name] = material_id;
    return;
  }
  object->set_material(material_id, shaders && material_id > 0 ? shaders->get_material(material_id)
                                                               : CountedPtr<IMaterial>());
}

void ObjectBody::place_bindable_objects() {
  Skeleton* skeleton = get_skeleton();
  // An object whose bone the new skeleton lacks stays where it was.
  for (const auto& [name, object] : bindable_objects.get_entries()) object->place_at_bone(skeleton);
}
