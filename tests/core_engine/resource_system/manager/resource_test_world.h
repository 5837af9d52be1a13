#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"
#include "tests/support/recording_logger.h"
#include "tools/internal/make_data/list_row.h"
#include "tools/internal/make_data/raw_resource.h"

namespace resource_test {

// Keeps a copy of every message it is given; an optional answer runs for
// each one.
class Recorder : public Entity {
 public:
  bool process_message(Message* msg) override {
    received.push_back(*msg);
    if (answer) answer(*this, *msg);
    return true;
  }

  std::vector<Message> of_type(const std::string& type) const {
    std::vector<Message> out;
    for (const Message& m : received) {
      if (type == m.get_type()) out.push_back(m);
    }
    return out;
  }
  size_t count(const std::string& type) const { return of_type(type).size(); }

  std::vector<Message> received;
  std::function<void(Recorder&, const Message&)> answer;
};

// A real entity system on a manual clock, with a configuration registry and
// a recording logger. Entities made here live until the world ends.
class World {
 public:
  World() {
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("recorder", [] { return std::make_unique<Recorder>(); });
  }
  ~World() { system.reset(); }

  Recorder* add_recorder(const char* name, int32_t instance) {
    manager->initialize_entity(name, instance, "recorder", nullptr);
    return static_cast<Recorder*>(manager->get_entity(name, instance));
  }

  void frames(int count = 3) {
    for (int i = 0; i < count; ++i) system->update();
  }

  // One frame of the application: the manual clock moves on by `step_ms`,
  // the central timer and the entity system run, and the other threads get
  // a moment.
  void frame(int64_t step_ms) {
    clock.advance_milliseconds(step_ms);
    timer.update();
    system->update();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  // Posts through the main queue from the given sender.
  void post(const char* type, const char* to, int32_t instance, Message* msg, const char* from,
            int32_t from_instance) {
    system->post_message(type, to, instance, msg, from, from_instance);
  }

  std::vector<std::string> log_lines(int level = -1) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (level < 0 || call.level == level) out.push_back(call.message);
    }
    return out;
  }

  static bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  GlobalVars vars;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
};

// The list as the resource manager hands it over.
inline Message* list_message(const std::vector<ListRow>& rows, bool dont_get_previews = true) {
  auto* msg = new Message;
  std::vector<std::string> md5s, dependencies;
  for (const ListRow& r : rows) {
    md5s.push_back(r.md5);
    dependencies.push_back(r.dependencies);
  }
  msg->set_str_var("status", "OK");
  set_list_columns(*msg, rows);
  msg->set_string_array_var("md5s", &md5s);
  msg->set_string_array_var("dependency_list", &dependencies);
  if (dont_get_previews) msg->set_int_var("dont_get_previews", 1);
  return msg;
}

// The list manager ("list_manager":0) running in the world.
inline void start_list_manager(World& world) {
  world.manager->register_entity_type("list_manager",
                                      [] { return std::make_unique<ResourceListManager>(); });
  world.manager->initialize_entity("list_manager", 0, "list_manager", nullptr);
  world.frames();
}

// A list of these rows handed to the list manager, as the resource manager
// hands it over.
inline void post_list(World& world, const std::vector<ListRow>& rows) {
  world.post("resource_list", "list_manager", 0, list_message(rows), "resource_manager", 0);
  world.frames();
}

// A resource read from its raw data form, as the stores hand them over;
// the caller owns it.
inline Resource* parsed_resource(int32_t id) {
  Resource written;
  written.set_id(id);
  written.set_name("DATA");
  written.set_version(2);
  written.set_int_var("colour", 7);
  written.set_str_var("status", "from the store");
  written.set_str_var("filename", "data/a_long_file_name_of_a_texture.dds");
  const std::vector<float> tint{0.5f, 1.0f};
  written.set_float_array_var("tint", &tint);
  DynamicDataStruct nested;
  nested.set_int_var("depth", 2);
  written.set_dynamic_data_struct_var("nested", &nested);
  written.set_int_var(17, 170);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(written.write_raw_data(bytes, false));
  auto* parsed = new Resource;
  parsed->get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  EXPECT_TRUE(parsed->parse_raw_data(0, bytes.size()));
  return parsed;
}

}  // namespace resource_test
