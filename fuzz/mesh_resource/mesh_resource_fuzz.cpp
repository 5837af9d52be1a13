#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int32_t kId = 7;
// The TEXTUREs the list names; surfaces of the seeds name some of them.
const int32_t kTextures[] = {1, 2, 3, 600, 601, 700};
constexpr int kTextureCount = sizeof kTextures / sizeof kTextures[0];

// The recording back end, the list manager, the texture manager, and
// recorders for the resource manager (dependencies are asked for and never
// answered) and for the resource's parent.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    if (!renderer) std::abort();
    resource_test::start_list_manager(world);
    std::vector<resource_test::ListRow> rows;
    for (int32_t id : kTextures) rows.emplace_back(id, "texture " + std::to_string(id));
    resource_test::post_list(world, rows);
    recorders[0] = world.add_recorder("resource_manager", 0);
    recorders[1] = world.add_recorder("holder", 0);
    world.manager->register_entity_type("resource_MESH", &ResourceMesh::create);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    if (!textures) std::abort();
  }

  // What an input leaves in the recorders and the back end's call list is
  // dropped, so an input ends with as many blocks as it began with:
  // otherwise libFuzzer ran its leak check (a stop of the world and a scan
  // of the heap) after every input.
  void forget() {
    // The texture manager sends its requests and gives the renderer back
    // the ids of released textures, one per tick of its frame timer.
    for (int i = 0; i < 2 * (kTextureCount + 2); ++i) {
      world.timer.update();
      world.frames(1);
    }
    renderer->end_frame();
    // The notices a dying MESH sends to the resources it asked for (never
    // made here) would be held for them for ever.
    EntityMessageQueue* queue = world.system->get_main_queue();
    for (const Message& request : recorders[0]->of_type("request_resource_load")) {
      if (request.get_var_type("id") == DynamicDataStruct::T_INT) {
        queue->discard_undelivered("resource", request.get_int_var("id"));
      }
      if (request.get_var_type("id_list") == DynamicDataStruct::T_INT_ARRAY) {
        for (int32_t id : request.get_int_array_var("id_list")) {
          queue->discard_undelivered("resource", id);
        }
      }
    }
    for (resource_test::Recorder* recorder : recorders) recorder->received.clear();
    static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
    world.logger.take();
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  resource_test::Recorder* recorders[2] = {};
  TextureManager* textures = nullptr;
};

}  // namespace

// Input: a byte of parent options (bit 0 "dont_wait_textures", 1
// "static_skeleton", 2 "skip_lod_process", 3 "keep_copy"), then a MESH
// resource's raw data. Whatever the blob, the entity answers within its
// meshes, and when it goes no texture use it took is left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  QuietStdout quiet;
  if (size < 1 || size > (1u << 20)) return 0;
  DynamicDataStruct metadata;
  const char* const options[] = {"dont_wait_textures", "static_skeleton", "skip_lod_process",
                                 "keep_copy"};
  for (int bit = 0; bit < 4; ++bit) {
    if (data[0] & (1 << bit)) metadata.set_int_var(options[bit], 1);
  }
  auto packed = std::make_unique<Resource>();
  packed->set_id(kId);
  packed->set_name("MESH");
  packed->set_description("fuzzed");
  packed->set_storage_type(Resource::STORAGE_RAW);
  packed->get_raw_buffer().append_bytes(data + 1, size - 1);

  auto* init = new Message;
  std::vector<std::string> names = {"holder"};
  std::vector<int32_t> instances = {0};
  std::vector<DynamicDataStruct> metadata_list = {metadata};
  init->set_string_array_var("parent_names", &names);
  init->set_int_array_var("parent_instances", &instances);
  init->set_dynamic_data_struct_array_var("metadata_list", &metadata_list);
  init->set_pointer_var("packed_data", packed.release());
  setup.world.manager->initialize_entity("resource", kId, "resource_MESH", init);
  auto* entity = dynamic_cast<ResourceMesh*>(setup.world.manager->get_entity("resource", kId));
  if (!entity) std::abort();
  setup.world.frames(2);
  const auto count = static_cast<int32_t>(entity->get_mesh_count());
  if (entity->get_mesh_at(count) || entity->get_mesh_at(-1)) std::abort();
  if ((entity->get_mesh() != nullptr) != (count > 0)) std::abort();
  if (count == 1 && entity->get_mesh() != entity->get_mesh_at(0)) std::abort();
  setup.world.manager->kill_entity("resource", kId);
  setup.world.frames(2);
  setup.forget();
  if (setup.world.manager->get_entity("resource", kId)) std::abort();
  for (int32_t id : kTextures) {
    const uint32_t texture = setup.textures->check_if_registered(id);
    if (texture != 0 && setup.textures->get_record(texture)->use_count != 0) std::abort();
  }
  return 0;
}
