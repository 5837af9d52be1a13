/*
 * Exercises the Lua side of the text manager through two fixtures. The first opens its own Lua
 * state, registers the T and TT tables and the TextManager class in it, and runs chunks with
 * run_lua, where an empty result means that no check in the chunk raised an error. The second
 * packs small language scripts into a zip, gives that to a script manager as a source, and lets
 * load_language_script run them, after which texts and log calls are read back from C++.
 * Registration is given only a Lua state, so whether a lookup succeeds depends on a manager being
 * alive when the chunk runs.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

using script_test::run_lua;

// A text manager with a few texts and a Lua state with T, TT and the class.
class TextManagerLuaTest : public testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_unique<TextManager>();
    // A new language empties the texts: chosen first.
    manager->set_language("spa");
    manager->add_text("menu", "title", "Title");
    manager->add_text("menu", 12, "Twelve");
    manager->add_text("5", "7", "five seven");
    L = luaL_newstate();
    luaL_openlibs(L);
    // The helpers have to be loaded before the tests' chunks, which call eq, fails, arg_error and
    // check_class_members. A chunk that fails to load or run returns its error text, and the
    // assertion then ends the set-up.
    ASSERT_EQ(run_lua(L, kLuaTestHelpers), "");
    TextManager::register_lua_table(L);
  }
  void TearDown() override {
    // The state is closed while the manager still exists. A test may already have dropped the
    // manager, in which case the reset below does nothing.
    lua_close(L);
    manager.reset();
  }

  // Members are destroyed in reverse order, so the logger outlives the manager and can still take
  // what it logs on its way out.
  RecordingLogger logger;
  std::unique_ptr<TextManager> manager;
  lua_State* L = nullptr;
};

// T and TT differ only for a missing text: T answers with a marker that names category and key, TT
// with nil. The key 12.9 is cut to 12 and so finds the text that was added under the integer 12.
TEST_F(TextManagerLuaTest, TablesAnswerTextsMarkersAndTheLanguage) {
  EXPECT_EQ(run_lua(L, R"lua(
    eq(T.menu.title, "Title", "T.menu.title")
    eq(TT.menu.title, "Title", "TT.menu.title")
    eq(T.menu.missing, "[err][menu][missing]", "T.menu.missing")
    eq(TT.menu.missing, nil, "TT.menu.missing")
    eq(T.menu[12], "Twelve", "T.menu[12]")
    eq(T.menu[12.9], "Twelve", "a number key is truncated")
    eq(T[5][7], "five seven", "T[5][7]")
    eq(T.LANGUAGE, "spa", "T.LANGUAGE")
    eq(TT.LANGUAGE, "spa", "TT.LANGUAGE")
    eq(T[true], nil, "a boolean category")
    eq(T.menu[true], nil, "a boolean key")
    -- Category tables are made on each access, so no text is kept in Lua.
    local menu = T.menu
    eq(rawget(menu, "title"), nil, "nothing cached")
  )lua"),
            "");
  // Changed from C++ between two chunks in the same state, so a value kept by the tables would
  // show up as the old "Title".
  manager->add_text("menu", "title", "Changed");
  EXPECT_EQ(run_lua(L, "eq(T.menu.title, 'Changed', 'after a change')"), "");
}

TEST_F(TextManagerLuaTest, WithoutAManagerLookupsAreNilAndLogged) {
  manager.reset();
  // Drops what was logged so far, so that the count below covers this chunk alone.
  logger.take();
  // T.menu must still give something that can be indexed without a manager, because indexing nil
  // would raise an error and run_lua would return its text.
  EXPECT_EQ(run_lua(L, R"lua(
    eq(T.menu.title, nil, "T.menu.title")
    eq(T.LANGUAGE, nil, "T.LANGUAGE")
  )lua"),
            "");
  const auto calls = logger.take();
  // The chunk makes two lookups, yet one message is expected for both together.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            std::string(log_color_codes[Logger::LIGHT_RED]) + "Text manager not initialized");
  EXPECT_EQ(calls[0].level, Logger::INFO);
  EXPECT_EQ(calls[0].module, "TextManager");
}

TEST_F(TextManagerLuaTest, UnregisteringClearsOnlyT) {
  TextManager::unregister_lua_table(L);
  EXPECT_EQ(run_lua(L, R"lua(
    eq(T, nil, "T")
    eq(TT.menu.title, "Title", "TT")
    eq(type(TextManager), "table", "the class")
  )lua"),
            "");
}

TEST_F(TextManagerLuaTest, ClassReachesTheManagerWithTheBindingsChecks) {
  // With the colon call the object itself is argument 1, so the table given as key is reported as
  // argument 3. With the dot call the table stands in the place of the object and is reported as
  // argument 1. The object goes into the global `held` because the local `m` ends with this chunk,
  // and a later chunk needs it.
  EXPECT_EQ(run_lua(L, R"lua(
    check_class_members("TextManager", {
      functions = {"get_singleton_instance", "add_text", "get_text", "remove_text", "text_exists",
                   "set_base_language", "get_base_language", "set_language", "get_language",
                   "creation_notify", "deletion_notify", "is_ready"},
      variables = {}, constants = {}})
    local m = TextManager:get_singleton_instance()
    eq(m:get_text("menu", 12), "Twelve", "number key")
    eq(m:get_text("menu", "title"), "Title", "string key")
    eq(m:get_text("menu", "nokey"), "[err][menu][nokey]", "marker")
    m:add_text("menu", 3, "Three")
    eq(m:text_exists("menu", "3"), true, "stored under its text")
    m:remove_text("menu", 3)
    eq(m:text_exists("menu", 3), false, "removed")
    m:set_base_language("eng")
    eq(m:get_base_language(), "eng", "base language")
    m:set_language("fra")
    eq(m:get_language(), "fra", "language")
    eq(m:is_ready(), false, "ready")
    fails(function() m:get_text("menu", {}) end, arg_error("get_text", 3, "table", "string"))
    fails(function() m.get_text({}, "menu", "x") end,
          arg_error("get_text", 1, "table", "TextManager"))
    held = m
  )lua"),
            "");
  // Read from C++ to show that the Lua calls changed this very manager.
  EXPECT_STREQ(manager->get_language(), "fra");
  EXPECT_STREQ(manager->get_base_language(), "eng");

  // A script still holding the manager after it went.
  manager.reset();
  EXPECT_EQ(run_lua(L, R"lua(
    fails(function() held:get_text("menu", "title") end, "invalid 'self' in function 'get_text'")
  )lua"),
            "");
}

// Language scripts from a zip source of the script manager.
class LanguageScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = temp.file("lang.zip");
    // A modification time of 0 makes write_zip skip setting one.
    ASSERT_TRUE(script_test::write_zip(
        path,
        {
            {"lang/menu.lua", "add_text('menu', 'title', CRED_L .. 'Hello')", 0},
            {"lang/numbers.lua", "add_text('ignored', 'menu', 4.7, 'Four'); add_text(5, 7, 57)", 0},
            {"lang/nil_category.lua", "add_text(nil, 'title', 'x')", 0},
            {"lang/nil_key.lua", "add_text('menu', nil, 'x')", 0},
            {"lang/nil_value.lua", "add_text('menu', 7, nil)", 0},
            {"lang/broken.lua", "add_text('menu', ", 0},
            {"lang/colours.lua",
             "add_text('c', 'all', CGREEN_L .. CGREEN_D .. CRED_L .. CRED_D .. CYELLOW_L .. "
             "CYELLOW_D .. CWHITE_L .. CWHITE_D .. CGRAY_L .. CGRAY_D .. CCYAN_D .. "
             "CCYAN_L .. CAQUA_L .. CAQUA_D .. CPINK_L .. CPINK_D .. CBORDEAUX_L .. "
             "CBORDEAUX_D .. CPREMIUM_L .. CPREMIUM_D .. CCREAM_L .. CCREAM_D)",
             0},
        }));
    auto zip = std::make_unique<ZipArchive>(path, 0);
    ASSERT_TRUE(scripts.add_script_source(zip.get()));
    // Ownership passes only once the source was accepted. If it is refused, the assertion returns
    // early and the unique_ptr still frees the archive.
    zip.release();
  }

  // Taking the calls also empties the log, so each use sees only what came since the one before.
  std::vector<RecordingLogger::Call> calls() { return logger.take(); }

  RecordingLogger logger;
  TempDir temp;
  // The order of members matters here. The guard saves the file runner before the script manager
  // is built and, as destruction runs backwards, restores it after the script manager is gone. The
  // temporary folder goes later still, so the zip outlasts the source that reads it.
  script_test::DofileHookGuard hook;
  ScriptManager scripts;
  TextManager texts;
};

TEST_F(LanguageScriptTest, ScriptsAddTextsWithColourMarkup) {
  EXPECT_TRUE(TextManager::load_language_script("lang/menu.lua"));
  EXPECT_STREQ(texts.get_text("menu", "title"), "{{CFF5555}}Hello");
  // The first call in the script passes four arguments: the leading one is skipped, and the key
  // 4.7 is cut to 4, which files "Four" under "menu" and "4".
  EXPECT_TRUE(TextManager::load_language_script("lang/numbers.lua"));
  EXPECT_STREQ(texts.get_text("menu", "4"), "Four");
  // Numbers pass for texts, as Lua reads them.
  EXPECT_STREQ(texts.get_text("5", "7"), "57");
  EXPECT_TRUE(TextManager::load_language_script("lang/colours.lua"));
  // The script joins 22 colour constants, and the expected text lists their markers in the same
  // order, each made of "{{C", six hex digits and "}}". The dark cyan comes before the light one
  // in both.
  EXPECT_STREQ(texts.get_text("c", "all"),
               "{{C7EF57E}}{{C68CF68}}{{CFF5555}}{{CCC3838}}{{CFFFF38}}{{CCCCC38}}{{CFFFFFF}}"
               "{{CDFDFDF}}{{CBEBEBE}}{{CAAAAAA}}{{C64C3CC}}{{C76E5EF}}{{CC0F5E3}}{{CAEDECE}}"
               "{{CF1ABE4}}{{CDA99CC}}{{CE680FF}}{{CBD69D2}}{{C00FF00}}{{C00DD00}}{{CF3F3C8}}"
               "{{CD5D5AF}}");
  EXPECT_TRUE(calls().empty());
}

TEST_F(LanguageScriptTest, BadArgumentsAreLoggedAndAddNothing) {
  struct Case {
    const char* path;
    const char* logged;
  };
  const Case cases[] = {
      {"lang/nil_category.lua", "Warning: trying to add a text with nil category!"},
      {"lang/nil_key.lua", "Warning: trying to add a text with nil key! Category: menu"},
      {"lang/nil_value.lua",
       "Warning: trying to add a text with nil value! Category: menu | Key: 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A refused text does not stop the script: loading still succeeds, and the log is the only
    // sign.
    EXPECT_TRUE(TextManager::load_language_script(c.path));
    const auto logged = calls();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, c.logged);
    EXPECT_EQ(logged[0].level, Logger::ERROR_MINOR);
    EXPECT_EQ(logged[0].module, "TextManager");
  }
  EXPECT_TRUE(texts.texts.empty());
}

TEST_F(LanguageScriptTest, FailingScriptIsLoggedWithItsPath) {
  EXPECT_FALSE(TextManager::load_language_script("lang/broken.lua"));
  bool logged = false;
  for (const auto& call : calls()) {
    // Other parts may log about the same failure, so one matching call among them is enough; `|=`
    // keeps an earlier match when later calls differ.
    logged |= call.message == "Error loading language script: lang/broken.lua\n" &&
              call.level == Logger::ERROR_SEVERE && call.module == "TextManager";
  }
  EXPECT_TRUE(logged);
}

TEST_F(LanguageScriptTest, GivenStateGetsTheGlobalsAndStaysOpen) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  EXPECT_TRUE(TextManager::load_language_script("lang/menu.lua", L));
  // This state never got the test helpers, hence plain assert, whose error run_lua would return as
  // text.
  EXPECT_EQ(run_lua(L, R"lua(
    assert(CRED_L == "{{CFF5555}}")
    assert(type(add_text) == "function")
    assert(type(script_exists) == "function")
    add_text("menu", "later", "Later")
  )lua"),
            "");
  EXPECT_STREQ(texts.get_text("menu", "later"), "Later");
  // The state belongs to the caller even after loading a script into it, so it is closed here.
  lua_close(L);
}

}  // namespace
