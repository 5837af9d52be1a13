/*
 * Keeps script values in step with the native objects behind them. Widget nodes report their end
 * through their destroyed signal, top widgets go through the widget watch, and the sun, scene
 * graph and camera are tied to the widget that owns them. The getters return null as it is,
 * without watching or tying anything.
 */
#include "core_engine/gui_extension/scripting/scene_widgets_script_api.h"

#include <unordered_set>

#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

// The nodes whose destruction already reaches the watch; main thread only.
std::unordered_set<const WidgetNode*>& watched_nodes() {
  static std::unordered_set<const WidgetNode*> nodes;
  return nodes;
}

}  // namespace

void script_watch_widget_node(lua_State* L, WidgetNode* node) {
  // insert succeeds only for a node not yet in the set, so repeated pushes, even from several Lua
  // states, connect one handler. The watch for the given state below is requested on every call.
  if (watched_nodes().insert(node).second) {
    // Only the address is used: the node is mostly gone when this runs.
    node->destroyed.connect([node] {
      // Without this, a later node allocated at the same address would be taken for a watched one
      // and never get its handler.
      watched_nodes().erase(node);
      script_object_destroyed(node);
    });
  }
  script_watch_object(L, node, "WidgetNode");
}

Widget* get_top_widget(WidgetNode* self, lua_State* L) {
  Widget* top = self->get_top_widget();
  if (top != nullptr) script_watch_widget(L, top, "Widget");
  return top;
}

DirectionalLightInfluencer* get_sun_light(SceneGraphWidget* self, lua_State* L) {
  DirectionalLightInfluencer* sun = self->get_sun_light();
  if (sun != nullptr) script_tie_member(L, self, sun, "DirectionalLightInfluencer");
  return sun;
}

ClientSceneGraph* get_scene_graph(SceneGraphWidget* self, lua_State* L) {
  ClientSceneGraph* graph = self->get_scene_graph();
  if (graph != nullptr) script_tie_member(L, self, graph, "ClientSceneGraph");
  return graph;
}

CameraNode* get_camera_node(SceneGraphWidget* self, lua_State* L) {
  CameraNode* camera = self->get_camera_node();
  if (camera != nullptr) script_tie_member(L, self, camera, "CameraNode");
  return camera;
}
