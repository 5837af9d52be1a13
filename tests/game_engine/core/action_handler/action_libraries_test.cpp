/*
 * Tests the two ways native actions reach an ActionHandler: an ActionLibrary made by the test,
 * which takes its names off again when destroyed, and an extension, a shared library that the
 * handler loads by file name. In both cases the definition points to a provider that turns a
 * function name into a function pointer. When an extension is unloaded, its deinitialize calls an
 * exported function of this program, which notes the call in two globals for the tests to check.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_library.h"
#include "tests/game_engine/core/action_handler/action_handler_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

// Exported by the test binary, as the program exports its native actions.
extern "C" void orv_test_native_action(LuaEntity*, Message*) {}

namespace {
// Shared by the tests of the whole process, so SetUp() sets the count back to zero. The data
// pointer is not reset and means something only after an unload in the same test.
int deinitialized_calls = 0;
void* deinitialized_data = nullptr;
}  // namespace

// Called by the test extension's "deinitialize".
extern "C" void orv_test_extension_deinitialized(void* data) {
  ++deinitialized_calls;
  deinitialized_data = data;
}

namespace {

const char* const kExtension = "orv_test_action_extension.so";

// Resolves function names to the program's exported functions.
class ProgramActions : public ActionLibrary {
 public:
  using ActionLibrary::ActionLibrary;
  NativeActionFunction get_function(const char* name) override {
    // The symbol comes as an untyped pointer, so the exported function must have the signature of
    // NativeActionFunction; the cast cannot check it.
    return reinterpret_cast<NativeActionFunction>(get_symbol(name));
  }
};

// A name that is already taken still goes on the library's list, though the handler warns and
// keeps the earlier definition. The destructor removes the listed names, so the script's chat_talk
// goes too and the count ends at 0.
TEST_F(ActionHandlerTest, ALibraryRemovesEveryNameItRegistered) {
  handler.add_action("chat_talk", "talk/", 0, 0, -1, 0);
  {
    ProgramActions library(handler);
    EXPECT_TRUE(library.get_library().is_loaded());
    library.register_action("chat_command", 1, 2, -1, 5);
    library.register_action("chat_talk", 1, 2, -1, 5);
    library.register_action("debug_position", 3, 4, 2, 6);
    EXPECT_EQ(library.get_registered(),
              (std::vector<std::string>{"chat_command", "chat_talk", "debug_position"}));
    EXPECT_EQ(logged(Logger::WARNING),
              std::vector<std::string>{
                  "Action Handler: Trying to add already existing action: chat_talk\n"});

    // Used only within this block, because the library's destructor removes the definition it
    // points to.
    const ActionInfo* command = handler.get_action("chat_command");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->kind, ActionInfo::kNativeKind);
    EXPECT_EQ(command->provider, &library);
    EXPECT_EQ(command->path, "");
    EXPECT_EQ(command->interval, 1);
    EXPECT_EQ(command->duration, 2);
    // The other party's definition stays as it was.
    EXPECT_EQ(handler.get_action("chat_talk")->kind, ActionInfo::kScriptKind);
    EXPECT_EQ(handler.get_action("chat_talk")->path, "talk/");

    // The program's own symbols, exported.
    EXPECT_EQ(library.get_symbol("orv_test_native_action"),
              reinterpret_cast<void*>(&orv_test_native_action));
    // The call goes through the provider pointer of the definition and so reaches the override in
    // ProgramActions.
    EXPECT_EQ(command->provider->get_function("orv_test_native_action"), &orv_test_native_action);
    EXPECT_EQ(library.get_symbol("orv_test_no_such_symbol"), nullptr);
    // Drops the three added signals, so the check after the block sees the removals alone, in the
    // order of registration.
    take_signals();
  }
  EXPECT_EQ(take_signals(), (std::vector<std::string>{"removed:chat_command", "removed:chat_talk",
                                                      "removed:debug_position"}));
  EXPECT_EQ(handler.get_action_count(), 0u);
}

TEST_F(ActionHandlerTest, ALibraryForwardsARemovalToItsHandler) {
  ProgramActions library(handler);
  library.register_action("wave", 0, 0, -1, 0);
  library.remove_action("wave");
  EXPECT_FALSE(handler.is_action_in_list("wave"));
  // The library is still alive here, so the removal signal comes from the call above and not from
  // the destructor.
  EXPECT_EQ(take_signals(), (std::vector<std::string>{"added:wave", "removed:wave"}));
}

// Extensions are opened from the program's folder, which the core takes
// to be the working folder: the test binary's, where the test libraries
// lie.
class ExtensionTest : public ActionHandlerTest {
 protected:
  void SetUp() override { deinitialized_calls = 0; }

  // On Linux this link leads to the running binary, so the folder does not depend on where the
  // tests were started. As a member, the guard is in place before SetUp() and the test body.
  WorkingFolderGuard folder{std::filesystem::read_symlink("/proc/self/exe").parent_path()};
};

TEST_F(ExtensionTest, AnExtensionProvidesNativeActionsUntilItIsUnloaded) {
  ASSERT_TRUE(handler.load_extension(kExtension));
  EXPECT_TRUE(handler.has_extension(kExtension));
  void* data = handler.get_extension_data(kExtension);
  ASSERT_NE(data, nullptr);
  const ActionInfo* jump = handler.get_action("ext_jump");
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->kind, ActionInfo::kNativeKind);
  // The extension's data is the address of its provider; the same pointer is handed to
  // deinitialize at unloading.
  EXPECT_EQ(static_cast<void*>(jump->provider), data);
  // The code behind this pointer belongs to the extension's library, so it must be called before
  // the extension is unloaded.
  NativeActionFunction function = jump->provider->get_function("jump");
  ASSERT_NE(function, nullptr);
  function(nullptr, nullptr);

  // The refused second load leaves the first in place: one unload below is enough, and
  // deinitialize runs once.
  EXPECT_FALSE(handler.load_extension(kExtension));
  EXPECT_EQ(logged(Logger::ERROR_MINOR),
            std::vector<std::string>{"ActionHandler: Extension " + std::string(kExtension) +
                                     " already loaded!\n"});

  EXPECT_TRUE(handler.unload_extension(kExtension));
  EXPECT_EQ(deinitialized_calls, 1);
  EXPECT_EQ(deinitialized_data, data);
  EXPECT_FALSE(handler.has_extension(kExtension));
  EXPECT_EQ(handler.get_extension_data(kExtension), nullptr);
  // The action stays, without the provider that went with the library.
  ASSERT_TRUE(handler.is_action_in_list("ext_jump"));
  // The definition was not moved or replaced by the unloading, so the earlier pointer still reads
  // it. A caller has to check the provider for null before asking it for a function.
  EXPECT_EQ(jump->provider, nullptr);

  EXPECT_FALSE(handler.unload_extension(kExtension));
  EXPECT_EQ(logged(Logger::ERROR_MINOR),
            std::vector<std::string>{"ActionHandler: Extension " + std::string(kExtension) +
                                     " is not loaded.\n"});
}

TEST_F(ExtensionTest, TheHandlerUnloadsItsExtensionsWhenItGoes) {
  {
    ActionHandler own;
    ASSERT_TRUE(own.load_extension(kExtension));
  }
  // No unload_extension() was called, so this one call comes from the destructor of own.
  EXPECT_EQ(deinitialized_calls, 1);
}

TEST_F(ExtensionTest, ALibraryWithoutTheEntryPointsIsRefused) {
  EXPECT_FALSE(handler.load_extension("orv_test_plain_library.so"));
  // This file can be opened, unlike the names in the next test, and is turned down with a message
  // of its own.
  EXPECT_EQ(logged(Logger::ERROR_MINOR),
            std::vector<std::string>{
                "ActionHandler: Library contains no actions or no action loading code\n"});
  EXPECT_FALSE(handler.has_extension("orv_test_plain_library.so"));
}

TEST_F(ExtensionTest, OnlyPlainFileNamesOfTheProgramsFolderAreOpened) {
  // Strings rather than character pointers, so that one entry can contain a null character; its
  // length of 5 is given because the literal would otherwise end after the x.
  const std::string names[] = {
      "../x",
      "/lib/x.so",
      "sub/x.so",
      "",
      ".",
      "..",
      std::string("x\0.so", 5),
      "missing.so",
      // On the system's library path, but not in the program's folder.
      "libc.so.6",
      // Beside the binary, reached through a path.
      "./" + std::string(kExtension),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(handler.load_extension(name));
    // c_str() ends the expected text at the first null character, so for that entry the message
    // reads "Can't load x".
    EXPECT_EQ(
        logged(Logger::ERROR_MINOR),
        std::vector<std::string>{"ActionHandler: Can't load " + std::string(name.c_str()) + "\n"});
    EXPECT_FALSE(handler.has_extension(name));
  }
  // From another folder the extension is not found.
  TempDir elsewhere;
  // Declared after the temporary folder and so destroyed before it. The same name loads in the
  // tests above, which leaves the changed folder as the reason for the failure.
  WorkingFolderGuard moved(elsewhere.path());
  EXPECT_FALSE(handler.load_extension(kExtension));
  EXPECT_EQ(logged(Logger::ERROR_MINOR), std::vector<std::string>{"ActionHandler: Can't load " +
                                                                  std::string(kExtension) + "\n"});
  EXPECT_EQ(deinitialized_calls, 0);
}

}  // namespace
