#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/timers/central_timer.h"
#include "game_engine/core/game_core.h"
#include "tests/support/game_dictionary.h"

// Input: up to 16 records of a key byte, a 16-bit little-endian length and
// that many bytes, which become the data variables of a "visual_event_list"
// record: a key with the high bit set names a variable, any other is the
// doid key % 4 (objects 0 to 2 exist, 3 does not). The game core walks each
// block with the protocol's decoder and hands what it reads to the probe
// objects: in bounds, and every message it made is freed before it returns.
namespace {

// Takes what it is given; every third message it frees itself.
class Probe : public Entity {
 public:
  void register_message_handlers() override {
    Entity::register_message_handlers();
    add_message_handler("receive_action", &Probe::on_action);
  }
  void on_action(Message* msg) {
    if (++seen_ % 3 == 0) delete_msg(msg);
  }

 private:
  int seen_ = 0;
};

struct World {
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system = std::make_unique<EntitySystem>();
  EntityManager* manager = system->get_entity_manager();
  Protocol* protocol = Protocol::create("default", false);
  GameCore* core = nullptr;

  World() {
    game_dictionary::add_game_sections(*protocol);
    manager->register_entity_type("probe", [] { return std::make_unique<Probe>(); });
    for (int32_t doid = 0; doid < 3; ++doid) {
      manager->initialize_entity("dynamic_object_client", doid, "probe", nullptr);
    }
    // Without a destination the core stays inert, its handlers work.
    auto made = std::make_unique<GameCore>();
    core = made.get();
    if (!manager->create_entity("game_core", 0, made.release(), new Message)) std::abort();
    system->update();
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  DynamicDataStruct list;
  size_t at = 0;
  for (int records = 0; records < 16 && at + 3 <= size; ++records) {
    const uint8_t key = data[at];
    const size_t length = data[at + 1] | size_t{data[at + 2]} << 8;
    at += 3;
    const size_t body = length < size - at ? length : size - at;
    const int32_t bytes = static_cast<int32_t>(body);
    if (key & 0x80) {
      const std::string name = "v" + std::to_string(key & 7);
      list.set_data_var(name, data + at, bytes);
    } else {
      list.set_data_var(static_cast<int32_t>(key % 4), data + at, bytes);
    }
    at += body;
  }
  auto* msg = new Message;
  msg->set_dynamic_data_struct_var("visual_event_list", &list);
  const int32_t before = Message::get_message_count();
  if (w.core->input_message("visual_event_list", msg)) std::abort();
  if (Message::get_message_count() != before) std::abort();
  Message::destroy(msg);
  return 0;
}
