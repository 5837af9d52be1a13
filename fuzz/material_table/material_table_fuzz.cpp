#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Loads "material.flat" only, with one float parameter.
class FlatShader : public MemoryShader {
 public:
  FlatShader() : MemoryShader("", {"Gloss"}) {}
  bool load(const char* wanted) override {
    if (!wanted || std::string(wanted) != "material.flat") return false;
    name = wanted;
    return true;
  }
};

// The recording back end, the list manager (ids 1 to 3 are MATERIALs, 4 a
// TEXTURE), the texture manager and the shader manager; no resource
// manager, so requests go nowhere and immediate loads fail.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    if (!renderer) std::abort();
    renderer->shader_factory = [] { return CountedPtr<IShader>::adopt(new FlatShader()); };
    resource_test::start_list_manager(world);
    resource_test::post_list(
        world, {{1, "a", "MATERIAL"}, {2, "b", "MATERIAL"}, {3, "c", "MATERIAL"}, {4, "grass"}});
    world.manager->register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world.manager->register_entity_type("shader_manager", &ShaderManager::create);
    world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world.frames();
    shaders = ShaderManager::get_instance();
    if (!shaders || !shaders->is_material_resource(1)) std::abort();
  }

  std::unique_ptr<RecordingRenderizer> renderer;
  resource_test::World world;
  resource_test::FrameLoop loop{world, 20};
  ShaderManager* shaders = nullptr;
};

// A MATERIAL resource of one of three forms: a record on "material.flat",
// a record on a shader that does not exist, or a snapshot block.
std::unique_ptr<Resource> material_of(uint8_t form) {
  auto resource = std::make_unique<Resource>();
  resource->set_name("MATERIAL");
  if (form % 3 == 2) {
    auto live = MemoryMaterial::make(
        "material.flat",
        {CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("Gloss", form))});
    MaterialSnapshot snapshot;
    if (!snapshot.capture(*live)) std::abort();
    resource->set_storage_type(Resource::STORAGE_RAW);
    resource->get_raw_buffer().append_bytes(snapshot.get_data(), snapshot.get_size());
    return resource;
  }
  DynamicDataStruct info;
  info.set_str_var("name", "fuzzed");
  info.set_str_var("shader", form % 3 == 0 ? "material.flat" : "material.gone");
  info.set_dynamic_data_struct_array_var("properties");
  resource->set_dynamic_data_struct_var("material_info", &info);
  return resource;
}

bool is_material(int32_t id) {
  return id >= 1 && id <= 3;
}

}  // namespace

// Input: operations of two bytes, an operation and an argument. Requests,
// releases, immediate requests, arrivals, list replies and clearing run
// against a model of the request counts: after every operation the table
// holds exactly the requested ids with their counts, never below 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  QuietStdout quiet;
  ShaderManager& shaders = *setup.shaders;
  shaders.clear_materials();
  std::map<int32_t, int32_t> expected;
  for (size_t at = 0; at + 1 < size && at < 512; at += 2) {
    const uint8_t op = data[at] % 6;
    const uint8_t arg = data[at + 1];
    const int32_t id = static_cast<int32_t>(arg % 6) - 1;
    switch (op) {
      case 0: {
        CountedPtr<IMaterial> got = shaders.get_material(id);
        if (is_material(id)) ++expected[id];
        if (static_cast<bool>(got) != (id >= 1)) std::abort();
        break;
      }
      case 1: {
        shaders.release_material(id);
        auto found = expected.find(id);
        if (found != expected.end() && --found->second == 0) expected.erase(found);
        break;
      }
      case 2: {
        CountedPtr<IMaterial> got = shaders.get_material_immediate(id);
        if (id >= 1) ++expected[id];
        if (static_cast<bool>(got) != (id >= 1)) std::abort();
        break;
      }
      case 3: {
        if (!is_material(id) || setup.world.manager->get_entity("resource", id)) break;
        auto* init = new Message;
        init->set_pointer_var("packed_data", material_of(arg / 6).release());
        setup.world.manager->initialize_entity("resource", id, "resource_MATERIAL", init);
        auto* entity =
            dynamic_cast<ResourceMaterial*>(setup.world.manager->get_entity("resource", id));
        if (!entity) std::abort();
        entity->notify_parent_loaded("shader_manager", 0, DynamicDataStruct());
        const auto& table = shaders.get_material_table();
        auto found = table.find(id);
        if ((found != table.end()) != (expected.count(id) != 0)) std::abort();
        if (found != table.end() && !found->second.loaded) std::abort();
        setup.world.manager->kill_entity("resource", id);
        setup.world.frames(1);
        break;
      }
      case 4: {
        auto* msg = new Message;
        std::vector<int32_t> ids = {id, static_cast<int32_t>(arg / 6 % 6) - 1};
        msg->set_int_array_var("id_list", &ids);
        setup.world.post("resource_list_by_type", "shader_manager", 0, msg, "resource_manager", 0);
        setup.world.frames(1);
        for (int32_t listed : ids) {
          if (is_material(listed)) ++expected[listed];
        }
        break;
      }
      default:
        shaders.clear_materials();
        expected.clear();
        break;
    }
    const auto& table = shaders.get_material_table();
    if (table.size() != expected.size()) std::abort();
    for (const auto& [key, count] : expected) {
      auto found = table.find(key);
      if (found == table.end() || found->second.request_count != count || count < 1) std::abort();
    }
  }
  setup.world.frames(1);
  // What the input made goes with it: the materials (the back end keeps
  // their ids, emptied), the requests held for the absent resource manager
  // and the notices held for the killed MATERIAL entities would pile up,
  // every input would end with more blocks than it began with and set off
  // libFuzzer's leak check (a stop of the world and a scan of the heap).
  shaders.clear_materials();
  for (CountedPtr<IMaterial>& material : setup.renderer->registered_materials) material.reset();
  setup.world.frames(1);
  EntityMessageQueue* queue = setup.world.system->get_main_queue();
  queue->discard_undelivered("resource_manager", 0);
  for (int32_t id = 1; id <= 3; ++id) queue->discard_undelivered("resource", id);
  setup.renderer->clear_calls();
  setup.world.logger.take();
  return 0;
}
