#pragma once

#include <lua.hpp>

// Registers the widget node package in L: WidgetNode with its eleven
// functions. Returns 1.
int tolua_widget_node_open(lua_State* tolua_S);
// Registers the scene graph widget package in L: CameraWidget and
// SceneGraphWidget. Returns 1.
int tolua_scene_graph_widget_open(lua_State* tolua_S);
// Entries for Lua's module loader; each opens its package and returns 1.
int luaopen_widget_node(lua_State* tolua_S);
int luaopen_scene_graph_widget(lua_State* tolua_S);
