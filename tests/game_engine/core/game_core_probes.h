#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/game_engine/core/game_core_fixture.h"
#include "tests/support/game_dictionary.h"

// What the probe objects saw, kept by the test: the probes may be gone by
// the time it looks. Records only, no messages, so the test can count the
// live messages.
struct ProbeLog {
  struct Made {
    std::string type;
    int32_t instance;
    DynamicDataStruct init;
  };
  std::vector<Made> made;
  // "instance type effect-or-animation tag origin" per message.
  std::vector<std::string> received;
  std::vector<std::string> made_names() const {
    std::vector<std::string> out;
    for (const Made& m : made) out.push_back(m.type + ":" + std::to_string(m.instance));
    return out;
  }
};

// Stands in for the game objects: records its init record and what it is
// given.
class ObjectProbe : public Entity {
 public:
  ObjectProbe(const char* type, ProbeLog* log) : type_(type), log_(log) {}
  void creation_notify(Message* init) override {
    log_->made.push_back(
        {type_, get_instance(), init ? DynamicDataStruct(*init) : DynamicDataStruct()});
  }
  bool process_message(Message* msg) override {
    std::string text = std::to_string(get_instance()) + " " + msg->get_type();
    for (const char* field : {"effect", "animation"}) {
      if (msg->lookup(field)) text += " " + msg->get_str_var(field);
    }
    if (msg->metadata.lookup("tag"))
      text += " tag" + std::to_string(msg->metadata.get_int_var("tag"));
    text += msg->is_from_network() ? " network" : " local";
    log_->received.push_back(text);
    return true;
  }

 private:
  std::string type_;
  ProbeLog* log_;
};

// The game core fixture with probes registered as the dynamic objects'
// and the local player's types, and the game's dictionary as "default".
class GameCoreObjectsFixture : public GameCoreFixture {
 protected:
  void SetUp() override {
    GameCoreFixture::SetUp();
    protocol = Protocol::create("default", false);
    ASSERT_NE(protocol, nullptr);
    game_dictionary::add_game_sections(*protocol);
    for (const char* type :
         {"dynamic_object_client", "dynamic_mapobject_client", "player_client"}) {
      register_probe(type);
    }
  }
  void TearDown() override {
    GameCoreFixture::TearDown();
    Protocol::destroy_all();
  }
  // `fail_at` > 0: that call of the factory makes nothing.
  void register_probe(const char* type, int fail_at = 0) {
    auto calls = std::make_shared<int>(0);
    world.manager->register_entity_type(type,
                                        [this, type, fail_at, calls]() -> std::unique_ptr<Entity> {
                                          if (++*calls == fail_at) return nullptr;
                                          return std::make_unique<ObjectProbe>(type, &log);
                                        });
  }

  ProbeLog log;
  Protocol* protocol = nullptr;
};
