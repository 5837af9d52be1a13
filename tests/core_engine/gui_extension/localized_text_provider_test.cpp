/*
 * Checks that a provider gives a label the text manager's entry for its group and id, and that a
 * change of language reaches the label. Texts enter through add_text() and are looked up at each
 * get_text(). The language variable works through the manager, which makes the provider signal
 * changed and the label signal update. That signal path needs the manager to exist when the
 * provider is made; the lookup does not.
 */
#include "core_engine/gui_extension/localized_text_provider.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/label.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace {

using resource_test::World;

// A real text manager in an entity world whose list and resource managers
// are recorders.
class LocalizedTextProviderTest : public testing::Test {
 protected:
  // Not part of the set-up, because one test needs a provider from before the manager. The entity
  // type and both recorders are registered before the entity is initialized, and the frames then
  // let it come up. The world keeps the manager; the fixture has a plain pointer.
  void make_text_manager() {
    register_base_resource_types(*world.manager);
    world.manager->register_entity_type("text_manager", &TextManager::create);
    world.add_recorder("list_manager", 0);
    world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("text_manager", 0, "text_manager", nullptr);
    manager = static_cast<TextManager*>(world.manager->get_entity("text_manager", 0));
    world.frames();
    ASSERT_NE(manager, nullptr);
  }

  World world;
  TextManager* manager = nullptr;
};

TEST_F(LocalizedTextProviderTest, ALabelFollowsTheLanguage) {
  make_text_manager();
  manager->add_text("items", 12, "Sword");
  manager->add_text("items", "shield", "Shield");
  Label label;
  auto* provider = create_intl_text();
  provider->set_text_id("items", 12);
  label.set_text_provider(provider);
  EXPECT_EQ(label.get_text(), "Sword");
  int updates = 0;
  label.update.connect([&] { ++updates; });

  // A new language empties the texts; the label is told and reads again.
  world.vars.set_str_var("cl_language", "spa");
  // One change of language gives exactly one update.
  EXPECT_EQ(updates, 1);
  manager->add_text("items", 12, "Espada");
  EXPECT_EQ(label.get_text(), "Espada");

  // The label cannot overwrite the manager's text.
  label.set_text("typed");
  EXPECT_EQ(label.get_text(), "Espada");

  provider->set_text_id("items", std::string("shield"));
  // The overload called decides the kind: a string replaces the number 12 as id.
  EXPECT_EQ(provider->get_id_kind(), LocalizedTextProvider::ID_STRING);
  EXPECT_EQ(label.get_text(), "Shield");
  provider->set_text_id("items", std::string("helmet"));
  // An unknown id gives a readable marker made from group and id instead of an empty text.
  EXPECT_EQ(label.get_text(), "[err][items][helmet]");
}

TEST_F(LocalizedTextProviderTest, AProviderMadeBeforeTheManager) {
  LocalizedTextProvider early;
  early.set_text_id("menu", 3);
  // Without a manager the text is empty, not an error marker.
  EXPECT_EQ(early.get_text(), "");
  int changes = 0;
  early.changed.connect([&] { ++changes; });
  make_text_manager();
  manager->add_text("menu", 3, "Options");
  // The text is looked up at each call...
  EXPECT_EQ(early.get_text(), "Options");
  // ...but language changes never reach it.
  world.vars.set_str_var("cl_language", "spa");
  EXPECT_EQ(changes, 0);
}

TEST_F(LocalizedTextProviderTest, AProviderGoneFirstIsNotCalled) {
  make_text_manager();
  int changes = 0;
  {
    // Made after the manager, so it is connected, as the count of 1 shows. It then ends before the
    // manager does.
    LocalizedTextProvider gone;
    gone.changed.connect([&] { ++changes; });
    world.vars.set_str_var("cl_language", "spa");
    EXPECT_EQ(changes, 1);
  }
  // A different value, so the language really changes again. The count staying at 1 shows that the
  // provider's end cut the connection.
  world.vars.set_str_var("cl_language", "eng");
  EXPECT_EQ(changes, 1);
}

}  // namespace
