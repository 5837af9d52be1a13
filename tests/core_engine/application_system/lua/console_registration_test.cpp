// What the generated console package registers, in order, read back from
// its open function.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

TEST(ConsoleRegistration, TypeNamesClassAndMembersInPackageOrder) {
  const std::map<std::string, Names> names =
      tolua_registration::registered_names(ORV_CONSOLE_BINDINGS_SOURCE, "console");
  // Stops the test when nothing was read, since at() throws for a missing key.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.at("types"), (Names{"ApplicationEntity", "Console"}));
  EXPECT_EQ(names.at(""), (Names{"class Console"}));
  // Vectors compare element by element, so order, count and spelling must all match: a function
  // added to the bindings needs its name here at the same position.
  EXPECT_EQ(names.at("Console"),
            (Names{"execute", "execute_command", "execute_gameplay_command", "execute_script",
                   "gprint", "show_function_list", "print", "add_function"}));
}

}  // namespace
