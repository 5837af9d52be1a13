#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "fuzz/support/quiet_stdout.h"
#include "fuzz/support/work_folder.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int32_t kId = 7;

// The recording back end, an entity system with the list manager (ids 12
// and 13 are TEXTUREs, 20 a MESH) and the texture manager.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    if (!renderer) std::abort();
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {{12, "grass"}, {13, "rock"}, {20, "hut", "MESH"}});
    world.manager->register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    if (!textures || !textures->is_texture_resource(12)) std::abort();
  }

  // Ends an input with the state it began with: the texture manager hands
  // the released ids back on its request timer's ticks and the renderer
  // deletes them; the requests and releases for the resource manager and
  // the dependencies, which this world lacks, wait in the main queue. Left
  // there, each input would end with more allocations than frees, and
  // libFuzzer would run a leak check after it.
  void reset(size_t released) {
    for (size_t i = 0; i < (released + 1) * TextureManager::kRequestIntervalFrames; ++i) {
      world.timer.update();
    }
    renderer->release_queued_textures();
    static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
    world.system->get_main_queue()->clear();
  }

  WorkFolder folder;  // first made, last dropped
  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  TextureManager* textures = nullptr;
};

// Records compare by their packed bytes: == holds a NaN or a data value
// without a block unequal to itself, so a faithful copy of such a record
// would not compare equal.
std::vector<uint8_t> packed(const DynamicDataStruct& record) {
  std::vector<uint8_t> out;
  record.pack(out);
  return out;
}

}  // namespace

// Input: a first byte, then the content. Bit 0 set: a snapshot-form resource
// whose raw data is the content. Clear: a record-form resource whose record
// is the content (bit 1 clear) or holds it under "material_info" (bit 1
// set). Whatever comes in, the entity keeps the description it was given,
// lists no id 0 or -1, has the texture manager hold its TEXTUREs only, and
// the uses it took are all there is to give back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  QuietStdout quiet;
  if (size < 1 || size > (1u << 20)) return 0;
  const bool snapshot = (data[0] & 1) != 0;
  const bool nested = (data[0] & 2) != 0;
  const uint8_t* body = data + 1;
  const auto length = static_cast<uint32_t>(size - 1);

  auto resource = std::make_unique<Resource>();
  resource->set_name("MATERIAL");
  DynamicDataStruct expected;
  if (snapshot) {
    resource->set_storage_type(Resource::STORAGE_RAW);
    resource->get_raw_buffer().append_bytes(body, length);
  } else if (nested) {
    DynamicDataStruct info;
    if (!info.unpack(body, length)) return 0;
    resource->set_dynamic_data_struct_var("material_info", &info);
    expected = info;
  } else {
    if (!resource->unpack(body, length)) return 0;
    const DynamicDataStruct::Var* info = resource->lookup("material_info");
    if (info && info->type() == DynamicDataStruct::T_DDS) {
      expected = std::get<DynamicDataStruct::T_DDS>(info->value);
    }
  }
  expected.unshare();

  auto* init = new Message;
  init->set_pointer_var("packed_data", resource.release());
  setup.world.manager->initialize_entity("resource", kId, "resource_MATERIAL", init);
  auto* entity = dynamic_cast<ResourceMaterial*>(setup.world.manager->get_entity("resource", kId));
  if (!entity) std::abort();
  if (snapshot != static_cast<bool>(entity->get_snapshot())) std::abort();
  if (!snapshot && expected.empty() != entity->get_material_info().empty()) std::abort();
  if (!snapshot && !expected.empty() && packed(entity->get_material_info()) != packed(expected)) {
    std::abort();
  }
  size_t released = 0;
  for (const auto& [id, dependency] : entity->get_dependencies()) {
    if (id == 0 || id == -1) std::abort();
    if (setup.textures->check_if_registered(id) != 0) ++released;
    const bool requested = setup.textures->check_if_registered(id) != 0;
    // The texture manager takes listed TEXTUREs only.
    if (requested != (id == 12 || id == 13)) std::abort();
    for (size_t i = 0; i <= size && setup.textures->check_if_registered(id) != 0; ++i) {
      setup.textures->release_texture(id);
    }
    if (setup.textures->check_if_registered(id) != 0) std::abort();
  }
  if (setup.textures->get_texture_count() != 0) std::abort();
  // The entity's note to itself that its load is complete arrives now:
  // killed first, the note would wait for the next input's entity, and
  // every input would end with one more allocation than it freed, which
  // makes libFuzzer run a leak check after it.
  setup.world.frames(2);
  setup.world.manager->kill_entity("resource", kId);
  setup.world.frames(2);
  setup.world.logger.take();
  if (setup.world.manager->get_entity("resource", kId)) std::abort();
  setup.reset(released);
  return 0;
}
