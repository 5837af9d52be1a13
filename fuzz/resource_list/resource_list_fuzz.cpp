/*
 * Drives a resource list manager inside a real entity system with messages built from fuzz bytes,
 * then queries the list it ends up with. The entity system, two sink entities and a temporary
 * working folder are built once and shared by later runs, while the manager and its preview files
 * last for one run. Each run hands its messages straight to the manager, updates the system,
 * queries the ids and tears the manager down.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "fuzz/support/quiet_stdout.h"

// Input: one byte choosing the message type and whether it comes from the
// network, then the packed payload. A fresh list manager takes a list first
// when the second byte is odd (the same payload as a list), then the chosen
// message; afterwards every lookup must stay in bounds and end.
namespace {

const char* const kTypes[] = {"resource_list",
                              "new_resource_notify",
                              "updated_resource_notify",
                              "deleted_resource_notify",
                              "get_resource_type_list",
                              "get_list_by_type",
                              "search_by_filename",
                              "preview_got",
                              "resource_got",
                              "resource_operation_response",
                              "copy_resource",
                              "re_register"};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// Answers everything the list manager sends back.
class Sink : public Entity {
 public:
  bool process_message(Message*) override { return true; }
};

struct Setup {
  // mkdtemp writes the real name over the X's in folder, so the array must be writable and the
  // destructor can later remove that same path. The chdir makes the relative names in
  // remove_previews resolve there.
  Setup() {
    // Previews go to a folder of our own, removed at exit.
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    system = std::make_unique<EntitySystem>();
    EntityManager* manager = system->get_entity_manager();
    manager->register_entity_type("sink", [] { return std::make_unique<Sink>(); });
    manager->register_entity_type("list_manager",
                                  [] { return std::make_unique<ResourceListManager>(); });
    // These match the two senders deliver uses, so replies to either have an entity to arrive at.
    manager->initialize_entity("fuzz", 0, "sink", nullptr);
    manager->initialize_entity("server", 0, "sink", nullptr);
    system->update();
  }
  ~Setup() {
    // The system goes before the files, and the files before the folder, because rmdir only
    // removes an empty directory.
    system.reset();
    remove_previews();
    if (chdir("/") == 0) rmdir(folder);
  }
  static void remove_previews() {
    remove_file("resource_previews.sdb");
    remove_file("resource_previews.idx");
  }

  char folder[40] = "/tmp/orv_fuzz_resource_list_XXXXXX";
  std::unique_ptr<EntitySystem> system;
};

void deliver(ResourceListManager* list, const char* type, const DynamicDataStruct& payload,
             bool from_network) {
  auto* msg = new Message(payload);
  msg->set_type(type);
  msg->set_sender(from_network ? "server" : "fuzz", 0);
  msg->set_recipient("list_manager", 0);
  msg->set_from_network(from_network);
  // A false return leaves the message with the caller, which must destroy it; otherwise it is no
  // longer ours to free.
  if (!list->input_message(msg)) Message::destroy(msg);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2 || size > UINT32_MAX) return 0;
  QuietStdout quiet;
  DynamicDataStruct payload;
  // The result is ignored: a payload that fails to unpack is still delivered with whatever it then
  // holds.
  payload.unpack(data + 2, static_cast<uint32_t>(size - 2));

  EntityManager* manager = setup.system->get_entity_manager();
  auto* init = new Message;
  init->set_str_var("server_name", "server");
  init->set_int_var("server_instance", 0);
  manager->initialize_entity("list_manager", 0, "list_manager", init);
  ResourceListManager* list = ResourceListManager::get_instance();
  if (!list) std::abort();

  if (data[1] & 1) deliver(list, "resource_list", payload, false);
  // With 12 types, a first byte of 17 gives index 5, "get_list_by_type", and 17 / 12 = 1 marks it
  // as from the network.
  deliver(list, kTypes[data[0] % kTypeCount], payload, (data[0] / kTypeCount) & 1);
  setup.system->update();

  // A copy, so the loop does not depend on the manager's own storage; the cap of 16 bounds the
  // time a long list can take.
  const std::vector<int32_t> ids = list->get_ids();
  for (size_t i = 0; i < ids.size() && i < 16; ++i) {
    const int32_t id = ids[i];
    const std::string description = list->get_description(id);
    list->find_id_by_description(description);
    list->find_id_by_filename(list->get_filename(id));
    list->get_md5(id);
    list->get_size(id);
    list->get_type_name(id);
    if (list->get_all_dependencies(id).size() > ResourceListManager::kMaxExpandedDependencies) {
      std::abort();
    }
    list->get_preview(id);
  }
  // The next run reuses this name and instance, so the entity and its previews must not carry
  // over.
  manager->kill_entity("list_manager", 0);
  setup.system->update();
  Setup::remove_previews();
  return 0;
}
