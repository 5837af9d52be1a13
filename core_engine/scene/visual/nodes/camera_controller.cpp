/*
 * Builds and tears down a two-node camera rig and copies a console variable into the camera's
 * projection. init creates both nodes, watches them for deletion, hangs them in the tree and then
 * starts following the variable. All signal connections go into one registry, because their
 * handlers capture the controller and must be cut before it dies. The current controller is a
 * plain file-level pointer without ownership.
 */
#include "core_engine/scene/visual/nodes/camera_controller.h"

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/camera_node.h"

namespace Scene {

namespace {

const char* const MODULE = "Camera Controller";
const char* const SOURCE = "core_engine/scene/visual/nodes/camera_controller";
const char* const FOV_VARIABLE = "vg_fov";

// The game runs its cameras on the main thread only.
CameraController* current_controller = nullptr;

}  // namespace

CameraController::CameraController() = default;

CameraController::~CameraController() {
  // Keeps get_current from answering a deleted controller.
  if (current_controller == this) current_controller = nullptr;
  // Cut before the deletes below, which would otherwise call the handlers of watch_rig on a
  // controller that is being destroyed.
  for (sigc::connection& connection : registry) connection.disconnect();
  registry.clear();
  // The rig belongs to the controller; the tree may have deleted it first.
  if (body) {
    // Only the body is deleted here, as the camera hangs under it as a child. The other branch
    // serves a camera whose body is already gone.
    DynamicObjectNode* rig = body;
    body = nullptr;
    camera = nullptr;
    delete rig;
  } else if (camera) {
    CameraNode* rig = camera;
    camera = nullptr;
    delete rig;
  }
}

void CameraController::set_current(CameraController* controller) {
  current_controller = controller;
}

bool CameraController::is_current(const CameraController* controller) {
  return controller != nullptr && current_controller == controller;
}

CameraController* CameraController::get_current() {
  return current_controller;
}

void CameraController::init(SceneGraph* scene_graph, Node* parent_node) {
  // One surviving node is enough to refuse, since a second rig would overwrite the pointer to it.
  if (!scene_graph || camera || body) {
    log_message(scene_graph ? "Camera controller set up twice\n"
                            : "Camera controller without a scene graph\n",
                MODULE, Logger::ERROR_MINOR, SOURCE, __LINE__);
    return;
  }
  parent = parent_node;
  camera = scene_graph->create_camera_node();
  body = scene_graph->create_dynamic_object_node();
  watch_rig();
  if (parent) parent->add_child(body, true);
  body->add_child(camera, true);
  follow_fov();
}

void CameraController::watch_rig() {
  if (camera) registry.push_back(camera->destroyed.connect([this] { camera = nullptr; }));
  if (body) registry.push_back(body->destroyed.connect([this] { body = nullptr; }));
}

// Writes value only when it answers true, so a caller's preset survives a missing variable.
bool CameraController::read_variable(const char* name, float& value) {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return false;
  if (vars->is_var(name, GlobalVars::DEFAULT_VAR)) {
    value = vars->get_float_var(name, GlobalVars::DEFAULT_VAR);
    return true;
  }
  if (vars->is_var(name, GlobalVars::VAR)) {
    value = vars->get_float_var(name, GlobalVars::VAR);
    return true;
  }
  return false;
}

bool CameraController::apply_fov() {
  float fov = 0.0f;
  if (!camera || !read_variable(FOV_VARIABLE, fov)) return false;
  camera->projection.fov = fov;
  // The projection has to be updated after fov is written. The camera's frustum is left alone
  // here; CameraNode::update rebuilds it from the new matrix.
  camera->projection.update();
  return true;
}

void CameraController::follow_fov() {
  // A variable that is missing at this moment is not followed later either, so it must be
  // registered before init runs.
  if (!apply_fov()) return;
  GlobalVars* vars = GlobalVars::get_instance();
  // The handler ignores the signal's argument and reads the variable again through apply_fov,
  // which also copes with a camera deleted in the meantime.
  registry.push_back(
      vars->get_variable_signal(FOV_VARIABLE).connect([this](const char*) { apply_fov(); }));
}

}  // namespace Scene
