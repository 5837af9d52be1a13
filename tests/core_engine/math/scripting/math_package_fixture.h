#pragma once

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

// A fresh Lua state with the standard libraries and the math package open,
// and Lua helpers for table-driven checks:
//   eq(got, want, what)          fails unless got == want
//   fails(f, want, what)         fails unless f() raises exactly `want`
//                                (any error when want is nil)
//   arg_error(name, n, got, want)  tolua++'s text for a failed argument check
//   value_error(got, want)       tolua++'s text for a refused assignment
//   xyz(v), xyzw(v), xy(v)       a vector's components as "x y z" text
//   elements(m)                  a matrix's 16 elements in stored order, as text
//   show(v)                      a number, or a bound object's type name and
//                                components, as text
//   check(rows)                  rows of {what, f, want...}: f's results,
//                                shown, must be the texts want...
class MathPackageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk);

  lua_State* L = nullptr;
};
