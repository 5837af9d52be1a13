/*
 * Takes resources along the whole path from disk to entity: SetUp() writes them and their list
 * through one retriever, reopens the folder with a second one and starts a manager on it. Tests
 * then call load<T>(), which sends a request and runs frames until the requester has recorded a
 * success or a failure. The entity pointer comes out of that recorded message. The manager's
 * thread reads from the store, so the entity system has to be torn down while the store still
 * exists.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "core_engine/resource_system_extension/types/base/resource_binary.h"
#include "core_engine/resource_system_extension/types/base/resource_script.h"
#include "core_engine/resource_system_extension/types/base/resource_text.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

using resource_test::ListRow;
using resource_test::Recorder;
using resource_test::World;

// These ids also end up in the listed file names: 21 is listed as "scripts/file21.lua".
constexpr int32_t kCompressed = 21, kBoth = 22, kNeither = 23;
constexpr int32_t kTextOne = 31, kTextNone = 32, kTextTwo = 33;
constexpr int32_t kBinary = 41;

const std::string kPackedSource = "g = 'packed'";
const std::string kPlainSource = "g = 'plain'";

// Returns the deflated bytes in a string, which may contain zeros, so the length is given
// explicitly. The check is an EXPECT because a fatal ASSERT can't be used in a function that
// returns a value.
std::string compressed(const std::string& text) {
  Compressor zlib(0);
  EXPECT_TRUE(zlib.compress(text));
  return std::string(reinterpret_cast<const char*>(zlib.output.data), zlib.output.size);
}

Resource record_resource(int32_t id, const std::string& type, const std::string& description) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name(type);
  r.set_description(description);
  return r;
}

// Stores exactly bytes.size() bytes, so zeros inside compressed data do not cut the block short.
void set_block(Resource& r, const char* key, const std::string& bytes) {
  r.set_data_var(key, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Shared by the writer and the reader so that both know the same types; each calls it before
// read_sdb_resources().
void add_types(DiskRetriever& store) {
  store.add_type("RESOURCE_LIST", 0);
  for (const char* type : {"SCRIPT", "TEXT", "BINARY"}) store.add_type(type, 1);
}

// A real resource manager over an SDB store in a temporary folder, with the
// four types registered; the requester keeps what it asked for.
class BaseResourceLoadingThreads : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<Resource> resources;
    Resource packed = record_resource(kCompressed, "SCRIPT", "packed script");
    set_block(packed, "script_compressed", compressed(kPackedSource));
    resources.push_back(packed);
    // The two forms hold different text on purpose, so the loaded source shows which one was used.
    Resource both = record_resource(kBoth, "SCRIPT", "both forms");
    set_block(both, "script", kPlainSource);
    set_block(both, "script_compressed", compressed("g = 'other'"));
    resources.push_back(both);
    Resource neither = record_resource(kNeither, "SCRIPT", "no script");
    neither.set_str_var("note", "nothing to run");
    resources.push_back(neither);
    // The descriptions have one underscore, none and two, the three cases for splitting into
    // prefix and category.
    for (const auto& [id, description] :
         {std::pair{kTextOne, "eng_menu"}, {kTextNone, "menu"}, {kTextTwo, "eng_menu_items"}}) {
      Resource text = record_resource(id, "TEXT", description);
      text.set_str_var("title", "Menu");
      text.set_str_var("quit", "Quit");
      resources.push_back(text);
    }
    resources.push_back(resource_test::make_raw_resource(kBinary, 1, "BINARY", "binary bytes"));

    // The list rows are built from the resources themselves, so ids, types and descriptions agree
    // between the list and the stored data.
    std::vector<ListRow> rows;
    for (const Resource& r : resources) {
      rows.emplace_back(r.get_id(), r.get_description(), r.get_name(),
                        "scripts/file" + std::to_string(r.get_id()) + ".lua", 1, 10);
    }
    {
      // The writer lives in its own block and is gone before the second retriever opens the same
      // folder. What the tests load has therefore been through the disk and is not left over in
      // the writer's memory.
      DiskRetriever writer(folder.path().string(), "", "");
      add_types(writer);
      writer.read_sdb_resources();
      ASSERT_TRUE(writer.offer(resource_test::list_resource(rows)));
      for (const Resource& r : resources) ASSERT_TRUE(writer.offer(r));
    }

    store = std::make_unique<DiskRetriever>(folder.path().string(), "", "");
    add_types(*store);
    store->read_sdb_resources();
    requester = world.add_recorder("requester", 0);
    manager =
        resource_test::start_resource_manager(world, *store, 20, register_base_resource_types);
    ASSERT_NE(manager, nullptr);
    // Requests are sent only once the manager is ready, so a failed start shows up here and not as
    // a missing answer later.
    ASSERT_TRUE(manager->is_ready());
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override { world.system.reset(); }

  // Finds the first recorded message of that type for that resource, or null if there is none.
  // Messages without a "resource_id" are passed over. The type is compared as text, since one side
  // is a std::string. The result points into the requester's own list.
  const Message* answer(const char* type, int32_t id) const {
    for (const Message& m : requester->received) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      if (type == std::string(m.get_type()) && var && var->to_int() == id) return &m;
    }
    return nullptr;
  }

  // Asks for `id` and answers the resource entity that reported loaded.
  template <typename T>
  T* load(int32_t id) {
    request_resource(requester, id);
    // Waiting for either answer lets a failed load end the wait at once instead of using up all
    // the frames.
    const bool answered = run_frames_until(
        [&] { return answer("resource_loaded", id) || answer("resource_load_failed", id); },
        [&] { world.frame(20); });
    const Message* loaded = answer("resource_loaded", id);
    if (!answered || !loaded) return nullptr;
    // The message holds an untyped pointer, so it is first cast to the base class; the
    // dynamic_cast below then gives null if the entity is not a T.
    auto* entity = static_cast<ResourceEntity*>(loaded->get_pointer_var("resource_ptr"));
    // Read once: the packed resource is let go.
    EXPECT_EQ(entity->get_resource(), nullptr);
    return dynamic_cast<T*>(entity);
  }

  // Members are destroyed from last to first, so the world goes before the store and the store
  // before its folder. The two pointers at the end own nothing.
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  World world;
  Recorder* requester = nullptr;
  ResourceManager* manager = nullptr;
};

TEST_F(BaseResourceLoadingThreads, CompressedScriptIsInflatedAndNamedAfterItsFile) {
  auto* resource = load<ResourceScript>(kCompressed);
  ASSERT_NE(resource, nullptr);
  const LuaScript* script = resource->get_script();
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(std::string(script->get_data(), script->get_size()), kPackedSource);
  EXPECT_STREQ(script->get_name(), "scripts/file21.lua");
  // Downloaded bytes never count as the program's own.
  EXPECT_FALSE(script->is_trusted());
}

// The script stays unnamed although its list row does carry a file name, "scripts/file22.lua".
// Only the compressed form takes its name from the file.
TEST_F(BaseResourceLoadingThreads, PlainScriptWinsOverTheCompressedOneAndIsUnnamed) {
  auto* resource = load<ResourceScript>(kBoth);
  ASSERT_NE(resource, nullptr);
  const LuaScript* script = resource->get_script();
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(std::string(script->get_data(), script->get_size()), kPlainSource);
  EXPECT_STREQ(script->get_name(), "[unnamed]");
  EXPECT_FALSE(script->is_trusted());
}

// A script resource with neither block still loads and is reported as loaded; the missing data
// shows only as a null script and one severe log line.
TEST_F(BaseResourceLoadingThreads, ScriptWithoutDataLogsAndHoldsNoScript) {
  world.logger.take();
  auto* resource = load<ResourceScript>(kNeither);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->get_script(), nullptr);
  int logged = 0;
  // Each comparison adds 0 or 1, so the sum counts the calls where text, module and level all
  // match.
  for (const auto& call : world.logger.take()) {
    logged += call.message == "Script data not found!\n" && call.module == "ResourceScript" &&
              call.level == Logger::ERROR_SEVERE;
  }
  EXPECT_EQ(logged, 1);
}

// "eng_menu" gives "eng" and "menu". "menu" has no underscore, so the whole word serves as both
// prefix and category. "eng_menu_items" is cut at the first underscore only, which leaves
// "menu_items" as the category.
TEST_F(BaseResourceLoadingThreads, TextDescriptionSplitsAtItsFirstUnderscore) {
  struct Case {
    int32_t id;
    const char* prefix;
    const char* category;
  };
  for (const Case& c : {Case{kTextOne, "eng", "menu"}, Case{kTextNone, "menu", "menu"},
                        Case{kTextTwo, "eng", "menu_items"}}) {
    SCOPED_TRACE(c.id);
    auto* text = load<ResourceText>(c.id);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get_prefix(), c.prefix);
    EXPECT_EQ(text->get_category(), c.category);
    // Exactly two variables means that the description and other header values do not leak into
    // the record.
    EXPECT_EQ(text->get_record().get_var_count(), 2u);
    EXPECT_EQ(text->get_record().get_str_var("title"), "Menu");
    EXPECT_EQ(text->get_record().get_str_var("quit"), "Quit");
  }
}

// The buffer is compared by its size, so missing bytes and extra bytes at the end both fail.
TEST_F(BaseResourceLoadingThreads, StoredBinaryArrivesWhole) {
  auto* binary = load<ResourceBinary>(kBinary);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(binary->buffer.data), binary->buffer.size),
            "binary bytes");
}

}  // namespace
