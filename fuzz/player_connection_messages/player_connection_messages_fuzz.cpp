#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "game_engine/core/client_global_vars.h"
#include "game_engine/core/connection_manager.h"
#include "games/orvane_online/lib/client/player_connection/player_connection.h"
#include "tests/support/game_dictionary.h"

// Input: records of a type byte (a session type of the game's dictionary),
// a 16-bit little-endian length and that many bytes that the protocol
// decodes into the payload. Each becomes a server message to a fresh player
// connection whose connection manager never connected (its writes are
// dropped), with entities standing at the addresses it sends to. Handling
// must stay in bounds, never throw and keep what it holds bounded.
namespace {
// Takes and drops everything.
class Sink : public Entity {
 public:
  bool process_message(Message*) override { return true; }
};

class SilentLogger : public Logger {
 public:
  SilentLogger() {
    set_output_to_screen(false);
    set_output_to_file(false);
  }
  int log(const char*, const char*, const char*, int, const char*, int) override { return 0; }
};

class QuietClientVars : public ClientGlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

const char* const kSinks[] = {"game_core", "game_app", "player_client", "Info", "game_connection"};

struct World {
  SilentLogger logger;
  QuietClientVars vars;
  CentralTimer timer;
  ConnectionManager connection_manager;
  std::unique_ptr<EntitySystem> system = std::make_unique<EntitySystem>();
  EntityManager* manager = system->get_entity_manager();
  Protocol* protocol = Protocol::create("default", false);
  std::vector<std::string> types;

  World() {
    game_dictionary::add_game_sections(*protocol);
    for (const auto& section : game_dictionary::game_sections()) types.emplace_back(section.name);
    manager->register_entity_type("player_connection", &PlayerConnection::create);
    manager->register_entity_type("sink", [] { return std::make_unique<Sink>(); });
  }

  void frame() {
    timer.update();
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
  // A world change kills the game core: every input starts with all of them.
  for (const char* name : kSinks) {
    if (!w.manager->get_entity(name, 0)) w.manager->initialize_entity(name, 0, "sink", nullptr);
  }
  auto* init = new Message;
  init->set_int_var("game_connection_instance", 0);
  init->set_pointer_var("connection_ptr", &w.connection_manager);
  w.manager->initialize_entity("player_connection", 0, "player_connection", init);
  w.frame();

  size_t at = 0;
  int delivered = 0;
  while (at + 3 <= size && delivered < 64) {
    const std::string& type = w.types[data[at] % w.types.size()];
    const size_t length = data[at + 1] | size_t{data[at + 2]} << 8;
    at += 3;
    const size_t body = length < size - at ? length : size - at;
    auto* msg = new Message;
    if (!w.protocol->unpack_message(*msg, data + at, static_cast<uint32_t>(body), nullptr,
                                    nullptr)) {
      // What did not decode travels with an empty payload.
      Message::destroy(msg);
      msg = new Message;
    }
    at += body;
    msg->set_from_network(true);
    msg->options = Message::MO_DROP_IF_NO_RECIPIENT;
    w.system->post_message(type.c_str(), "player_connection", 0, msg, "player", 0);
    ++delivered;
    w.frame();
  }
  w.frame();
  w.manager->kill_entity("player_connection", 0);
  w.frame();
  // Whatever it sent on has arrived: nothing may pile up between inputs.
  w.frame();
  return 0;
}
