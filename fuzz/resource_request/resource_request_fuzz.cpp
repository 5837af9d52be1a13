#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "fuzz/support/quiet_stdout.h"

// Input: the first byte picks the message type (bit 7: it comes from the
// network); each following byte is an operation that adds to the payload
// (ids, lists, flags, priorities, a retriever index), reading its operand
// from the bytes after it. A fresh manager, its thread stopped so that
// everything runs here, takes the message after its list has loaded; it
// then works until idle, and every resource entity goes with it.
// Speed: an input ends with the allocations it began with (the manager's
// thread leaves nothing behind), so libFuzzer runs no leak check after it;
// starting and joining that thread is about a sixth of an input's time.
namespace {

const char* const kTypes[] = {"request_resource_load",
                              "request_resource_reload",
                              "resource_loaded",
                              "resource_load_failed",
                              "resource_unparented",
                              "register_for_resource_load_status_updates",
                              "configure",
                              "idle_start"};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
constexpr size_t kMaxListEntries = 64;
constexpr int kRounds = 32;
// Ids the store and the list know, with some around them.
constexpr int32_t kLowestId = -2;
constexpr int32_t kIdSpread = 12;

class Sink : public Entity {
 public:
  bool process_message(Message*) override { return true; }
};

Resource make_resource(int32_t id, const char* type) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name(type);
  r.set_description("fuzz");
  r.set_int_var("value", id);
  return r;
}

struct Setup {
  Setup() {
    // The list manager's previews and dumps go to a folder of our own.
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    vars.set_int_var("res_cache_enabled", 1);
    system = std::make_unique<EntitySystem>();
    EntityManager* m = system->get_entity_manager();
    m->register_entity_type("sink", [] { return std::make_unique<Sink>(); });
    m->register_entity_type("resource_manager", [] { return std::make_unique<ResourceManager>(); });
    for (const char* type : {"resource_RESOURCE_LIST", "resource_DATA"})
      m->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
    m->initialize_entity("fuzz", 0, "sink", nullptr);

    store = std::make_unique<MemoryRetriever>();
    Resource list = make_resource(0, "RESOURCE_LIST");
    std::vector<int32_t> ids{1, 2, 3, 4};
    std::vector<int32_t> versions{1, 1, 1, 1};
    std::vector<std::string> names{"DATA", "DATA", "DATA", "MISSING"};
    std::vector<std::string> descriptions{"one", "two", "three", "four"};
    list.set_int_array_var("ids", &ids);
    list.set_int_array_var("versions", &versions);
    list.set_string_array_var("names", &names);
    list.set_string_array_var("descriptions", &descriptions);
    store->offer(list);
    store->offer(make_resource(1, "DATA"));
    store->offer(make_resource(2, "DATA"));
    store->offer(make_resource(4, "MISSING"));
    system->update();
  }
  ~Setup() {
    system.reset();
    store.reset();
    if (chdir("/") == 0) {
      const std::string command = std::string("rm -rf '") + folder + "'";
      if (std::system(command.c_str()) != 0) return;
    }
  }

  // Iterations on this thread and frames until the manager is idle and no
  // message is on its way.
  void work(ResourceManager* manager) {
    for (int i = 0; i < kRounds; ++i) {
      manager->thread_iteration();
      system->update();
      if (manager->is_idle() && manager->is_list_loaded() &&
          system->get_main_queue()->get_message_count() == 0) {
        break;
      }
    }
  }

  char folder[40] = "/tmp/orv_fuzz_resource_req_XXXXXX";
  GlobalVars vars;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  std::unique_ptr<MemoryRetriever> store;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    int32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
  }
  int32_t small_id() { return kLowestId + byte() % kIdSpread; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

Message* build(Reader& in) {
  auto* msg = new Message;
  std::vector<int32_t> ids;
  std::vector<int32_t> priorities;
  std::vector<DynamicDataStruct> metadata;
  bool with_ids = false;
  bool with_priorities = false;
  bool with_metadata = false;
  while (!in.done()) {
    switch (in.byte() % 13) {
      case 0:
        msg->set_int_var("id", in.word());
        break;
      case 1:
        with_ids = true;
        if (ids.size() < kMaxListEntries) ids.push_back(in.small_id());
        break;
      case 2:
        with_priorities = true;
        if (priorities.size() < kMaxListEntries) priorities.push_back(in.word());
        break;
      case 3: {
        with_metadata = true;
        DynamicDataStruct record;
        record.set_int_var("tag", in.byte());
        if (metadata.size() < kMaxListEntries) metadata.push_back(record);
        break;
      }
      case 4:
        msg->set_int_var("priority", in.word());
        break;
      case 5:
        msg->set_int_var("retriever", static_cast<int8_t>(in.byte()));
        break;
      case 6:
        msg->set_int_var("just_download", 1);
        break;
      case 7:
        msg->set_int_var("only_get_data", 1);
        break;
      case 8:
        msg->set_int_var("immediate", 0);
        break;
      case 9:
        msg->set_int_var("dont_fail", 1);
        break;
      case 10:
        msg->set_int_var("id", in.small_id());
        break;
      case 11:
        msg->set_int_var("resource_id", in.small_id());
        break;
      default:
        msg->metadata.set_int_var("tag", in.byte());
        break;
    }
  }
  if (with_ids) msg->set_int_array_var("id_list", &ids);
  if (with_priorities) msg->set_int_array_var("priority_list", &priorities);
  if (with_metadata) msg->set_dynamic_data_struct_array_var("metadata_list", &metadata);
  return msg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  QuietStdout quiet;
  EntityManager* entities = setup.system->get_entity_manager();

  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  // Its iterations run here, one after another: a pause in each only slows
  // the run.
  init->set_int_var("yield_cpu", 0);
  entities->initialize_entity("resource_manager", 0, "resource_manager", init);
  auto* manager = static_cast<ResourceManager*>(entities->get_entity("resource_manager", 0));
  if (!manager) std::abort();
  manager->stop_thread();
  setup.system->update();
  manager->add_retriever(setup.store.get());
  manager->load_local_resources();
  setup.work(manager);

  Reader in(data + 1, size - 1);
  Message* msg = build(in);
  msg->set_type(kTypes[(data[0] & 0x7f) % kTypeCount]);
  msg->set_sender("fuzz", 0);
  msg->set_recipient("resource_manager", 0);
  msg->set_from_network((data[0] & 0x80) != 0);
  if (!manager->input_message(msg)) Message::destroy(msg);
  setup.work(manager);

  entities->kill_entity("resource_manager", 0);
  for (int32_t id = kLowestId; id < kLowestId + kIdSpread; ++id) {
    if (entities->get_entity("resource", id)) entities->kill_entity("resource", id);
  }
  setup.system->update();
  return 0;
}
