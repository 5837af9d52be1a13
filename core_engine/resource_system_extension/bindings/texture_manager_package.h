#pragma once

#include <lua.hpp>

// Registers the texture manager package in L: the class TextureManager on
// Engine3D::ITextureLoader, with the read-only __Entity__. Returns 1.
int tolua_texture_manager_open(lua_State* tolua_S);
// The name the client's start-up opens the package by.
int tolua_open_texture_manager(lua_State* tolua_S);
