#pragma once

#include <type_traits>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/gui_extension/scene_graph_widget.h"
#include "core_engine/gui_extension/widget_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"

// The scene types under the names the packages give them.
using CameraNode = Scene::CameraNode;
using ClientSceneGraph = Scene::ClientSceneGraph;
using DirectionalLightInfluencer = Scene::DirectionalLightInfluencer;
using GraphicNode = Scene::GraphicNode;

// Watches `node` in L: when the scene destroys it, its boxes are emptied in
// every live state.
void script_watch_widget_node(lua_State* L, WidgetNode* node);

// The push of the scene widget packages: widget nodes and widgets are
// watched first.
template <typename T>
void script_push_scene_widget(lua_State* L, void* object, const char* type) {
  if constexpr (std::is_base_of_v<WidgetNode, T>) {
    if (object != nullptr) script_watch_widget_node(L, static_cast<T*>(object));
    tolua_pushusertype(L, object, type);
  } else {
    script_push_gui<T>(L, object, type);
  }
}

// Members with steps of their own, named by their Lua member.
// The top widget is watched like every widget a script receives.
Widget* get_top_widget(WidgetNode* self, lua_State* L);
// The scene objects live inside the widget: their values end with it.
DirectionalLightInfluencer* get_sun_light(SceneGraphWidget* self, lua_State* L);
ClientSceneGraph* get_scene_graph(SceneGraphWidget* self, lua_State* L);
CameraNode* get_camera_node(SceneGraphWidget* self, lua_State* L);
