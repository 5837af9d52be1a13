/*
 * Runs the merge of two languages along the whole resource path instead of feeding the text
 * manager by hand. Set-up writes TEXT resources and a list of them to a SQLite store, then starts
 * the list manager, the resource manager and the text manager on one world. The test picks the
 * languages and runs frames until the manager reports ready, since loading takes no fixed number
 * of frames. One id is listed without being stored, which shows that a failed load is counted and
 * does not hold up the rest.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

// The last id appears only in the list and never as a stored resource.
constexpr int32_t kEngMenu = 101, kSpaMenu = 102, kSpaItems = 103, kSpaBroken = 104;

// No category is set on the resource. The language is the start of the description, and the texts
// are later found under the rest: "eng_menu" gives the category "menu".
Resource text_resource(int32_t id, const std::string& description,
                       const std::vector<std::pair<std::string, std::string>>& texts) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name("TEXT");
  r.set_description(description);
  for (const auto& [key, text] : texts) r.set_str_var(key, text.c_str());
  return r;
}

// TEXT resources in a SQLite store served by a real resource manager to a
// real list manager and the text manager: English as the base language,
// Spanish as the current one, one listed resource missing from the store.
class TextManagerMergeThreads : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<Resource> texts;
    Resource eng = text_resource(kEngMenu, "eng_menu",
                                 {{"title", "Title"}, {"quit", "Quit"}, {"help", "Help"}});
    eng.set_str_var(12, "Twelve");
    texts.push_back(eng);
    // The empty "quit" is there on purpose: an empty text has to count as a gap that the base
    // language fills.
    texts.push_back(text_resource(kSpaMenu, "spa_menu", {{"title", "Titulo"}, {"quit", ""}}));
    texts.push_back(text_resource(kSpaItems, "spa_items", {{"sword", "Espada"}}));
    std::vector<resource_test::ListRow> rows;
    for (const Resource& r : texts) rows.emplace_back(r.get_id(), r.get_description(), "TEXT");
    rows.emplace_back(kSpaBroken, "spa_broken", "TEXT");
    {
      // The writer lives in a scope of its own so that its data is on disk before `store` opens
      // the same folder below.
      SQLiteRetriever writer(folder.path().string(), "sqlite retriever", "resources");
      writer.initialize({});
      ASSERT_TRUE(writer.offer(resource_test::list_resource(rows)));
      for (const Resource& r : texts) ASSERT_TRUE(writer.offer(r));
      // Its end writes what it holds.
    }

    resource_test::start_list_manager(world);
    store =
        std::make_unique<SQLiteRetriever>(folder.path().string(), "sqlite retriever", "resources");
    store->initialize({});
    resources =
        resource_test::start_resource_manager(world, *store, 20, register_base_resource_types);
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
    world.manager->register_entity_type("text_manager", &TextManager::create);
    world.manager->initialize_entity("text_manager", 0, "text_manager", nullptr);
    // The world owns the entity and this pointer only borrows it, so it must not be used once
    // TearDown has reset the system.
    manager = static_cast<TextManager*>(world.manager->get_entity("text_manager", 0));
    ASSERT_NE(manager, nullptr);
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override { world.system.reset(); }

  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world.frame(20); });
  }

  // Declared first and so destroyed last, after the store that keeps its file in it.
  TempDir folder;
  std::unique_ptr<SQLiteRetriever> store;
  resource_test::World world;
  ResourceManager* resources = nullptr;
  TextManager* manager = nullptr;
};

TEST_F(TextManagerMergeThreads, CurrentLanguageWinsAndTheBaseFillsTheGaps) {
  // Empties the log of the set-up, so that the counts below belong to this language change.
  world.logger.take();
  manager->set_base_language("eng");
  manager->set_language("spa");
  ASSERT_TRUE(run_until([&] { return manager->is_ready(); }));

  // "title" exists in both languages and the Spanish one wins, "quit" is empty in Spanish, and
  // "help" and 12 exist only in English.
  EXPECT_STREQ(manager->get_text("menu", "title"), "Titulo");
  EXPECT_STREQ(manager->get_text("menu", "quit"), "Quit");
  EXPECT_STREQ(manager->get_text("menu", "help"), "Help");
  EXPECT_STREQ(manager->get_text("menu", 12), "Twelve");
  EXPECT_STREQ(manager->get_text("items", "sword"), "Espada");

  int ready = 0, failed = 0;
  for (const auto& call : world.logger.take()) {
    ready += call.message == "Text Manager ready" ? 1 : 0;
    failed += call.message == "Error loading text resource " + std::to_string(kSpaBroken) &&
                      call.level == Logger::INFO
                  ? 1
                  : 0;
  }
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(failed, 1);
  // Every record was handed back, and the resources went with their holder.
  EXPECT_TRUE(run_until([&] {
    // The missing resource is left out, as it had no record to hand back. Release takes some
    // frames too, hence the wait instead of a direct check.
    for (int32_t id : {kEngMenu, kSpaMenu, kSpaItems}) {
      if (world.manager->get_entity("resource", id)) return false;
    }
    return true;
  }));
}

}  // namespace
