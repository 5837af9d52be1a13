#pragma once

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

// A fresh Lua state with the standard libraries, the core package and the
// tests' probe package open, and a few Lua helpers for table-driven checks:
//   eq(got, want, what)         fails unless got == want
//   fails(f, want, what)        fails unless f() raises exactly `want` after
//                               the caller's position (any error when want
//                               is nil)
//   arg_error(name, n, got, want)  tolua++'s text for a failed argument check
//   value_error(got, want)      tolua++'s text for a refused assignment
//   make_block(n [, byte])      a plain n-byte full userdata, filled
//   block_text(block)           its bytes as a string
//   light(block)                the same address as a light userdata
class LuaPackageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk);

  lua_State* L = nullptr;
};
