/*
 * Checks how the menu turns stored character records into models, from rows of an SQLite database
 * and from pairs in a character file. The shared cases write the same five records to one of the
 * two stores, give the menu a list of wanted ids and compare models, animations, pending ids and
 * what remains stored. Further tests cover compression, repeated ids, rebuilds, corrupt blocks and
 * a database locked by another connection. The res_disk_retriever variable decides between the
 * stores: while it says "sqlite" the menu refuses to open the character file.
 */
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/games/orvane_online/lib/client/main_menu_world.h"
#include "tests/support/error_capture.h"

namespace {

using main_menu_test::Bytes;
using main_menu_test::CharacterForm;
using main_menu_test::kDetail;
using main_menu_test::kDiffuse;
using main_menu_test::kIdle;
using main_menu_test::kSurface;
using main_menu_test::kWalk;
using main_menu_test::kWave;

// A connection of the test's own, as another part of the program would hold.
struct Connection {
  explicit Connection(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  }
  ~Connection() { sqlite3_close(db); }
  void exec(const char* sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }
  void insert(int32_t id, const Bytes& data) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO characters (id, data) VALUES (?, ?)", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    // Bound parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so data
    // need not live past the call.
    sqlite3_bind_int(stmt, 1, id);
    sqlite3_bind_blob(stmt, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  }
  int count() {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM characters", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }
  sqlite3* db = nullptr;
};

enum class Store { kDatabase, kFile };

// The characters of the shared cases.
constexpr int32_t kValid = 1;
constexpr int32_t kCut = 2;
constexpr int32_t kOld = 3;
constexpr int32_t kNoModel = 4;
constexpr int32_t kUnwanted = 5;

class MainMenuCharacters : public main_menu_test::MenuWorld,
                           public ::testing::WithParamInterface<Store> {
 protected:
  std::string database() const { return folder.file("resources.db"); }
  std::string character_file() const { return folder.file("characters.sdb"); }

  // One record for each way a build can go. kUnwanted has the same content as kValid, so the
  // wanted list alone keeps it from being built. The cut record and the one without a model carry
  // no material, so neither can be the source of the texture ids expected later.
  std::vector<std::pair<int32_t, Bytes>> records() {
    CharacterForm cut;
    cut.cut_blob_to = 40;
    cut.with_material = false;
    CharacterForm old;
    old.version = 1;
    CharacterForm no_model;
    no_model.idle = 0;
    no_model.with_material = false;
    return {{kValid, stored(CharacterForm{})},
            {kCut, stored(cut)},
            {kOld, stored(old)},
            {kNoModel, stored(no_model)},
            {kUnwanted, stored(CharacterForm{})}};
  }

  void write_database(const std::vector<std::pair<int32_t, Bytes>>& rows) {
    Connection c(database());
    c.exec("CREATE TABLE characters (id INTEGER PRIMARY KEY, data BLOB)");
    for (const auto& [id, data] : rows) c.insert(id, data);
  }
  void write_file(const std::vector<std::pair<int32_t, Bytes>>& rows) {
    SDB_File file(character_file());
    for (const auto& [id, data] : rows) {
      const std::string key = MainMenuV2::key_of(id);
      EXPECT_FALSE(file.write_pair(key, data.data(), data.size(), 1, "", ""));
    }
  }
  // The file store leaves res_disk_retriever alone, since open_character_file refuses while it
  // says "sqlite". The SDB_File in write_file is destroyed before the menu opens the same path.
  void store_records(Store where) {
    if (where == Store::kDatabase) {
      world.vars.set_str_var("res_disk_retriever", "sqlite");
      write_database(records());
    } else {
      write_file(records());
      ASSERT_TRUE(menu->open_character_file(character_file()));
    }
  }
};

TEST_P(MainMenuCharacters, BuildsTheWantedCharactersFromTheirRecords) {
  store_records(GetParam());
  ErrorCapture errors;
  menu->set_character_id_list({kValid, kCut, kOld, kNoModel});
  EXPECT_TRUE(menu->is_character_list_set());

  // The valid record: a model with renderables, its id and its idle animation.
  Mesh* mesh = menu->get_character_mesh(kValid);
  ASSERT_NE(mesh, nullptr);

  // A character that is already built is returned as it is, not built anew.
  EXPECT_EQ(menu->load_character_mesh(kValid), mesh);
  EXPECT_EQ(mesh->get_resource_id(), kValid);
  EXPECT_FALSE(mesh->renderables.empty());
  EXPECT_EQ(menu->get_character_anim(kValid), kIdle);
  EXPECT_EQ(menu->get_character_anim(kValid, "walk"), kWalk);
  // An empty name is looked up like any other and gives kWave here; leaving the name out gives the
  // idle animation.
  EXPECT_EQ(menu->get_character_anim(kValid, ""), kWave);
  Surface* surface = mesh->get_surface_by_name(kSurface);
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(surface->get_material());
  EXPECT_EQ(surface->get_material()->get_shader_name(), "material.mixed");
  EXPECT_EQ(shaders->collect_texture_ids(surface->get_material().get()),
            (std::vector<int32_t>{kDiffuse, kDetail}));

  // The cut blob: the corrupted line and nothing built.
  EXPECT_NE(errors.str().find("Character table is corrupted! "), std::string::npos) << errors.str();
  EXPECT_FALSE(menu->has_character_mesh(kCut));
  // Version 1 is refused without a word.
  EXPECT_FALSE(menu->has_character_mesh(kOld));
  // -1 stands for no animation. A refused record leaves no animation table either, so "walk" is
  // missing for kOld but found for kNoModel below.
  EXPECT_EQ(menu->get_character_anim(kOld, "walk"), -1);
  // No idle animation: no model, but the animation table and the list.
  EXPECT_FALSE(menu->has_character_mesh(kNoModel));
  EXPECT_EQ(menu->get_character_anim(kNoModel), -1);
  EXPECT_EQ(menu->get_character_anim(kNoModel, "walk"), kWalk);
  EXPECT_EQ(menu->get_character_anim(kNoModel, "run"), -1);
  EXPECT_FALSE(menu->has_character_anim(kNoModel, "run"));
  EXPECT_TRUE(menu->has_character_anim(kNoModel, "walk"));
  // Unwanted characters are not built.
  EXPECT_FALSE(menu->has_character_mesh(kUnwanted));
  EXPECT_EQ(menu->get_model_count(), 1u);
  // Animations and the material's textures joined the list.
  EXPECT_EQ(menu->get_pending(), (std::set<int32_t>{kWalk, kWave, kDiffuse, kDetail}));

  if (GetParam() == Store::kDatabase) {
    // Failed records stay in the table, and no file is made.
    Connection c(database());
    EXPECT_EQ(c.count(), 5);
    EXPECT_FALSE(std::filesystem::exists(character_file()));
  } else {
    menu->close_character_file();
    SDB_File file(character_file());
    EXPECT_TRUE(file.contains(MainMenuV2::key_of(kValid)));
    EXPECT_TRUE(file.contains(MainMenuV2::key_of(kNoModel)));
    EXPECT_TRUE(file.contains(MainMenuV2::key_of(kUnwanted)));
    // Records that could not be used are taken out of the file, unlike the database rows. kNoModel
    // stays because its record was readable, although no model came of it.
    EXPECT_FALSE(file.contains(MainMenuV2::key_of(kCut)));
    EXPECT_FALSE(file.contains(MainMenuV2::key_of(kOld)));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, MainMenuCharacters,
                         ::testing::Values(Store::kDatabase, Store::kFile), [](const auto& info) {
                           return info.param == Store::kDatabase ? std::string("Database")
                                                                 : std::string("File");
                         });

using MainMenuCharacterStores = main_menu_test::MenuWorld;

TEST_F(MainMenuCharacterStores, WithTheSqliteCacheTheFileIsNotUsed) {
  {
    // The inner block closes the file with a good record in it, so the missing model comes from
    // the store setting and not from the data.
    SDB_File file(folder.file("characters.sdb"));
    const Bytes data = stored(CharacterForm{});
    file.write_pair(MainMenuV2::key_of(kValid), data.data(), data.size(), 1, "", "");
  }
  world.vars.set_str_var("res_disk_retriever", "sqlite");
  EXPECT_FALSE(menu->open_character_file(folder.file("characters.sdb")));
  menu->set_character_id_list({kValid});
  EXPECT_FALSE(menu->has_character_mesh(kValid));
  // Without a character table the database is made empty; nothing is built.
  EXPECT_TRUE(std::filesystem::exists(folder.file("resources.db")));
  // Without the file and without the cache nothing is built either.
  world.vars.set_str_var("res_disk_retriever", "sdb");
  menu->set_character_id_list({kValid});
  EXPECT_FALSE(menu->has_character_mesh(kValid));
}

TEST_F(MainMenuCharacterStores, RecordsOfEachCompressionAreRead) {
  world.vars.set_str_var("res_disk_retriever", "sqlite");
  Connection c(folder.file("resources.db"));
  c.exec("CREATE TABLE characters (id INTEGER PRIMARY KEY, data BLOB)");
  const DynamicDataStruct valid = record(CharacterForm{});
  // Methods 0, 1 and 2 become ids 10, 11 and 12, so a failing id tells which compression was not
  // read.
  for (int method : {0, 1, 2}) c.insert(10 + method, stored(valid, method));
  // c is still open here, but each insert was committed on its own, so it holds no lock against
  // the menu.
  menu->set_character_id_list({10, 11, 12});
  for (int32_t id : {10, 11, 12}) EXPECT_TRUE(menu->has_character_mesh(id)) << id;
}

TEST_F(MainMenuCharacterStores, ATableWithAnIdTwiceBuildsItOnce) {
  // Another tool's table, without a key: the same character in two rows.
  world.vars.set_str_var("res_disk_retriever", "sqlite");
  Connection c(folder.file("resources.db"));
  c.exec("CREATE TABLE characters (id INTEGER, data BLOB)");
  const Bytes data = stored(CharacterForm{});
  c.insert(kValid, data);
  c.insert(kValid, data);
  c.insert(kValid + 1, Bytes{'x'});
  ErrorCapture errors;
  // Both the table and the list name id 1 twice; neither may give a second model.
  menu->set_character_id_list({kValid, kValid, kValid + 1});
  EXPECT_EQ(menu->get_model_count(), 1u);
  EXPECT_EQ(menu->get_pending().size(), 4u);
  // One corrupted line for the one bad row.
  const std::string text = errors.str();
  // Equal first and last positions mean that the line is not printed a second time.
  EXPECT_EQ(text.find("Character table is corrupted! "),
            text.rfind("Character table is corrupted! "));
}

TEST_F(MainMenuCharacterStores, ASecondBuildReplacesTheModel) {
  const DynamicDataStruct valid = record(CharacterForm{});
  ASSERT_TRUE(menu->build_character(kValid, MainMenuV2::key_of(kValid), valid));
  // Holding the first mesh keeps its address from being reused, so unequal pointers below prove a
  // new object.
  CountedPtr<Mesh> first(menu->get_character_mesh(kValid));
  ASSERT_TRUE(menu->build_character(kValid, MainMenuV2::key_of(kValid), valid));
  EXPECT_NE(menu->get_character_mesh(kValid), first.get());
  EXPECT_EQ(menu->get_model_count(), 1u);
  // The menu let go of the old model: only this test holds it now.
  EXPECT_EQ(first->get_ref_count(), 1);
}

TEST_F(MainMenuCharacterStores, RecordsThatAreNotRecordsAreCorrupt) {
  // In order: no bytes, three stray bytes, the opening of a bzip2 stream without a valid rest, and
  // a whole record that serves as the counter-check.
  const std::vector<Bytes> blocks = {
      {},
      {0x01, 0x02, 0x03},
      {'B', 'Z', 'h', '9', 0, 0},
      stored(record(CharacterForm{})),
  };
  Bytes cut = blocks.back();
  cut.resize(cut.size() / 2);
  ErrorCapture errors;
  // The lengths 0, 3 and 6 are the blocks' sizes. The data pointer of an empty vector may be null,
  // so the zero length has to be enough to refuse it.
  EXPECT_FALSE(menu->build_stored_character(1, "char_mesh_1", blocks[0].data(), 0));
  EXPECT_FALSE(menu->build_stored_character(1, "char_mesh_1", blocks[1].data(), 3));
  EXPECT_FALSE(menu->build_stored_character(1, "char_mesh_1", blocks[2].data(), 6));
  EXPECT_FALSE(menu->build_stored_character(1, "char_mesh_1", cut.data(), cut.size()));
  EXPECT_EQ(menu->get_model_count(), 0u);
  EXPECT_NE(errors.str().find("Character table is corrupted! "), std::string::npos);
  EXPECT_TRUE(menu->build_stored_character(1, "char_mesh_1", blocks[3].data(), blocks[3].size()));
}

// Another connection writes the table while the menu walks it.
class MainMenuBusyDatabase : public main_menu_test::MenuWorld {
 protected:
  void SetUp() override {
    MenuWorld::SetUp();
    world.vars.set_str_var("res_disk_retriever", "sqlite");
    Connection c(folder.file("resources.db"));
    c.exec("CREATE TABLE characters (id INTEGER PRIMARY KEY, data BLOB)");
    const Bytes data = stored(CharacterForm{});
    for (int32_t id : {1, 2, 3}) c.insert(id, data);
  }
  // Holds an exclusive lock from another thread for `hold`.
  std::thread lock_for(std::chrono::milliseconds hold, std::atomic<bool>& locked) {
    // locked is captured by reference, so the caller's flag has to live until the thread is
    // joined; hold is copied. The connection is opened inside the thread that uses it.
    return std::thread([this, hold, &locked] {
      Connection c(folder.file("resources.db"));
      c.exec("BEGIN EXCLUSIVE");
      // Set once the lock is held. The tests spin on this flag, so the walk cannot start before
      // the database is locked.
      locked = true;
      std::this_thread::sleep_for(hold);
      c.exec("COMMIT");
    });
  }
};

TEST_F(MainMenuBusyDatabase, TheWalkWaitsForAShortLock) {
  std::atomic<bool> locked{false};
  std::thread writer = lock_for(std::chrono::milliseconds(300), locked);
  while (!locked) std::this_thread::yield();
  // The walk meets the lock and waits for it. The lock ends after about 300 ms, within the menu's
  // wait, so all three rows are still read.
  menu->set_character_id_list({1, 2, 3});
  writer.join();
  EXPECT_EQ(menu->get_model_count(), 3u);
  EXPECT_FALSE(world.contains(world.log_lines(Logger::WARNING), "locked"));
}

TEST_F(MainMenuBusyDatabase, ALockHeldPastTheWaitEndsTheWalkWithAWarning) {
  std::atomic<bool> locked{false};
  // The lock lasts 1500 ms longer than the menu's wait, a margin that lets the walk give up before
  // the COMMIT.
  std::thread writer =
      lock_for(std::chrono::milliseconds(MainMenuV2::kBusyTimeoutMs + 1500), locked);
  while (!locked) std::this_thread::yield();
  menu->set_character_id_list({1, 2, 3});
  // Joined before the second list is set, so the lock is released by then.
  writer.join();
  EXPECT_EQ(menu->get_model_count(), 0u);
  EXPECT_TRUE(world.contains(world.log_lines(Logger::WARNING), "locked"));
  // Once the lock is gone every character is built once.
  menu->set_character_id_list({1, 2, 3});
  EXPECT_EQ(menu->get_model_count(), 3u);
}

}  // namespace
