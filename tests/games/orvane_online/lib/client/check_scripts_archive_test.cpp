/*
 * Checks the digest text and the scripts archive check against the archive that the build made.
 * The first tests compare that archive's MD5 with the compiled-in digest, computed both in process
 * and by md5sum. The fixture then gives each test a temporary working folder: place() writes an
 * archive there, check() runs check_scripts_archive and captures its output, and running scripts
 * in the Lua state shows whether anything was mounted. logged() looks for the scripts' own log
 * lines as proof that they ran.
 */
#include "games/orvane_online/lib/client/check_scripts_archive.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "games/orvane_online/scripts/scripts_digest.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/working_folder_guard.h"

namespace {

namespace fs = std::filesystem;

// Compared for equality with all of standard output, so a refusal prints this line once and
// nothing else.
const std::string kErrorLine = "[ERROR] Fatal error loading scripts.opk.\n";

std::string md5_text(const std::string& bytes) {
  MD5 md5(bytes);
  // The unique_ptr owns the array; an MD5 digest is 16 bytes long, hence the count passed below.
  const std::unique_ptr<uint8_t[]> digest = md5.raw_digest();
  return scripts_digest_text(digest.get(), 16);
}

TEST(ScriptsArchiveDigest, BuiltArchiveMatchesTheCompiledDigest) {
  const std::string bytes = read_whole_file(ORV_SCRIPTS_ARCHIVE);
  ASSERT_FALSE(bytes.empty());
  // The digest is text, four characters per byte (a backslash, an x and two hex digits), so 16
  // bytes give 64 characters and strlen meets no zero byte early.
  EXPECT_EQ(std::strlen(kScriptsArchiveDigest), 64u);
  EXPECT_EQ(md5_text(bytes), kScriptsArchiveDigest);

  // md5sum's digest, written the same way.
  ChildProcess::Options options;
  options.capture_output = true;
  ChildProcess md5sum("/usr/bin/md5sum", {"md5sum", ORV_SCRIPTS_ARCHIVE}, options);
  ASSERT_TRUE(md5sum.started());
  ASSERT_EQ(md5sum.wait(), 0);
  // md5sum prints the 32 hex digits first and the file name after them; the loop turns each pair
  // such as "0f" into "\x0f".
  const std::string hex = md5sum.output().substr(0, 32);
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 2) text += "\\x" + hex.substr(i, 2);
  EXPECT_EQ(text, kScriptsArchiveDigest);
}

TEST(ScriptsArchiveDigest, TextHasOneGroupPerByte) {
  // 0x00 and 0x0f need their leading zero kept, and 0xa0 and 0xff have the top bit set, which must
  // not widen the group.
  const uint8_t digest[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(scripts_digest_text(digest, 4), "\\x00\\x0f\\xa0\\xff");
  EXPECT_EQ(scripts_digest_text(nullptr, 4), "");
}

// A working folder of its own, a script manager and a Lua state whose
// scripts can log.
class CheckScriptsArchive : public testing::Test {
 protected:
  void SetUp() override {
    // check_scripts_archive is given no folder, so the process has to stand in the one that
    // place() writes to.
    folder = std::make_unique<WorkingFolderGuard>(temp.path());
    manager = std::make_unique<ScriptManager>();
    L = luaL_newstate();
    luaL_openlibs(L);
    register_lua_helpers(L);
    ScriptManager::register_lua_functions(L);
  }
  void TearDown() override {
    // The state closes while the manager still exists, and the working folder is restored before
    // temp is destroyed with the fixture.
    lua_close(L);
    manager.reset();
    folder.reset();
  }

  static std::string built() { return read_whole_file(ORV_SCRIPTS_ARCHIVE); }

  void place(const std::string& bytes) {
    // The stream is a temporary, so the file is closed and complete when this statement ends; an
    // earlier file is replaced, not appended to.
    std::ofstream(temp.file(kScriptsArchiveName), std::ios::binary) << bytes;
  }

  // check_scripts_archive with what it printed.
  bool check(std::string& printed) {
    testing::internal::CaptureStdout();
    const bool mounted = check_scripts_archive(kScriptsArchiveDigest, *manager);
    printed = testing::internal::GetCapturedStdout();
    return mounted;
  }

  bool logged(const std::string& text) {
    for (const RecordingLogger::Call& call : logger.take()) {
      if (call.message == text) return true;
    }
    return false;
  }

  // Declared first, so it is destroyed last and can still record while the other members go.
  RecordingLogger logger;
  TempDir temp;
  std::unique_ptr<WorkingFolderGuard> folder;
  std::unique_ptr<ScriptManager> manager;
  lua_State* L = nullptr;
};

TEST_F(CheckScriptsArchive, OtherArchivesAreRefusedAndNothingRuns) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"one byte changed",
       [this] {
         std::string bytes = built();
         // One flipped bit in the middle keeps the length, leaving only the digest to tell the
         // difference.
         bytes[bytes.size() / 2] ^= 0x01;
         place(bytes);
       }},
      {"missing", [] {}},
      {"a byte more", [this] { place(built() + "x"); }},
      {"larger than 256 MiB",
       [this] {
         // truncate lengthens the file to one byte past the limit. A failed ASSERT here leaves
         // only the lambda, not the test.
         place(built());
         // Sparse: the check must refuse it by its size, unread.
         ASSERT_EQ(::truncate(temp.file(kScriptsArchiveName).c_str(),
                              static_cast<off_t>(kMaxScriptsArchiveSize + 1)),
                   0);
       }},
      {"a folder of that name",
       [this] { fs::create_directory(temp.path() / kScriptsArchiveName); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, be it a file or a folder; the "missing" case relies on
    // this alone.
    fs::remove_all(temp.path() / kScriptsArchiveName);
    c.make();
    logger.take();
    std::string printed;
    EXPECT_FALSE(check(printed));
    EXPECT_EQ(printed, kErrorLine);
    // The manager is shared by the cases, so a source left behind by one refusal would also fail
    // the later ones.
    EXPECT_TRUE(manager->get_sources().empty());
    EXPECT_NE(ScriptManager::run_script(L, "./scripts/core.lua"), 0);
    EXPECT_FALSE(logged("Game core: core.lua loaded"));
  }
}

TEST_F(CheckScriptsArchive, TheShippedArchiveMountsFromTheBytesItHashed) {
  place(built());
  std::string printed;
  ASSERT_TRUE(check(printed));
  EXPECT_EQ(printed, "");
  ASSERT_EQ(manager->get_sources().size(), 1u);
  // What is on disk now plays no part: the bytes that were hashed are the
  // ones mounted.
  place("not an archive");

  struct Case {
    const char* script;
    const char* call;  // Lua run after the script
    const char* line;
  };
  const Case cases[] = {
      {"./scripts/interface/splash_screen.lua", "creation_notify(nil, nil)",
       "Splash screen: creation_notify"},
      {"./scripts/interface/loading_screen.lua", "lua_interface(nil, nil, 'show'); lua_tick()",
       "Loading screen: lua_interface show"},
      // The menu asks for the connection's state; a bare state has no one
      // to ask.
      {"./scripts/interface/main_menu_v2/Main.lua", "send_message = function() end main(nil)",
       "menu: main"},
      {"./scripts/interface/main_menu_v2/Main.lua", "finalize()", "menu: finalize"},
      {"./scripts/core.lua", "", "core: ready"},
      {"./scripts/core.lua", "kill_player(nil)", "core: kill_player"},
      {"./scripts/core.lua", "deinitialize_core()", "core: deinitialize"},
      {"./scripts/general/console_commands.lua", "", "Console: console_commands.lua loaded"},
  };
  // The cases share one Lua state, so a global set by one, such as the send_message stub, remains
  // for the next unless a script replaces it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Emptied before the script runs, not before the call: cases with an empty call look for a
    // line logged while the script loads.
    logger.take();
    ASSERT_EQ(ScriptManager::run_script(L, c.script), 0);
    ASSERT_EQ(luaL_dostring(L, c.call), 0) << lua_tostring(L, -1);
    EXPECT_TRUE(logged(c.line));
  }
}

}  // namespace
