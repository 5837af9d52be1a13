/*
 * Checks the data folder made from a tab-separated text table, from the finished files down to the
 * single resources. The fixture runs the real program into a temporary folder before each of its
 * tests; one test then opens the files directly, and the other loads them through the resource and
 * text managers, as a running program would. The remaining tests call the writer in-process with
 * small tables, to pin down missing translations and a folder that cannot be written.
 */
#include "tools/internal/make_data/data_folder_writer.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tools/internal/make_data/text_table.h"

namespace {

namespace fs = std::filesystem;

std::string text_table_path() {
  // Without the environment variable the path starts at the working folder, so the tests then have
  // to be run from the top of the source tree.
  const char* source = std::getenv("ORV_SOURCE_DIR");
  return (fs::path(source ? source : ".") / "games/orvane_online/data/texts.tsv").string();
}

// The resource a store holds under "resource_<id>", read back from its raw
// data form; null when it is not there.
std::unique_ptr<Resource> stored(SDB_File& file, int32_t id) {
  DynamicBuffer buffer;
  // read_pair() returns a true value on failure, so this branch is the missing key.
  if (file.read_pair("resource_" + std::to_string(id), buffer)) return nullptr;
  auto resource = std::make_unique<Resource>();
  // The bytes are put into the resource's own raw buffer first, since parse_raw_data() works on
  // that buffer, here from 0 to the full size. Data that does not parse gives null, just like a
  // missing key.
  resource->get_raw_buffer().append_bytes(buffer.data, buffer.size);
  if (!resource->parse_raw_data(0, buffer.size)) return nullptr;
  return resource;
}

// The real program writes a data folder from the game's own text table.
class MakeDataThreads : public testing::Test {
 protected:
  // A non-zero exit code stops the test here, before it looks for files that were not written.
  void SetUp() override {
    ChildProcess tool(ORV_MAKE_DATA, {"orvane_make_data", text_table_path(), data().string()});
    ASSERT_TRUE(tool.started());
    ASSERT_EQ(tool.wait(), 0);
  }
  // The entity system, and with it the resource manager that was handed *store, goes while the
  // store still exists.
  void TearDown() override { world.system.reset(); }

  fs::path data() const { return temp.path() / "data"; }

  TempDir temp;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
};

TEST_F(MakeDataThreads, FolderHoldsTheListAndTheTexts) {
  EXPECT_TRUE(fs::is_regular_file(data() / "data3.sdb"));
  EXPECT_TRUE(fs::is_regular_file(data() / "data5.sdb"));
  SDB_File lists(data().string(), "data3", false);
  ASSERT_EQ(lists.get_status(), SDB_File::STATUS_OK);
  ASSERT_TRUE(lists.contains("resource_0"));
  std::unique_ptr<Resource> list = stored(lists, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->get_id(), 0);
  EXPECT_EQ(list->get_name(), "RESOURCE_LIST");
  const std::vector<int32_t> ids = list->get_int_array_var("ids");
  const std::vector<std::string> descriptions = list->get_string_array_var("descriptions");
  const std::vector<std::string> names = list->get_string_array_var("names");
  // Two languages, three categories.
  ASSERT_EQ(ids.size(), 6u);
  ASSERT_EQ(descriptions.size(), 6u);

  SDB_File texts(data().string(), "data5", false);
  ASSERT_EQ(texts.get_status(), SDB_File::STATUS_OK);
  // One pair for each listed id: the list and the texts must not drift apart, in number here and
  // by description in the loop.
  EXPECT_EQ(texts.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(descriptions[i]);
    // Ids are given out without gaps in list order, so the six texts run from kFirstTextId to
    // kFirstTextId + 5.
    EXPECT_EQ(ids[i], DataFolderWriter::kFirstTextId + static_cast<int32_t>(i));
    EXPECT_EQ(names[i], "TEXT");
    std::unique_ptr<Resource> text = stored(texts, ids[i]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get_description(), descriptions[i]);
    EXPECT_EQ(text->get_name(), "TEXT");
  }
  EXPECT_EQ(descriptions.front(), "eng_login");
  EXPECT_EQ(descriptions.back(), "spa_loading");

  // Run again over the folder, the same files come out.
  ChildProcess again(ORV_MAKE_DATA, {"orvane_make_data", text_table_path(), data().string()});
  // The second run meets a folder that is already filled. The count must still be six, not twelve:
  // entries are replaced, not added.
  ASSERT_EQ(again.wait(), 0);
  SDB_File rewritten(data().string(), "data5", false);
  EXPECT_EQ(rewritten.size(), ids.size());
}

TEST_F(MakeDataThreads, ResourceAndTextManagersLoadTheFolder) {
  // Start-up's groups of the two types.
  store = std::make_unique<DiskRetriever>(data().string(), "", "");
  // The types are made known to the store before it reads its files.
  store->add_type("RESOURCE_LIST", DataFolderWriter::kListGroup);
  store->add_type("TEXT", DataFolderWriter::kTextGroup);
  store->read_sdb_resources();
  resource_test::start_list_manager(world);
  ResourceManager* resources =
      resource_test::start_resource_manager(world, *store, 20, register_base_resource_types);
  ASSERT_NE(resources, nullptr);
  // The text manager below gets its texts as resources, so the resource manager has to be ready
  // first.
  ASSERT_TRUE(resources->is_ready());

  world.manager->register_entity_type("text_manager", &TextManager::create);
  world.manager->initialize_entity("text_manager", 0, "text_manager", nullptr);
  auto* texts = static_cast<TextManager*>(world.manager->get_entity("text_manager", 0));
  ASSERT_NE(texts, nullptr);
  texts->set_base_language("eng");
  texts->set_language("spa");
  // Loading takes several frames. They are run 20 ms at a time until the manager reports that it
  // is ready.
  ASSERT_TRUE(run_frames_until([&] { return texts->is_ready(); }, [&] { world.frame(20); }));
  // Spanish is the chosen language and English the base, so a Spanish answer shows that the chosen
  // one wins where it has the text.
  EXPECT_STREQ(texts->get_text("menu", "play"), "Jugar");
  EXPECT_STREQ(texts->get_text("login", "failed"), "No se pudo iniciar sesión.");
  EXPECT_STREQ(texts->get_text("loading", "title"), "Cargando");
}

TEST(DataFolderWriter, TextsFallBackToNothingWhereALanguageLacksThem) {
  TextTable table;
  std::string error;
  // The "play" row ends after its English cell and the "quit" row has both. One category in two
  // languages gives two resources, with two texts in English and one in Spanish.
  ASSERT_TRUE(
      table.parse("category\tkey\teng\tspa\nmenu\tplay\tPlay\nmenu\tquit\tQuit\tSalir\n", error));
  const std::vector<Resource> resources = DataFolderWriter::text_resources(table);
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0].get_description(), "eng_menu");
  EXPECT_EQ(resources[0].get_var_count(), 2u);
  EXPECT_EQ(resources[1].get_description(), "spa_menu");
  // The empty Spanish cell is no text: the base language fills it.
  EXPECT_EQ(resources[1].get_var_count(), 1u);
  EXPECT_EQ(resources[1].get_str_var("quit"), "Salir");

  // The list numbers the resources by their position, starting at kFirstTextId, and holds one size
  // for each.
  const Resource list = DataFolderWriter::resource_list(resources);
  EXPECT_EQ(
      list.get_int_array_var("ids"),
      (std::vector<int32_t>{DataFolderWriter::kFirstTextId, DataFolderWriter::kFirstTextId + 1}));
  EXPECT_EQ(list.get_int_array_var("sizes").size(), 2u);
  EXPECT_GT(list.get_int_array_var("sizes")[0], 0);
}

TEST(DataFolderWriter, MissingFolderIsAnError) {
  TempDir temp;
  TextTable table;
  std::string error;
  ASSERT_TRUE(table.parse("category\tkey\teng\nmenu\tplay\tPlay\n", error));
  // The folder "absent" is never created, so there is nowhere to write. The writer must return
  // false and also say why in error.
  EXPECT_FALSE(DataFolderWriter::write(temp.file("absent/deeper"), table, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
