/*
 * Tests the text manager alone, with recorders standing in for the list manager and the resource
 * manager, so that its requests can be inspected and the answers given by hand in a chosen order.
 * Setting a language makes it ask for the list of texts; post_list answers, and the manager then
 * requests the matching ids, those of the base language first. Records come in through
 * receive_text_record or as messages from resource entities, and the manager turns ready when the
 * last awaited id is settled. Messages are posted rather than called, so frames must run before
 * their effect is checked.
 */
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace {

using resource_test::Recorder;
using resource_test::World;

// Compares whole lines, so a message that was logged with a line break at its end must be given
// with it.
int count_of(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const std::string& l : lines) n += l == line ? 1 : 0;
  return n;
}

// The manager in a world whose list manager and resource manager are
// recorders.
class TextManagerTest : public testing::Test {
 protected:
  TextManagerTest() {
    register_base_resource_types(*world.manager);
    world.manager->register_entity_type("text_manager", &TextManager::create);
    // Both recorders exist before the text manager is created, because it registers for list
    // updates on creation and that message needs a receiver. The frames at the end deliver it.
    list_manager = world.add_recorder("list_manager", 0);
    resource_manager = world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("text_manager", 0, "text_manager", nullptr);
    manager = static_cast<TextManager*>(world.manager->get_entity("text_manager", 0));
    world.frames();
  }

  // The list manager's answer to "get_list_by_type".
  void post_list(const std::vector<std::pair<int32_t, std::string>>& rows, size_t drop = 0) {
    std::vector<int32_t> ids;
    std::vector<std::string> descriptions;
    for (const auto& [id, description] : rows) {
      ids.push_back(id);
      descriptions.push_back(description);
    }
    // Cuts descriptions from the end while the ids stay: four rows with a drop of 1 give four ids
    // and three descriptions. The drop must not exceed the number of rows, or the unsigned
    // subtraction wraps around.
    descriptions.resize(descriptions.size() - drop);
    auto* msg = new Message;
    msg->set_str_var("type", "text");
    msg->set_int_array_var("id_list", &ids);
    msg->set_string_array_var("description_list", &descriptions);
    world.post("resource_list_by_type", "text_manager", 0, msg, "list_manager", 0);
    world.frames();
  }

  // An empty result means that nothing was requested yet. The priority is checked on each use,
  // with EXPECT because ASSERT cannot stand in a function that returns a value.
  std::vector<int32_t> last_request() {
    const auto requests = resource_manager->of_type("request_resource_load");
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().get_int_var("priority"), 1000);
    return requests.back().get_int_array_var("id_list");
  }

  static DynamicDataStruct record(const char* category,
                                  const std::vector<std::pair<std::string, std::string>>& texts) {
    DynamicDataStruct r;
    // A null category leaves the field out, which is how a test gets a record without one.
    if (category) r.set_str_var("___category", category);
    for (const auto& [key, text] : texts) r.set_str_var(key, text.c_str());
    return r;
  }

  World world;
  Recorder* list_manager = nullptr;
  Recorder* resource_manager = nullptr;
  TextManager* manager = nullptr;
};

TEST_F(TextManagerTest, CreationRegistersForListUpdates) {
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(TextManager::get_singleton_instance(), manager);
  EXPECT_EQ(list_manager->count("register_for_updates"), 1u);
  EXPECT_STREQ(manager->get_language(), "none");
  EXPECT_STREQ(manager->get_base_language(), "");
  EXPECT_FALSE(manager->is_ready());
}

TEST_F(TextManagerTest, LanguageSettingChangesAreAnnounced) {
  int announced = 0;
  manager->language_changed.connect([&] { ++announced; });
  world.vars.set_str_var("cl_language", "eng");
  world.vars.set_str_var("cl_language", "spa");
  // No frame runs in between, so the signal has to fire during the setting's change itself.
  EXPECT_EQ(announced, 2);
}

TEST_F(TextManagerTest, BaseLanguageResourcesComeFirst) {
  manager->set_base_language("eng");
  manager->set_language("spa");
  world.frames();
  // Two languages were set, but one request for the list is enough for both.
  ASSERT_EQ(list_manager->count("get_list_by_type"), 1u);
  EXPECT_EQ(list_manager->of_type("get_list_by_type")[0].get_str_var("type"), "text");
  // Languages are matched by the start of the description alone, so "engine" counts as "eng". The
  // base ids 1 and 4 come first in list order, followed by the Spanish ids 2 and 3.
  post_list({{1, "eng_menu"}, {2, "spa_menu"}, {3, "spa_items"}, {4, "engine"}});
  EXPECT_EQ(last_request(), (std::vector<int32_t>{1, 4, 2, 3}));

  // The same language again sends nothing.
  manager->set_language("spa");
  // Lets a wrongly posted request arrive before the count is read.
  world.frames();
  EXPECT_EQ(list_manager->count("get_list_by_type"), 1u);
}

TEST_F(TextManagerTest, NewLanguageEmptiesTheTextsAndAsksAgain) {
  manager->add_text("menu", "title", "Title");
  manager->set_language("spa");
  world.frames();
  EXPECT_FALSE(manager->text_exists("menu", "title"));
  EXPECT_TRUE(manager->texts.empty());
  EXPECT_EQ(list_manager->count("get_list_by_type"), 1u);
  manager->set_language("eng");
  world.frames();
  EXPECT_EQ(list_manager->count("get_list_by_type"), 2u);
}

// When both languages are the same, a description matches twice, but its id may be requested only
// once. A second entry for one id would leave the manager waiting for a record that never comes.
TEST_F(TextManagerTest, SameBaseAndLanguageRequestEachIdOnceThenReady) {
  manager->set_base_language("eng");
  manager->set_language("eng");
  post_list({{1, "eng_menu"}, {2, "spa_menu"}, {3, "eng_items"}});
  ASSERT_EQ(last_request(), (std::vector<int32_t>{1, 3}));
  world.logger.take();
  // Answered in reverse of the request order: readiness depends on how many ids are still open,
  // not on which one arrives last.
  manager->receive_text_record(3, record("items", {{"sword", "Sword"}}));
  EXPECT_FALSE(manager->is_ready());
  manager->receive_text_record(1, record("menu", {{"title", "Title"}}));
  EXPECT_TRUE(manager->is_ready());
  EXPECT_EQ(count_of(world.log_lines(Logger::INFO), "Text Manager ready"), 1);
  EXPECT_STREQ(manager->get_text("items", "sword"), "Sword");
  // A stray record afterwards merges nothing and announces nothing.
  manager->receive_text_record(9, record("menu", {{"title", "Other"}}));
  EXPECT_STREQ(manager->get_text("menu", "title"), "Title");
  // Reading the log lines also removes them, so the announcement counted above is gone and only a
  // new one would show.
  EXPECT_EQ(count_of(world.log_lines(Logger::INFO), "Text Manager ready"), 0);
}

TEST_F(TextManagerTest, ListsOfUnequalLengthAreReadOnlyWhereBothHaveEntries) {
  manager->set_base_language("spa");
  manager->set_language("eng");
  // Four ids, three descriptions: the fourth id has none to match.
  post_list({{1, "eng_a"}, {2, "spa_b"}, {3, "x"}, {4, "eng_d"}}, 1);
  // Id 4 would match "eng", but its description was cut off, so it is skipped. Id 2 leads because
  // "spa" is the base language here.
  EXPECT_EQ(last_request(), (std::vector<int32_t>{2, 1}));
  // An empty language matches every description.
  manager->set_base_language("none of them");
  manager->set_language("");
  post_list({{1, "eng_a"}, {2, "spa_b"}, {3, "x"}});
  EXPECT_EQ(last_request(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(TextManagerTest, MergeFillsCategoriesInRequestOrder) {
  manager->set_base_language("eng");
  manager->set_language("spa");
  post_list({{1, "eng_menu"}, {2, "spa_menu"}, {3, "spa_misc"}});
  DynamicDataStruct base = record("menu", {{"title", "Title"}, {"quit", "Quit"}, {"help", "Help"}});
  base.set_str_var(12, "Twelve");
  DynamicDataStruct current = record("menu", {{"title", "Titulo"}, {"quit", ""}});
  DynamicDataStruct misc = record(nullptr, {{"note", "Nota"}});
  misc.set_int_var("count", 3);
  // The records arrive as 2, 3, 1 but are merged as requested, 1, 2, 3. Merging on arrival would
  // let the base language come last and overwrite "Titulo" with "Title".
  manager->receive_text_record(2, current);
  manager->receive_text_record(3, misc);
  manager->receive_text_record(1, base);
  ASSERT_TRUE(manager->is_ready());
  // The empty Spanish "quit" does not replace the base text, and the record without a category
  // ends up under "unknown".
  EXPECT_STREQ(manager->get_text("menu", "title"), "Titulo");
  EXPECT_STREQ(manager->get_text("menu", "quit"), "Quit");
  EXPECT_STREQ(manager->get_text("menu", "help"), "Help");
  EXPECT_STREQ(manager->get_text("menu", 12), "Twelve");
  EXPECT_STREQ(manager->get_text("unknown", "note"), "Nota");
  // Only texts are texts.
  EXPECT_FALSE(manager->text_exists("unknown", "count"));
  EXPECT_FALSE(manager->text_exists("menu", "___category"));
}

TEST_F(TextManagerTest, LookupsAnswerTheTextOrAMarker) {
  manager->add_text("menu", "title", "Title");
  manager->add_text("menu", 12, "Twelve");
  // Null names are stored under the literal text "<NULL>", which one of the cases below looks up.
  manager->add_text(nullptr, nullptr, "nowhere");
  manager->add_text("menu", "title", "Replaced");
  // Long enough to overflow the marker, which holds at most 127 characters: "[err][" takes 6, so
  // 121 of the 300 letters fit, and the closing bracket and the key are lost.
  const std::string long_category(300, 'c');
  struct Case {
    const char* category;
    const char* key;
    std::string want;
  };
  const Case cases[] = {
      {"menu", "title", "Replaced"},
      {"menu", "12", "Twelve"},
      {"menu", "nokey", "[err][menu][nokey]"},
      {"nocategory", "title", "[err][nocategory][title]"},
      {"menu", nullptr, "[err][menu][<NULL>]"},
      {nullptr, "title", "[err][<NULL>][title]"},
      {"<NULL>", "<NULL>", "nowhere"},
      {long_category.c_str(), "k", ("[err][" + long_category).substr(0, 127)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const char* got = manager->get_text(c.category, c.key);
    EXPECT_EQ(std::string(got), c.want);
    EXPECT_LE(std::strlen(got), 127u);
  }
  EXPECT_STREQ(manager->get_text("menu", 12), "Twelve");
  EXPECT_TRUE(manager->text_exists("menu", 12));
  // The pair of nulls added above sits in its own category, so a null for only one of the two
  // names finds nothing.
  EXPECT_FALSE(manager->text_exists("menu", nullptr));
  EXPECT_FALSE(manager->text_exists(nullptr, "title"));

  // The last key goes, the category stays.
  manager->remove_text("menu", "title");
  manager->remove_text("menu", 12);
  // Removing a key or category that does not exist has to pass quietly and leave the rest as it
  // was.
  manager->remove_text("menu", "never there");
  manager->remove_text("no category", "title");
  EXPECT_FALSE(manager->text_exists("menu", "title"));
  EXPECT_FALSE(manager->text_exists("menu", 12));
  EXPECT_TRUE(manager->texts.is_var("menu"));
}

TEST_F(TextManagerTest, ArrivalsAreCheckedBeforeTheyCount) {
  manager->set_base_language("eng");
  manager->set_language("eng");
  post_list({{21, "eng_menu"}, {22, "eng_items"}});

  // A TEXT resource entity as the resource manager makes it.
  const auto make = [&](int32_t id, const char* entity_type, const char* type) {
    // The unique_ptr holds the resource until release() below puts the bare pointer into the
    // message, which carries it to the new entity.
    auto packed = std::make_unique<Resource>();
    packed->set_id(id);
    packed->set_name(type);
    packed->set_description("eng_menu");
    packed->set_str_var("title", "Title");
    const std::vector<std::string> names = {"text_manager"};
    const std::vector<int32_t> instances = {0};
    // The three parent lists run in parallel, so the single parent gets one metadata entry, left
    // empty.
    const std::vector<DynamicDataStruct> metadata(1);
    auto* init = new Message;
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    init->set_dynamic_data_struct_array_var("metadata_list", &metadata);
    init->set_pointer_var("packed_data", packed.release());
    world.manager->initialize_entity("resource", id, entity_type, init);
    world.frames(5);
    // Gives null when the entity is absent or of another class, which is why the callers assert on
    // the result.
    return dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
  };

  world.logger.take();
  // From the network: refused, nothing counts.
  auto* refused = new Message;
  refused->set_int_var("resource_id", 21);
  // The id is one the manager is waiting for, so the network flag is the only ground for refusing
  // the message.
  refused->set_from_network(true);
  world.post("resource_load_failed", "text_manager", 0, refused, "resource", 21);
  // Without its entity: logged, nothing counts.
  auto* bare = new Message;
  bare->set_int_var("resource_id", 21);
  world.post("resource_loaded", "text_manager", 0, bare, "resource", 21);
  world.frames();
  // Kept in a variable because reading the lines empties the log and two checks need them.
  const auto warnings = world.log_lines(Logger::WARNING);
  EXPECT_TRUE(World::contains(warnings, "Refused resource_load_failed"));
  EXPECT_TRUE(
      World::contains(warnings, "Text Manager received a resource without its entity (21)"));

  ResourceEntity* text = make(21, "resource_TEXT", "TEXT");
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->has_parents());
  // Id 22 is still open, so the manager cannot be ready yet.
  EXPECT_FALSE(manager->is_ready());
  // A resource of another type is given back and counts as a failure.
  ResourceEntity* other = make(22, "resource_BINARY", "BINARY");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->has_parents());
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING),
                              "Text Manager received a non-text resource (22)"));
  // The rejected resource settles the last open id, and the manager becomes ready with the texts
  // it did get.
  EXPECT_TRUE(manager->is_ready());
  EXPECT_STREQ(manager->get_text("menu", "title"), "Title");
  // One message for each of the two resources: the manager lets go of the rejected one as well as
  // the one it used.
  EXPECT_EQ(resource_manager->count("resource_unparented"), 2u);
}

TEST_F(TextManagerTest, SecondManagerIsLoggedAndReplacesTheFirst) {
  world.logger.take();
  // A local object, so it is destroyed before the first manager, which lives in the fixture's
  // world.
  TextManager second;
  EXPECT_EQ(count_of(world.log_lines(Logger::WARNING), "Text Manager already instantiated\n"), 1);
  EXPECT_EQ(TextManager::get_singleton_instance(), &second);
}

}  // namespace
