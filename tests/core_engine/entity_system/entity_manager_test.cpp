/*
 * Checks the life of entities under a manager: how they get an address, who owns them and their
 * first message, and how they leave. Most tests share a fixture that wires a manager, a message
 * queue and a poster together and records journal lines and log calls. An entity is registered
 * first, activated later, and removed either at once by a kill or through the timer after a
 * suicide. After each fixture test, no tracked object may be alive and the message count must be
 * back where it began.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/entity_system/queue_test_support.h"
#include "tests/support/recording_logger.h"

using Strings = std::vector<std::string>;

namespace {

// An entity that writes its life events into a shared journal and counts
// the objects of its kind alive.
class Tracked : public Entity {
 public:
  // The journal and the counter belong to the caller and must outlive the object, since the
  // destructor still writes to the counter.
  Tracked(Strings* journal, int* alive) : journal_(journal), alive_(alive) { ++*alive_; }
  ~Tracked() override { --*alive_; }

  // The line holds both the entity's real address and the type of the message it received. The two
  // can differ: an automatic instance gives "created foo:100 foo:-1 init_message".
  void creation_notify(Message* init) override {
    journal_->push_back("created " + get_info().to_string() + " " + init->get_type());
  }
  void deletion_notify() override { journal_->push_back("deleted " + get_info().to_string()); }
  // The hook runs while the manager is still registering the entity. Tests use this moment to take
  // the address from under it.
  void register_message_handlers() override {
    Entity::register_message_handlers();
    if (on_register) on_register(*this);
  }
  // Messages without a registered handler end up here, so a test can see a delivery without adding
  // a handler first.
  bool process_message(Message* msg) override {
    journal_->push_back("message " + std::string(msg->get_type()));
    if (on_message) on_message(*this, msg);
    return true;
  }

  std::function<void(Tracked&)> on_register;
  std::function<void(Tracked&, Message*)> on_message;

 private:
  Strings* journal_;
  int* alive_;
};

// Entities whose handlers are the same for the whole class: each "ping"
// names the object it ran on. Counts how often a table was built.
std::atomic<int> by_class_builds{0};
// The build counter is global and is not reset between tests, so a test has to compare it with an
// earlier reading, not with a fixed number.
class ByClass : public Entity {
 public:
  void register_message_handlers() override {
    Entity::register_message_handlers();
    ++by_class_builds;
    add_message_handler("ping", &ByClass::on_ping);
  }
  // Tells the manager that the handlers do not depend on the object, so one table can serve the
  // whole class.
  bool handlers_by_class() const override { return true; }
  void on_ping(Message*) { pinged_by.push_back(get_instance()); }
  // The negative sign marks which handler ran: instance 2 leaves 2 for a ping and -2 here.
  // Instance 0 would make the two look the same.
  void on_pong(Message*) { pinged_by.push_back(-get_instance()); }

  std::vector<int32_t> pinged_by;
};

// Another class of the same family: a table of its own, with its extra type.
class ByClassPlus : public ByClass {
 public:
  // Calling the base version also raises the base's build counter, so building this class's table
  // counts as one more build.
  void register_message_handlers() override {
    ByClass::register_message_handlers();
    add_message_handler("extra", &ByClass::on_pong);
  }
};

// Claims to register by class but binds a function to its object: it
// keeps a table of its own.
std::atomic<int> bound_builds{0};
// The lambda is added as a function, not as a member pointer. Although the class answers true
// below, its handlers are registered anew for each object, and the counter shows that.
class BindsAFunction : public Entity {
 public:
  void register_message_handlers() override {
    Entity::register_message_handlers();
    ++bound_builds;
    add_function_handler(
        "ping", [](Entity* self, Message*) { static_cast<BindsAFunction*>(self)->pings++; });
  }
  bool handlers_by_class() const override { return true; }
  int pings = 0;
};

// Messages and tracked objects are counted around each test, so a leak or a lost release in any of
// them fails the test even if its own checks pass.
class EntityManagerTest : public testing::Test {
 protected:
  // The poster is declared last, but all members are built before this body runs, so its address
  // can be handed over here.
  EntityManagerTest() {
    manager.set_message_poster(&poster);
    manager.register_entity_type("tracked", [this] { return make_tracked(); });
  }
  void SetUp() override { start = Message::get_message_count(); }
  // Destroying takes the entities out of the manager and deleting then frees them, in that order.
  // The queue is cleared before the count because messages still waiting in it are live messages
  // too.
  void TearDown() override {
    manager.destroy_entities();
    manager.delete_destroyed_entities();
    queue.clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Message::get_message_count(), start);
  }

  std::unique_ptr<Entity> make_tracked() { return std::make_unique<Tracked>(&journal, &alive); }

  Strings take_journal() {
    Strings out;
    out.swap(journal);
    return out;
  }

  // Taking the log empties it, so calls of other levels are dropped here, and a second call
  // returns only what was logged since the first.
  std::vector<RecordingLogger::Call> warnings() {
    std::vector<RecordingLogger::Call> out;
    for (auto& call : logger.take()) {
      if (call.level == Logger::WARNING) out.push_back(call);
    }
    return out;
  }

  // Being declared first, the logger is built before the manager and destroyed after it, so it is
  // there for the manager's whole life.
  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  Strings journal;
  int alive = 0;
  int32_t start = 0;
  EntityManager manager;
  EntityMessageQueue queue;
  MessagePoster poster{&queue};
};

}  // namespace

TEST_F(EntityManagerTest, AutomaticInstancesCountFromOneHundredPerName) {
  EXPECT_EQ(manager.initialize_entity("foo", -1, "tracked", nullptr), 100);
  EXPECT_EQ(manager.initialize_entity("foo", -1, "tracked", nullptr), 101);
  // One counter for every name, moved only past numbers the name uses.
  EXPECT_EQ(manager.initialize_entity("bar", -1, "tracked", nullptr), 101);
  EXPECT_EQ(manager.initialize_entity("foo", 102, "tracked", nullptr), 102);
  EXPECT_EQ(manager.initialize_entity("foo", -1, "tracked", nullptr), 103);
  EXPECT_EQ(manager.initialize_entity("bar", -1, "tracked", nullptr), 103);
  // Four entities named foo and two named bar, whether their instance was chosen or automatic.
  EXPECT_EQ(manager.get_entity_count(), 6);
  EXPECT_EQ(manager.get_instance_count("foo"), 4);
  EXPECT_EQ(manager.get_instance_count("baz"), 0);
  EXPECT_TRUE(manager.is_name_used("bar"));
  EXPECT_FALSE(manager.is_name_used("baz"));
  EXPECT_TRUE(warnings().empty());
}

// A refusal must still consume the message it was given, since the caller has handed it over. It
// must also leave the existing entity, the counts and the journal untouched.
TEST_F(EntityManagerTest, RefusedCreationsFreeTheInitMessage) {
  ASSERT_EQ(manager.initialize_entity("foo", 3, "tracked", nullptr), 3);
  Entity* first = manager.get_entity("foo", 3);
  take_journal();
  logger.take();
  struct Case {
    const char* name;
    int32_t instance;
    const char* type;
    std::string warning;
  };
  const Case cases[] = {
      {"foo", 3, "tracked", "Trying to initialize an already initialized entity: foo:3\n"},
      {"foo", 4, "unknown", "Trying to initialize an unknown type of entity: unknown\n"},
      {"nothing", 4, nullptr, "Trying to initialize an unknown type of entity: nothing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // The smart pointer gives up the message at once, because the manager takes it over through a
    // plain pointer.
    auto* init = std::make_unique<Message>().release();
    // Read after the message was made, so a count of one less means that exactly this message was
    // freed.
    const int32_t live = Message::get_message_count();
    EXPECT_EQ(manager.initialize_entity(c.name, c.instance, c.type, init), -1);
    EXPECT_EQ(Message::get_message_count(), live - 1);
    const auto said = warnings();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].message, c.warning);
    EXPECT_EQ(said[0].module, "Entity Manager");
  }
  EXPECT_EQ(manager.get_entity("foo", 3), first);
  EXPECT_EQ(manager.get_entity("foo", 4), nullptr);
  EXPECT_EQ(manager.get_entity_count(), 1);
  EXPECT_TRUE(take_journal().empty());
  EXPECT_EQ(alive, 1);
}

// A taken address is no error in this call: nothing is logged, the flag is set and the message
// stays with the caller. An unknown type still frees the message and logs a warning, as the plain
// call does.
TEST_F(EntityManagerTest, CreationWhenFreeLeavesATakenAddressToTheCaller) {
  ASSERT_EQ(manager.initialize_entity("foo", 3, "tracked", nullptr), 3);
  take_journal();
  logger.take();
  struct Case {
    const char* name;
    int32_t instance;
    const char* type;
    int32_t result;
    bool taken;
    // Told that the address is free, and the message freed.
    bool told_free;
    std::string warning;
  };
  const Case cases[] = {
      {"foo", 3, "tracked", -1, true, false, ""},
      {"foo", 4, "unknown", -1, false, true,
       "Trying to initialize an unknown type of entity: unknown\n"},
      {"foo", 5, "tracked", 5, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.instance));
    auto* init = std::make_unique<Message>().release();
    const int32_t live = Message::get_message_count();
    bool taken = false;
    // The callback writes to the same journal as the entities, so the journal also shows the
    // order: "free" has to come before the "created" line.
    const auto note_free = [](void* context) { static_cast<Strings*>(context)->push_back("free"); };
    EXPECT_EQ(manager.initialize_entity_when_free(c.name, c.instance, c.type, init, taken,
                                                  note_free, &journal),
              c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(Message::get_message_count(), c.taken ? live : live - 1);
    Strings expected;
    if (c.told_free) expected.push_back("free");
    if (c.result != -1) expected.push_back("created foo:5 foo:5 init_message");
    EXPECT_EQ(take_journal(), expected);
    const auto said = warnings();
    ASSERT_EQ(said.size(), c.warning.empty() ? 0u : 1u);
    if (!said.empty()) {
      EXPECT_EQ(said[0].message, c.warning);
    }
    // Still the caller's, and usable again.
    if (c.taken) Message::destroy(init);
  }
  EXPECT_EQ(manager.get_entity_count(), 2);
}

// The last argument asks the manager to leave the message alone, so it survives a taken address,
// an unknown type and a success alike. The caller must then destroy it once, at the end.
TEST_F(EntityManagerTest, CreationWhenFreeKeepingTheMessageLeavesItWithTheCallerOnEveryWayOut) {
  ASSERT_EQ(manager.initialize_entity("foo", 3, "tracked", nullptr), 3);
  take_journal();
  logger.take();
  struct Case {
    int32_t instance;
    const char* type;
    int32_t result;
    bool taken;
    // The type the message was given.
    const char* named;
  };
  const Case cases[] = {
      {3, "tracked", -1, true, "foo:3 init_message"},
      {4, "unknown", -1, false, "foo:4 init_message"},
      {5, "tracked", 5, false, "foo:5 init_message"},
  };
  auto* init = std::make_unique<Message>().release();
  const int32_t live = Message::get_message_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.instance));
    // The type is cleared before each case, so the name found afterwards was set by this call and
    // not left from the one before. Even a refused call sets it.
    init->set_type("");
    bool taken = false;
    EXPECT_EQ(manager.initialize_entity_when_free("foo", c.instance, c.type, init, taken, nullptr,
                                                  nullptr, true),
              c.result);
    EXPECT_EQ(taken, c.taken);
    // The same message serves every case: it is still the caller's.
    EXPECT_EQ(Message::get_message_count(), live);
    EXPECT_STREQ(init->get_type(), c.named);
  }
  Message::destroy(init);
  EXPECT_EQ(Message::get_message_count(), live - 1);
  EXPECT_EQ(take_journal(), Strings{"created foo:5 foo:5 init_message"});
  EXPECT_EQ(manager.get_entity_count(), 2);
}

// The second round shows that a name emptied by kills can be filled again with the same instances
// and emptied once more.
TEST_F(EntityManagerTest, ANameWhoseEntitiesAllWentReadsAsUnusedAndTakesNewOnes) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int32_t i = 1; i <= 3; ++i)
      ASSERT_EQ(manager.initialize_entity("foo", i, "tracked", nullptr), i);
    EXPECT_TRUE(manager.is_name_used("foo"));
    EXPECT_EQ(manager.get_instance_count("foo"), 3);
    for (int32_t i = 1; i <= 3; ++i) manager.kill_entity("foo", i);
    EXPECT_FALSE(manager.is_name_used("foo"));
    EXPECT_EQ(manager.get_instance_count("foo"), 0);
    EXPECT_EQ(manager.copy_live_map().count("foo"), 0u);
    std::ostringstream listed;
    manager.dump(listed);
    EXPECT_EQ(listed.str(), "\n");
  }
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(warnings().empty());
}

// The automatic number is chosen before the type is looked up. When the lookup fails, 100 stays
// reserved: it counts as an instance of the name, but there is no entity or record behind it. The
// next automatic instance is therefore 101.
TEST_F(EntityManagerTest, UnknownTypeKeepsTheAutomaticInstanceReserved) {
  EXPECT_EQ(manager.initialize_entity("foo", -1, "unknown", nullptr), -1);
  EXPECT_EQ(manager.get_entity("foo", 100), nullptr);
  EXPECT_FALSE(manager.get_entity_record("foo", 100));
  EXPECT_EQ(manager.get_instance_count("foo"), 1);
  EXPECT_TRUE(manager.is_name_used("foo"));
  EXPECT_EQ(manager.get_entity_count(), 0);
  EXPECT_EQ(manager.initialize_entity("foo", -1, "tracked", nullptr), 101);
  // A reservation may be taken by an explicit instance.
  EXPECT_EQ(manager.initialize_entity("foo", 100, "tracked", nullptr), 100);
  EXPECT_EQ(manager.get_entity_count(), 2);
}

// The message is named after the address that was asked for, so an automatic instance shows as -1
// in it while the entity already knows its number 100.
TEST_F(EntityManagerTest, CreationNotificationsSeeTheInitMessage) {
  struct Case {
    int32_t instance;
    bool with_message;
    std::string seen;
  };
  const Case cases[] = {
      {3, true, "created foo:3 foo:3 init_message"},
      {-1, true, "created foo:100 foo:-1 init_message"},
      // Without one the entity gets an empty message.
      {7, false, "created foo:7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    Message* init = nullptr;
    if (c.with_message) {
      init = std::make_unique<Message>().release();
      init->set_int_var("level", 2);
    }
    EXPECT_NE(manager.initialize_entity("foo", c.instance, "tracked", init), -1);
    EXPECT_EQ(take_journal(), Strings{c.seen});
  }
}

// Sharing must not leak changes between objects, so the test first counts the table builds, then
// alters two entities and looks at what all six do.
TEST_F(EntityManagerTest, ClassesThatRegisterByClassShareOneTable) {
  manager.register_entity_type("by_class", [] { return std::make_unique<ByClass>(); });
  manager.register_entity_type("by_class_plus", [] { return std::make_unique<ByClassPlus>(); });
  manager.register_entity_type("binds", [] { return std::make_unique<BindsAFunction>(); });
  // The table may have been built by an earlier run of this test.
  ASSERT_EQ(manager.initialize_entity("a", 1, "by_class", nullptr), 1);
  const int builds = by_class_builds.load();
  for (int32_t i = 2; i <= 4; ++i)
    ASSERT_EQ(manager.initialize_entity("a", i, "by_class", nullptr), i);
  EXPECT_EQ(by_class_builds.load(), builds);
  ASSERT_EQ(manager.initialize_entity("a", 5, "by_class_plus", nullptr), 5);
  ASSERT_EQ(manager.initialize_entity("a", 6, "by_class_plus", nullptr), 6);
  // Two objects of the derived class may add one build at most. None is added if the table already
  // existed.
  EXPECT_LE(by_class_builds.load(), builds + 1);
  const int bound = bound_builds.load();
  ASSERT_EQ(manager.initialize_entity("b", 1, "binds", nullptr), 1);
  // Here the count rises by exactly two, one for each object, because a table that holds a bound
  // function is not shared.
  ASSERT_EQ(manager.initialize_entity("b", 2, "binds", nullptr), 2);
  EXPECT_EQ(bound_builds.load(), bound + 2);

  auto entity = [&](int32_t i) { return static_cast<ByClass*>(manager.get_entity("a", i)); };
  // A handler added to one entity later is its own: the others keep the
  // class's table, and the entity keeps the class's handlers.
  entity(2)->add_message_handler("pong", &ByClass::on_pong);
  entity(3)->add_message_handler("ping", &ByClass::on_pong);
  // Each entity gets the same three types. Ping is handled by all, pong only by entity 2, where it
  // was added, and extra by entities 5 and 6 of the derived class.
  for (int32_t i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    for (const char* type : {"ping", "pong", "extra"}) {
      const bool handled = std::string(type) == "ping" || (i == 2 && std::string(type) == "pong") ||
                           (i >= 5 && std::string(type) == "extra");
      EXPECT_EQ(entity(i)->has_message_handler(type), handled) << type;
      entity(i)->input_message(type);
    }
  }
  // Entity 2 ran both its handlers, giving 2 and -2. Entity 3 had its ping replaced, so it shows
  // -3 alone. Entities 5 and 6 add a negative number for the extra type.
  const std::vector<std::vector<int32_t>> pinged = {{1}, {2, -2}, {-3}, {4}, {5, -5}, {6, -6}};
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(entity(i)->pinged_by, pinged[i - 1]) << i;
  for (int32_t i = 1; i <= 2; ++i) {
    auto* binds = static_cast<BindsAFunction*>(manager.get_entity("b", i));
    binds->input_message("ping");
    EXPECT_EQ(binds->pings, 1);
  }
  // The messages without a handler went to process_message, which logs them.
  logger.take();
}

// A missing type and an empty one both fall back to the entity's name, so the name itself must be
// a registered type.
TEST_F(EntityManagerTest, TheTypeDefaultsToTheName) {
  manager.register_entity_type("plain", [this] { return make_tracked(); });
  EXPECT_EQ(manager.initialize_entity("plain", 0), 0);
  EXPECT_EQ(manager.initialize_entity("plain", 1, "", nullptr), 1);
  EXPECT_NE(manager.get_entity("plain", 1), nullptr);
  EXPECT_TRUE(manager.is_entity_type("plain"));
  EXPECT_FALSE(manager.is_entity_type("plane"));
}

// The manager has to keep a copy of the type name. Overwriting the text with the same number of
// characters would spoil the entry if the manager had held on to the caller's buffer.
TEST_F(EntityManagerTest, TypeNamesBuiltAtRunTimeAreKeptByTheManager) {
  for (const char* kind : {"TEXTURE", "MESH"}) {
    std::string type = std::string("resource_") + kind;
    manager.register_entity_type(type, [this] { return make_tracked(); });
    // The caller's text changes and goes away.
    type.assign(type.size(), 'x');
  }
  for (const char* kind : {"TEXTURE", "MESH"}) {
    const std::string type = std::string("resource_") + kind;
    EXPECT_TRUE(manager.is_entity_type(type));
    EXPECT_EQ(manager.initialize_entity("resource", -1, type.c_str(), nullptr),
              kind[0] == 'T' ? 100 : 101);
  }
  EXPECT_EQ(alive, 2);
}

// The lookup must cut names the same way as the registration. Both the full 70 characters and the
// first 59 find the entity, and it knows itself by the short form.
TEST_F(EntityManagerTest, NamesAreCutToTheAddressLimit) {
  const std::string name(70, 'n');
  EXPECT_EQ(manager.initialize_entity(name.c_str(), 1, "tracked", nullptr), 1);
  Entity* entity = manager.get_entity(name.c_str(), 1);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(manager.get_entity(name.substr(0, 59).c_str(), 1), entity);
  EXPECT_EQ(std::string(entity->get_name()), name.substr(0, 59));
  // Its own suicide finds it.
  entity->suicide();
  timer.update();
  timer.update();
  EXPECT_EQ(manager.get_entity(name.c_str(), 1), nullptr);
  EXPECT_EQ(alive, 0);
}

// Names are ordered by their bytes, so the capital B comes before a, and a before ab. Instances
// follow as numbers within one name. An empty manager still writes the line end.
TEST_F(EntityManagerTest, DumpListsEntitiesByNameThenInstance) {
  for (auto [name, instance] : {std::pair{"b", 1}, {"a", 7}, {"a", 2}, {"B", 9}, {"ab", 0}}) {
    manager.initialize_entity(name, instance, "tracked", nullptr);
  }
  // Reserved instances are not entities.
  manager.initialize_entity("a", -1, "unknown", nullptr);
  std::ostringstream out;
  manager.dump(out);
  EXPECT_EQ(out.str(), "B:9, a:2, a:7, ab:0, b:1\n");

  EntityManager empty_manager;
  std::ostringstream none;
  empty_manager.dump(none);
  EXPECT_EQ(none.str(), "\n");
}

// Ownership passes only when the call returns true. On a refusal the object stays with the caller,
// while the message is freed all the same.
TEST_F(EntityManagerTest, CreateEntityAdoptsOrLeavesTheObject) {
  auto object = make_tracked();
  EXPECT_TRUE(manager.create_entity("adopted", 5, object.get()));
  EXPECT_EQ(manager.get_entity("adopted", 5), object.get());
  EXPECT_EQ(object->get_message_poster(), &poster);
  // Must follow a successful call: without it, both the smart pointer and the manager would delete
  // the object.
  object.release();  // the manager's now

  auto refused = make_tracked();
  auto* init = std::make_unique<Message>().release();
  const int32_t live = Message::get_message_count();
  EXPECT_FALSE(manager.create_entity("adopted", 5, refused.get(), init));
  EXPECT_EQ(Message::get_message_count(), live - 1);
  EXPECT_EQ(alive, 2);
  refused.reset();
  EXPECT_EQ(alive, 1);
}

// The address can be taken after the first check: by the factory or by the
// new entity's own handler registration. The later registration is refused.
TEST_F(EntityManagerTest, AddressTakenDuringSetUpIsRefused) {
  for (bool adopted : {false, true}) {
    SCOPED_TRACE(adopted ? "adopted object" : "factory-made");
    // Registers another entity at the same address first.
    auto take_address = [this] {
      EXPECT_EQ(manager.initialize_entity("spot", 1, "tracked", nullptr), 1);
    };
    std::unique_ptr<Entity> object;
    if (adopted) {
      auto tracked = std::make_unique<Tracked>(&journal, &alive);
      // The adopted object takes the address from inside its own handler registration, which is
      // later than the factory case below, where it happens before the object exists.
      tracked->on_register = [take_address](Tracked&) { take_address(); };
      object = std::move(tracked);
    } else {
      manager.register_entity_type("grabbing", [this, take_address] {
        take_address();
        return make_tracked();
      });
    }
    auto* init = std::make_unique<Message>().release();
    const int32_t live = Message::get_message_count();
    EXPECT_EQ(
        manager.initialize_entity("spot", 1, adopted ? nullptr : "grabbing", init, object.get()),
        -1);
    EXPECT_EQ(Message::get_message_count(), live - 1);
    const auto said = warnings();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].message, "Trying to initialize an already initialized entity: spot:1\n");

    Entity* first = manager.get_entity("spot", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, object.get());
    EXPECT_EQ(manager.get_entity_count(), 1);
    // The factory's entity is gone; the adopted one is the caller's still,
    // and no longer wired to the manager: its suicide removes nothing.
    EXPECT_EQ(alive, adopted ? 2 : 1);
    // If the refused object were still connected to the manager, this would queue the removal of
    // spot:1, which belongs to the other entity.
    if (object) object->suicide();
    timer.update();
    timer.update();
    EXPECT_EQ(manager.get_entity("spot", 1), first);
    object.reset();
    manager.kill_entity("spot", 1);
    EXPECT_EQ(alive, 0);
    take_journal();
  }
}

// The manager's answer comes first; the deletion signal's own listeners
// still hear every suicide, registered or not.
TEST_F(EntityManagerTest, SuicideQueuesTheRemovalThenEmitsTheDeletionSignal) {
  ASSERT_EQ(manager.initialize_entity("leaver", 2, "tracked", nullptr), 2);
  Entity* leaver = manager.get_entity("leaver", 2);
  Strings heard;
  // The listener runs inside the suicide call, while the entity is still registered. The removal
  // itself waits for the timer.
  leaver->deletion_signal().connect([&](const std::string& name, int32_t instance) {
    heard.push_back(name + ":" + std::to_string(instance));
  });
  take_journal();
  leaver->suicide();
  EXPECT_EQ(heard, Strings{"leaver:2"});
  EXPECT_EQ(manager.get_entity("leaver", 2), leaver);
  timer.update();
  timer.update();
  EXPECT_EQ(take_journal(), Strings{"deleted leaver:2"});
  EXPECT_EQ(manager.get_entity("leaver", 2), nullptr);

  // This object never had a manager, so nothing is queued for it, but its own listeners must hear
  // the suicide. It ends with the test body, before the fixture counts the living.
  Tracked loose(&journal, &alive);
  loose.deletion_signal().connect([&](const std::string&, int32_t) { heard.push_back("loose"); });
  loose.suicide();
  EXPECT_EQ(heard, (Strings{"leaver:2", "loose"}));
  EXPECT_TRUE(warnings().empty());
}

// An object already registered elsewhere, refused by a second manager,
// keeps its first registration: its suicide still removes it there.
TEST_F(EntityManagerTest, RefusedSecondRegistrationKeepsTheFirst) {
  auto object = std::make_unique<Tracked>(&journal, &alive);
  ASSERT_TRUE(manager.create_entity("kept", 1, object.get()));
  // The first manager owns the object from here on; this pointer merely observes it.
  Tracked* kept = object.release();
  {
    EntityManager other;
    // Taken while the object is being wired: the refusal comes after the
    // second manager started listening to it.
    kept->on_register = [&](Tracked&) {
      auto blocker = make_tracked();
      ASSERT_TRUE(other.create_entity("busy", 1, blocker.get()));
      blocker.release();
    };
    // The hook fills busy:1 while this very call is running, so the refusal comes from the late
    // check and not from the early one.
    EXPECT_FALSE(other.create_entity("busy", 1, kept));
    // The hook refers to the second manager, which is gone after this block, so it is cleared
    // while that manager still exists.
    kept->on_register = nullptr;
    other.destroy_entities();
    other.delete_destroyed_entities();
  }
  logger.take();
  take_journal();
  kept->suicide();
  timer.update();
  timer.update();
  EXPECT_EQ(manager.get_entity("kept", 1), nullptr);
  // The refused wiring had renamed it already.
  EXPECT_EQ(take_journal(), Strings{"deleted busy:1"});
  EXPECT_TRUE(warnings().empty());
}

TEST_F(EntityManagerTest, KillingRemovesNotifiesAndDeletes) {
  manager.initialize_entity("foo", 1, "tracked", nullptr);
  Entity* foo = manager.get_entity("foo", 1);
  Strings removed;
  // The listener reads the entity itself, so the signal has to come before the object is deleted.
  // The 0 at the end of the line shows that its message poster had already been taken away by
  // then.
  foo->removal_signal().connect([&](const std::string& name, int32_t instance) {
    removed.push_back(name + ":" + std::to_string(instance) + " " +
                      std::to_string(foo->get_message_poster() != nullptr));
  });
  // The counted pointer keeps the record beyond the entity's life, and this lets the test read it
  // after the kill.
  CountedPtr<EntityRecord> record = manager.get_entity_record("foo", 1);
  take_journal();

  manager.kill_entity("foo", 1);
  EXPECT_EQ(take_journal(), Strings{"deleted foo:1"});
  EXPECT_EQ(removed, Strings{"foo:1 0"});
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(manager.get_entity_count(), 0);
  EXPECT_FALSE(manager.is_name_used("foo"));
  // A record kept by a queue reads as absent.
  EXPECT_EQ(record->entity.load(), nullptr);
  EXPECT_TRUE(warnings().empty());

  // Killing what is already gone is harmless apart from a warning, and a null argument gets a
  // warning of its own without an address.
  manager.kill_entity("foo", 1);
  manager.kill_entity(nullptr);
  const auto said = warnings();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].message, "Trying to kill a non existing entity foo:1\n");
  EXPECT_EQ(said[1].message, "Trying to kill a non existing entity\n");
}

// The object must stay alive until its handler has returned, so a suicide only queues the removal.
// Two suicides queue two removals: the first deletes the entity and the second ends in a warning.
TEST_F(EntityManagerTest, SuicideInsideAHandlerTakesEffectAtTheNextTimerUpdate) {
  manager.initialize_entity("quitter", 0, "tracked", nullptr);
  manager.activate_new_entities();
  auto* quitter = static_cast<Tracked*>(manager.get_entity("quitter", 0));
  Strings order;
  quitter->removal_signal().connect(
      [&](const std::string&, int32_t) { order.push_back("removal signal"); });
  quitter->on_message = [&](Tracked& self, Message*) {
    self.suicide();
    self.suicide();
    order.push_back(std::string("still running, registered: ") +
                    (manager.get_entity("quitter", 0) == &self ? "yes" : "no"));
  };
  take_journal();
  queue.push(make_message("quit", "quitter", 0));
  queue.process();
  EXPECT_EQ(alive, 1);
  timer.update();
  timer.update();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(manager.get_entity("quitter", 0), nullptr);
  EXPECT_EQ(take_journal(), (Strings{"message quit", "deleted quitter:0"}));
  EXPECT_EQ(order, (Strings{"still running, registered: yes", "removal signal"}));
  // The second suicide found nothing left to kill.
  const auto said = warnings();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].message, "Trying to kill a non existing entity quitter:0\n");
}

// The end has two steps. First every entity is notified and taken out of the lookups, with the
// objects still alive; then the objects are deleted without a second notification.
TEST_F(EntityManagerTest, EndOfProgramNotifiesEveryEntityThenDeletesThem) {
  manager.initialize_entity("a", 1, "tracked", nullptr);
  manager.initialize_entity("b", 2, "tracked", nullptr);
  manager.activate_new_entities();
  CountedPtr<EntityRecord> record = manager.get_entity_record("a", 1);
  take_journal();

  manager.destroy_entities();
  Strings notified = take_journal();
  std::sort(notified.begin(), notified.end());
  EXPECT_EQ(notified, (Strings{"deleted a:1", "deleted b:2"}));
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(manager.get_entity("a", 1), nullptr);
  EXPECT_EQ(record->entity.load(), nullptr);
  // The kept record now reads as empty, and the option lets the queue drop a message for an absent
  // recipient, so nothing reaches the object that is still in memory.
  queue.push(make_message("late", "a", 1, 0, Message::NORMAL, Message::MO_DROP_IF_NO_RECIPIENT));
  queue.process();

  manager.delete_destroyed_entities();
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(take_journal().empty());
}

TEST_F(EntityManagerTest, DebugSettingFollowsTheRegistry) {
  GlobalVars vars;
  EntityManager traced;
  EntityMessageQueue traced_queue;
  traced.register_entity_type("tracked", [this] { return make_tracked(); });
  // Drops what was logged while the extra objects were set up, so that each case below sees only
  // its own lines.
  logger.take();
  struct Case {
    int setting;
    bool manager_trace;
    bool queue_trace;
  };
  // The setting picks who writes: 1 the manager, 2 the queue and 0 neither. The change is made on
  // live objects, so they have to notice it without being rebuilt.
  const Case cases[] = {{1, true, false}, {2, false, true}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    vars.set_int_var("dbg_entity_system", c.setting);
    EXPECT_EQ(traced.get_debug_output(), c.manager_trace);
    const int32_t instance = traced.initialize_entity("foo", -1, "tracked", nullptr);
    traced_queue.push(
        make_message("m", "nobody", 0, 0, Message::NORMAL, Message::MO_DROP_IF_NO_RECIPIENT));
    traced_queue.process();
    Strings infos;
    for (const auto& call : logger.take()) {
      if (call.level == Logger::INFO) infos.push_back(call.module + ": " + call.message);
    }
    Strings expected;
    if (c.manager_trace) {
      const std::string address = "foo:" + std::to_string(instance);
      expected = {"EntityManager: Initialize entity - foo:-1",
                  "EntityManager: Entity " + address + " initialized"};
    }
    if (c.queue_trace) expected.push_back("EntityMessageQueue: Processing 1 messages");
    EXPECT_EQ(infos, expected);
  }
  // These entities count in the fixture's total, and the end of a manager does not delete the
  // objects registered with it, so they are freed here.
  traced.destroy_entities();
  traced.delete_destroyed_entities();
}

// A manager that goes away has to disconnect its entities, or a later suicide would call into a
// destroyed object. The smart pointer kept ownership throughout, so the object is freed by the
// reset at the end.
TEST_F(EntityManagerTest, EntitiesOutlivingTheirManagerAreUnwired) {
  auto survivor = make_tracked();
  {
    EntityManager short_lived;
    EXPECT_EQ(EntityManager::get_instance(), &short_lived);
    const auto said = warnings();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].message, "Entity Manager singleton already created\n");
    ASSERT_TRUE(short_lived.create_entity("survivor", 0, survivor.get()));
  }
  // Each new manager replaces the global instance with itself. The end of the second one leaves
  // null and does not bring the fixture's manager back.
  EXPECT_EQ(EntityManager::get_instance(), nullptr);
  // Nothing left to queue the suicide for.
  survivor->suicide();
  timer.update();
  timer.update();
  EXPECT_EQ(alive, 1);
  survivor.reset();
}

// Four threads create 100 entities each under one name. Their numbers must be distinct and without
// gaps, running from 100 to 499.
TEST(EntityManagerThreads, AutomaticInstancesAreUniqueAcrossThreads) {
  RecordingLogger logger;
  {
    EntityManager manager;
    // Atomic because the factory is called from several threads. Tracked objects would not do
    // here, as their journal and counter have no lock.
    std::atomic<int> made{0};
    manager.register_entity_type("plain", [&] {
      ++made;
      return std::make_unique<Entity>();
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    // Sized before the threads start, so each thread adds to a list of its own while the outer
    // vector never moves.
    std::vector<std::vector<int32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          got[t].push_back(manager.initialize_entity("worker", -1, "plain", nullptr));
          // Lookups race with the registrations.
          manager.get_entity("worker", got[t].back());
        }
      });
    }
    for (auto& thread : threads) thread.join();
    std::set<int32_t> distinct;
    for (const auto& list : got) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), size_t{kThreads} * kEach);
    EXPECT_EQ(*distinct.begin(), 100);
    EXPECT_EQ(*distinct.rbegin(), 100 + kThreads * kEach - 1);
    EXPECT_EQ(manager.get_entity_count(), kThreads * kEach);
    EXPECT_EQ(made.load(), kThreads * kEach);
    manager.destroy_entities();
    manager.delete_destroyed_entities();
  }
}

// Enough entities for the registry's tables to grow several times, killed in
// an order that takes records from every place (first, middle, last) of the
// waiting and registered sets, before and after their activation.
TEST_F(EntityManagerTest, ManyEntitiesKilledInAnyOrderKeepTheOthersWhole) {
  constexpr int32_t kCount = 300;
  std::vector<Entity*> objects;
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(manager.initialize_entity("many", i, "tracked", nullptr), i);
    objects.push_back(manager.get_entity("many", i));
    // Held until the entity is activated.
    queue.push(make_message("early", "many", i));
  }
  // Nothing is activated yet, so this pass must hold the messages back and not deliver or lose
  // them.
  queue.process();
  struct Kill {
    int32_t instance;
    bool by_object;
  };
  // Before the activation: the last waiting record, the first, one between.
  const Kill before[] = {{kCount - 1, false}, {0, true}, {150, false}, {151, true}, {7, true}};
  for (const Kill& kill : before) {
    if (kill.by_object) {
      manager.kill_entity(objects[kill.instance]);
    } else {
      manager.kill_entity("many", kill.instance);
    }
    // A null marks the entity as killed. The loops below use it to check that the lookup finds
    // nothing and to avoid touching a deleted object.
    objects[kill.instance] = nullptr;
  }
  take_journal();
  manager.activate_new_entities();
  queue.process();
  // The 5 killed entities take their held messages with them, so 295 of the 300 arrive. The
  // journal was emptied just before, which leaves only these deliveries in it.
  EXPECT_EQ(take_journal().size(), static_cast<size_t>(kCount) - std::size(before));

  // After the activation, every third by object and the rest by name.
  for (int32_t i = 0; i < kCount; ++i) {
    Entity* object = objects[i];
    SCOPED_TRACE(i);
    if (!object) {
      EXPECT_EQ(manager.get_entity("many", i), nullptr);
      continue;
    }
    EXPECT_EQ(manager.get_entity("many", i), object);
    EXPECT_TRUE(manager.is_registered(object));
    // The record's flag turns true through the activation, so each entity that outlived the early
    // kills must have been reached by it.
    ASSERT_TRUE(manager.get_entity_record("many", i)->alive.load());
    if (i % 3 == 0) {
      manager.kill_entity(object);
    } else if (i % 3 == 1) {
      manager.kill_entity("many", i);
    } else {
      // Instances with remainder 2 stay for the last loop, which checks that they are still
      // registered after their neighbours on both sides have gone.
      continue;
    }
    objects[i] = nullptr;
  }
  for (int32_t i = 0; i < kCount; ++i) {
    if (!objects[i]) continue;
    EXPECT_TRUE(manager.is_registered(objects[i])) << i;
    manager.kill_entity(objects[i]);
  }
  EXPECT_EQ(manager.get_entity_count(), 0);
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(warnings().empty());
}

// An activated entity's removal leaves the entities registered after its
// activation waiting, whatever places in the waiting set they took.
TEST_F(EntityManagerTest, KillingActivatedEntitiesLeavesTheNewlyWaitingOnesAlone) {
  constexpr int32_t kCount = 4;
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(manager.initialize_entity("first", i, "tracked", nullptr), i);
  }
  manager.activate_new_entities();
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(manager.initialize_entity("second", i, "tracked", nullptr), i);
    queue.push(make_message("early", "second", i));
  }
  queue.process();
  // Killed in both orders: each removal may move the last waiting one.
  for (int32_t i : {0, 3, 2, 1}) manager.kill_entity("first", i);
  // Clears the lines about creations and deletions, so that the four held messages are all that
  // remains to compare.
  take_journal();
  manager.activate_new_entities();
  queue.process();
  EXPECT_EQ(take_journal(), Strings(kCount, "message early"));
  for (int32_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(manager.get_entity("second", i), nullptr);
    EXPECT_TRUE(manager.get_entity_record("second", i)->alive.load());
    EXPECT_EQ(manager.get_entity("first", i), nullptr);
  }
  EXPECT_TRUE(warnings().empty());
}
