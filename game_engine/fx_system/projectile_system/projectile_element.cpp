/*
 * Flies one visual from a source to a target position and lets itself finish after arriving.
 * Initialisation reads the description, takes a reference point, builds a mesh body under an
 * effect node, then adds modifiers and child effects. Each process call before arrival moves the
 * position by a flight step, which runs the step modifiers first so that they can shift the
 * target. Drawing runs the draw modifiers and composes the node's matrix. Both modifier passes
 * share modifier_matrix and start it from identity, and the clock that process advances gives
 * drawing its elapsed time.
 */
#include "game_engine/fx_system/projectile_system/projectile_element.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/effect_node.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/projectile_system/projectile_element";
const char* const MODULE = "Projectile";

// The first of the material state's two blended-mode flags.
constexpr size_t kBlendedFlag = 0;

uint8_t to_byte(float value) {
  // Truncated into a byte; NaN and negatives give 0.
  if (!(value > 0.0f)) return 0;
  // 300 gives 255 and 254.9 gives 254. The upper test is needed because converting a float outside
  // the byte's range is undefined.
  return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// Each axis falls back on its own: with only "scale_x" given as 2 and a fallback of (1, 1, 1), the
// result is (2, 1, 1).
Vector3D read_triple(const DynamicDataStruct& d, const char* prefix, const Vector3D& fallback) {
  const std::string p(prefix);
  auto one = [&](const char* axis, float field) {
    const DynamicDataStruct::Var* v = d.lookup((p + axis).c_str());
    return v ? v->to_float() : field;
  };
  return {one("x", fallback.x), one("y", fallback.y), one("z", fallback.z)};
}

// A box of `size` centred on the origin.
void set_centred(BoxVolume& box, const Vector3D& size) {
  // A size of (2, 4, 6) becomes the corners (-1, -2, -3) and (1, 2, 3).
  box.set(size * -0.5f, size * 0.5f);
}

// Volumes are not copied: their corners are.
void copy_box(BoxVolume& to, const BoxVolume& from) {
  to.set(Vector3D(from.get_min_x(), from.get_min_y(), from.get_min_z()),
         Vector3D(from.get_max_x(), from.get_max_y(), from.get_max_z()));
}

Vector3D box_size(const BoxVolume& box) {
  return {box.get_max_x() - box.get_min_x(), box.get_max_y() - box.get_min_y(),
          box.get_max_z() - box.get_min_z()};
}

// A child effect may end the manager's walk over it: held while told.
void tell_finished(IFXManager& manager, int32_t id, IEffect* parent) {
  IEffect* child = manager.get_effect(id);
  // Children are remembered by id, not by pointer, so one the manager no longer finds is passed
  // over.
  if (!child) return;
  CSPEffect held(child);
  held->parent_finished(parent);
  held->stop_emitting_and_die();
}

}  // namespace

ProjectileElement::ProjectileElement(IEffect* parent, int32_t id)
    : EffectBase(parent, id), target_point(CSPReferencePoint::adopt(new CReferencePoint(1.0f))) {}

// The body's handler captures this, so it is cut before the object goes; a node destroyed later
// would otherwise write into freed memory.
ProjectileElement::~ProjectileElement() {
  lost_watch.disconnect();
  body_watch.disconnect();
}

CSPEffect ProjectileElement::create(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new ProjectileElement(parent, id));
}

// ---- initialisation ----

bool ProjectileElement::load(const DynamicDataStruct& description) {
  // Set first because initialise uses the present orientation as the fallback for a missing
  // "orientation" key.
  orientation = 0.0f;
  return initialise(description);
}

// Launches nothing: initialise has already placed the body, so this only reports whether an active
// effect with a node came of it. The arguments are ignored.
bool ProjectileElement::start(const CSPReferencePoint&, const DynamicDataStruct*, float) {
  return active && get_node() != nullptr;
}

bool ProjectileElement::take_reference_point(const DynamicDataStruct& description) {
  // Only records made in this process carry it; a null one counts as
  // absent.
  auto* given = static_cast<CSPReferencePoint*>(read_local_pointer(description, "reference_point"));
  if (given && *given) {
    target_point = *given;
    return true;
  }
  // With no usable pointer, the point already held, at first the constructor's own, is loaded from
  // the description.
  return target_point->load(description);
}

// The order of the steps matters. The reference point comes before the node because it picks the
// scene graph and the parent, the box has to be ready for build_node, and the modifiers come after
// the positions because reading them runs flight steps.
bool ProjectileElement::initialise(const DynamicDataStruct& d) {
  arrived = false;
  for (const char* key :
       {"mesh_id", "speed", "source_position_x", "source_position_y", "source_position_z"}) {
    // A description short of any of these is refused before active is set. Target and scale keys
    // may be missing and get their defaults below.
    if (!d.lookup(key)) return false;
  }
  active = true;
  visual_index = read_int(d, "mesh_id", -1);
  speed = read_float(d, "speed", 0.0f);
  source_position = read_triple(d, "source_position_", Vector3D());
  target_position = read_triple(d, "target_position_", Vector3D());
  scale_vector = read_triple(d, "scale_", Vector3D(1.0f, 1.0f, 1.0f));
  projectile_type = static_cast<int32_t>(read_float(d, "projectile_type", 0.0f));
  billboard = read_int(d, "billboard", 0) != 0;
  orientation = read_float(d, "orientation", orientation);
  texture_id = static_cast<int32_t>(read_float(d, "texture_id", kDefaultTexture));
  // An explicit 0 means the default texture, just as a missing key does.
  if (texture_id == 0) texture_id = kDefaultTexture;
  const DynamicDataStruct::Var* r = d.lookup("override_color_r");
  const DynamicDataStruct::Var* g = d.lookup("override_color_g");
  const DynamicDataStruct::Var* b = d.lookup("override_color_b");
  const DynamicDataStruct::Var* a = d.lookup("override_color_a");
  // All four channels or none: with only r, g and b given, the override stays off.
  color_override = r && g && b && a;
  if (color_override) {
    override_color = RGBA_Color(to_byte(r->to_float()), to_byte(g->to_float()),
                                to_byte(b->to_float()), to_byte(a->to_float()));
  }
  set_position(source_position);

  if (!take_reference_point(d)) return false;

  Mesh* mesh = visual_mesh();
  if (mesh && !mesh->get_renderable(0)) mesh->create_renderables(0);
  if (billboard && mesh) dress_billboard(*mesh);

  BoxVolume volume;
  // The box has three sources, tried in this order: the scale for a billboard, a box handed over
  // in this process, the mesh's own bounds. With none of them the volume stays as constructed.
  if (billboard) {
    set_centred(volume, scale_vector);
  } else if (auto* given = static_cast<BoxVolume*>(read_local_pointer(d, "box_volume"))) {
    copy_box(volume, *given);
  } else if (mesh) {
    mesh->compute_bounding_box(volume);
  }
  set_position(source_position);
  if (!build_node(mesh, volume)) return false;

  read_modifiers(d);
  add_child_effects(d);

  const DynamicDataStruct::Var* child_fx = d.lookup("child_fx");
  if (child_fx && child_fx->type() == DynamicDataStruct::T_STRING && child_fx->c_str()[0] != 0) {
    if (FXManager* manager = FXManager::get_fx_manager()) {
      const int32_t id = manager->add_effect(child_fx->c_str(), nullptr, make_reference_point(),
                                             nullptr, orientation);
      // These ids have a list of their own because release_children treats them apart from
      // get_children. A negative id is not kept.
      if (id >= 0) child_effect_ids.push_back(id);
    }
  }
  evaluate_draw_modifiers(0.0f);
  return true;
}

// Readies the same object for another flight. No key is required here, and a missing mesh or
// source key keeps the present value instead of a default; speed, scale, target position, colour
// and modifiers are not read again.
bool ProjectileElement::reinitialise(const DynamicDataStruct& d) {
  active = true;
  arrived = false;
  visual_index = read_int(d, "mesh_id", visual_index);
  source_position = read_triple(d, "source_position_", source_position);
  if (d.lookup("reference_point")) {
    // The same key and kind of pointer as the main initialisation.
    auto* given = static_cast<CSPReferencePoint*>(read_local_pointer(d, "reference_point"));
    // A key that yields no usable pointer leaves the present point as it is; only a missing key
    // makes that point load from the description.
    if (given && *given) target_point = *given;
  } else {
    (void)target_point->load(d);
  }
  lost_watch.disconnect();
  lost_watch = target_point->lost.connect([] {});

  Mesh* mesh = visual_mesh();
  BoxVolume volume;
  if (billboard) {
    set_centred(volume, extent * kBillboardBoxFactor);
  } else if (FXManager* manager = FXManager::get_fx_manager()) {
    if (BoxVolume* box_of_visual = manager->get_projectile_box(visual_index)) {
      copy_box(volume, *box_of_visual);
    }
  }
  set_position(source_position);
  if (!build_node(mesh, volume)) return false;
  extent = box_size(volume);
  evaluate_draw_modifiers(0.0f);
  return true;
}

// The result may be null. initialise then skips the renderables, the billboard's dressing and the
// mesh bounds, yet still goes on to build a node.
Mesh* ProjectileElement::visual_mesh() const {
  FXManager* manager = FXManager::get_fx_manager();
  return manager ? manager->get_projectile_mesh(visual_index) : nullptr;
}

// The target point's graph comes first, so the body joins the scene its target belongs to; the
// manager's graph serves a point that has none. A null result makes build_node fail.
Scene::SceneGraph* ProjectileElement::scene_for_body() const {
  if (Scene::SceneGraph* graph = target_point->get_scene_graph()) return graph;
  IFXManager* manager = IFXManager::get_instance();
  return manager ? manager->get_scene_graph() : nullptr;
}

// Gives the mesh's first surface the texture and then a material. A missing piece ends the work
// but keeps what was done: without a shader manager the surface has its texture slot and its old
// material.
void ProjectileElement::dress_billboard(Mesh& mesh) {
  Surface* surface = mesh.get_surface_count() > 0 ? mesh.get_surface(0) : nullptr;
  if (!surface) return;
  TextureManager* textures = TextureManager::get_singleton_instance();
  const uint32_t renderer_texture =
      textures ? textures->get_texture(texture_id, kTexturePriority) : 0;
  // A surface that already has a slot gets its first one refilled, so dressing the same mesh again
  // does not pile up slots.
  if (surface->texture_slots.empty()) {
    surface->add_texture_slot(renderer_texture, 1, texture_id);
  } else {
    surface->load_texture(0, renderer_texture);
  }
  ShaderManager* shaders = ShaderManager::get_instance();
  CountedPtr<IMaterial> shared =
      shaders ? shaders->create_material(kMaterialName) : CountedPtr<IMaterial>();
  if (!shared) return;
  // The texture is set on a clone, which leaves the material obtained by name unchanged for its
  // other users.
  CountedPtr<IMaterial> own = shared->clone();
  if (!own) return;
  // The shader manager cannot be null here: without it the material would have been empty and the
  // method left above.
  shaders->set_material_texture(own.get(), "texture_base", texture_id);
  surface->set_material(own);
}

// Fails without a scene graph or when the effect node cannot be attached; in the second case the
// unique_ptr deletes the body. A null mesh is no failure.
bool ProjectileElement::build_node(Mesh* mesh, const BoxVolume& volume) {
  Scene::SceneGraph* graph = scene_for_body();
  if (!graph) return false;
  // Ours until the effect node takes it.
  std::unique_ptr<Scene::StaticMeshNode> body(graph->create_static_mesh_node());
  body->set_mesh(mesh);
  MaterialState& state = *body->rendering_parameters;
  state.tail_flags[kBlendedFlag] = false;
  if (color_override) {
    state.color_enabled = true;
    state.color = override_color;
  }
  state.flag_after_transparent = true;
  Scene::VisibilityVolumeNode* visibility = graph->create_visibility_volume_node(true);
  // The caller keeps its volume, so the node gets a clone, and release gives up the ownership of
  // that clone.
  visibility->set_original_own_volume(volume.clone().release());
  body->add_child(visibility, true);

  Scene::Node* anchor = target_point->get_node();
  // The target point's node decides which tree the effect node joins. Without a node, or without a
  // tree, the graph's root takes it.
  Scene::Node* parent = anchor ? anchor->get_tree() : nullptr;
  if (!parent) parent = graph->get_root_node();
  // The effect's box is the body's, so the effect node is drawn while the
  // body is in view.
  copy_box(box, volume);
  // The node is drawn for billboards too: its draw turns them to the
  // camera and moves them.
  if (!attach_node(parent, true, body.get(), billboard, true)) return false;
  // Ownership is let go only once the attachment has succeeded. From here projectile_node is a
  // plain pointer, which the handler below clears when the node is destroyed.
  projectile_node = body.release();
  // After a reinitialisation the old watch may still be connected; the end of the earlier body
  // would then null the pointer to the new one.
  body_watch.disconnect();
  body_watch = projectile_node->destroyed.connect([this] { projectile_node = nullptr; });
  get_node()->set_name(kNodeName);
  box_changed();
  transform_ready = true;
  return true;
}

// Modifiers are independent of each other: a record without a type, of an unknown type or with a
// failing init is skipped and the rest are still read. A missing list only leaves a warning.
void ProjectileElement::read_modifiers(const DynamicDataStruct& d) {
  const DynamicDataStruct::Var* list = d.lookup("modifiers");
  if (!list || list->type() != DynamicDataStruct::T_DDS_ARRAY) {
    log_message("No Modifiers", MODULE, Logger::WARNING, SOURCE, __LINE__);
    return;
  }
  // A copy: a modifier's init may reach code that edits the description.
  const std::vector<DynamicDataStruct> records =
      std::get<std::vector<DynamicDataStruct>>(list->value);
  for (const DynamicDataStruct& record : records) {
    const DynamicDataStruct::Var* type = record.lookup("type");
    if (!type) {
      log_message("Skipping Modifier: type was not found\n", MODULE, Logger::WARNING, SOURCE,
                  __LINE__);
      continue;
    }
    const std::string name = type->c_str();
    CSPProjectileModifier modifier = ProjectileModifier::create(name);
    if (!modifier) continue;
    if (!modifier->init(this, record)) {
      log_message(name + " Modifier: Initialization Failed\n", "ProjectileCreation",
                  Logger::WARNING, SOURCE, __LINE__);
      continue;
    }
    (modifier->is_step() ? step_modifiers : draw_modifiers).push_back(modifier);
    // With no elapsed time the step length is 0 and the flight covers no distance, but the step
    // modifiers read so far are applied. A "go_to_bone" thus sets the target position before the
    // first real step.
    flight_step(0.0f);
  }
}

// ---- flight ----

void ProjectileElement::evaluate_step_modifiers(float elapsed) {
  // Starting from identity keeps the products of earlier steps from piling up.
  modifier_matrix.load_identity();
  for (const CSPProjectileModifier& modifier : step_modifiers) {
    if (!modifier->is_enabled()) continue;
    modifier->apply(elapsed);
    // The modifier's matrix applies first: on the right in code.
    if (modifier->is_transforming()) modifier_matrix = modifier_matrix * modifier->get_transform();
  }
}

void ProjectileElement::evaluate_draw_modifiers(float elapsed) {
  modifier_matrix.load_identity();
  for (const CSPProjectileModifier& modifier : draw_modifiers) {
    if (!modifier->is_enabled()) continue;
    modifier->apply(elapsed);
    if (!modifier->is_transforming()) continue;
    // A replacing modifier writes orientation_matrix and stays out of the product. That matrix is
    // not reset here, so it holds its last value while the modifier is disabled, and of two
    // replacing modifiers the later one wins.
    if (modifier->is_replacing()) {
      orientation_matrix = modifier->get_transform();
    } else {
      modifier_matrix = modifier_matrix * modifier->get_transform();
    }
  }
}

bool ProjectileElement::flight_step(float elapsed) {
  // This comes before the distance is measured, since a modifier may move target_position.
  evaluate_step_modifiers(elapsed);
  const Vector3D position = get_position();
  const Vector3D to_target = target_position - position;
  const float distance = to_target.length();
  // Unit direction; none when already there.
  const Vector3D direction = distance > 0.0f ? to_target / distance : Vector3D();
  const float step = speed * elapsed;
  // The step's length against the distance: a target exactly one step
  // away lands in that step.
  if (step * step < to_target.squared_length()) {
    // With speed 4 and elapsed 0.5 the step is 2: at distance 10, 4 is less than 100, so the
    // projectile moves 2 units and flies on.
    set_position(position + direction * step);
    return false;
  }
  // Lands on the target itself and not a full step further, so a long frame cannot overshoot.
  set_position(target_position);
  // The local reference keeps the point alive during its own call, even if a listener makes this
  // projectile let go of it.
  CSPReferencePoint target = target_point;
  target->notify_arrival(get_id(), target_position, direction, projectile_type);
  return true;
}

// The flag adds the effects started from "child_fx". process passes true on arrival and false one
// call later, when it stops those through the manager instead.
void ProjectileElement::release_children(bool with_child_fx) {
  IFXManager* manager = IFXManager::get_instance();
  if (!manager) return;
  // Copies: a child told may end and edit the lists.
  const std::vector<int32_t> children = get_children();
  for (int32_t id : children) tell_finished(*manager, id, this);
  if (!with_child_fx) return;
  const std::vector<int32_t> carried = child_effect_ids;
  for (int32_t id : carried) tell_finished(*manager, id, this);
}

// The end takes two calls. The one that arrives tells the children, and the next clears active and
// tells them again, so the effect does not count as finished through active in the call that
// reaches the target.
bool ProjectileElement::process(float elapsed) {
  // Drawing takes the difference to its own last reading, so process calls between two draws add
  // up: two of 0.02 give a draw 0.04.
  clock += elapsed;
  if (!arrived) {
    arrived = flight_step(elapsed);
    if (arrived) release_children(true);
  } else if (active) {
    // Cleared before any call goes out, so this branch is not entered twice.
    active = false;
    release_children(false);
    if (FXManager* manager = FXManager::get_fx_manager()) {
      const std::vector<int32_t> carried = child_effect_ids;
      for (int32_t id : carried) manager->stop_emitting_and_die(id);
    }
  }
  return true;
}

// Either flag is enough: active falls after arrival or on a stop action, whichever comes first.
bool ProjectileElement::is_finished() {
  return !active || dead;
}

// ---- drawing and actions ----

void ProjectileElement::draw(float, CustomRenderList&, const Matrix4D* camera_matrix,
                             const Matrix4D&) {
  if (dead || !transform_ready) return;
  const float elapsed = clock - last_draw_clock;
  last_draw_clock = clock;
  evaluate_draw_modifiers(elapsed);
  // Orientation, scale, modifiers, then the position: the factor applied
  // first stands on the right.
  Matrix4D placed;
  placed.load_translate(get_position());
  if (billboard && camera_matrix) {
    // Faces the camera fully: the camera's own turn.
    Matrix4D turn = *camera_matrix;
    // The camera's translation has to go, or it would be added to the projectile's position.
    turn.clear_translation();
    // The draw modifiers have run, but neither of their matrices enters this branch: the visual is
    // scaled, turned with the camera and then placed.
    world_matrix = placed * turn;
    world_matrix.scale(scale_vector);
  } else {
    world_matrix = placed * modifier_matrix;
    world_matrix.scale(scale_vector);
    world_matrix = world_matrix * orientation_matrix;
  }
  // transform_ready only tells that a node was built at some time, so the node itself is tested
  // again.
  if (EffectNode* node = get_node()) {
    node->set_rotation(world_matrix);
    node->set_position(get_position());
  }
}

void ProjectileElement::execute_action(const DynamicDataStruct& description) {
  const DynamicDataStruct::Var* action = description.lookup("action");
  if (!action) {
    log_message("Execution action empty\n", "Projectile Launcher", Logger::WARNING, SOURCE,
                __LINE__);
    return;
  }
  // Only the stop action is obeyed; other numbers are ignored without a log entry. The value is
  // truncated before the comparison.
  if (static_cast<int32_t>(action->to_float()) != kStopAction) return;
  if (FXManager* manager = FXManager::get_fx_manager()) {
    // The children get a fresh description with nothing but the action, so the caller's other keys
    // do not reach them.
    DynamicDataStruct stop;
    stop.set_int_var("action", kStopAction);
    const std::vector<int32_t> children = get_children();
    for (int32_t id : children) manager->execute_action(id, stop);
  }
  // From here is_finished answers true, whether or not the target was reached.
  active = false;
}

}  // namespace Effect
