#pragma once

#include <lua.hpp>

// Registers the objects package in L: its type names, then its classes and
// package-level groups in their order. Returns 1; opening it again changes
// nothing.
int tolua_objects_open(lua_State* tolua_S);
// The entry for Lua's module loader; opens the package and returns 1.
int luaopen_objects(lua_State* tolua_S);

// Type texts of the package that name engine classes without their
// namespace: the bound code names them so too.
namespace Scene {
class DynamicObjectNode;
class GridSpatialIndex;
class MovementObjectPhysics;
class Node;
class SpatialIndex;
class SpatialObject;
class SteeringObjectPhysics;
class VolumeNode;
}  // namespace Scene
using DynamicObjectNode = Scene::DynamicObjectNode;
using GridSpatialIndex = Scene::GridSpatialIndex;
using MovementObjectPhysics = Scene::MovementObjectPhysics;
using Node = Scene::Node;
using SpatialIndex = Scene::SpatialIndex;
using SpatialObject = Scene::SpatialObject;
using SteeringObjectPhysics = Scene::SteeringObjectPhysics;
using VolumeNode = Scene::VolumeNode;
