#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "fuzz/support/quiet_stdout.h"
#include "fuzz/support/work_folder.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The recording back end, the list manager (animations 801 to 803, textures
// 901 and 902), the texture and shader managers and the menu.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    if (!renderer) std::abort();
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {{801, "idle", "ANIMATION"},
                                     {802, "walk", "ANIMATION"},
                                     {803, "wave", "ANIMATION"},
                                     {901, "diffuse"},
                                     {902, "detail"}});
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world.manager->register_entity_type("shader_manager", &ShaderManager::create);
    world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world.manager->register_entity_type("main_menu_v2", &MainMenuV2::create);
    world.manager->initialize_entity("main_menu", 0, "main_menu_v2", nullptr);
    menu = dynamic_cast<MainMenuV2*>(world.manager->get_entity("main_menu", 0));
    if (!menu) std::abort();
  }

  // Ends an input with the state it began with: the models and their
  // textures given back, the texture manager's releases handed on by its
  // timer, and the requests for the resource manager, which this world
  // lacks, dropped from the main queue.
  void reset() {
    menu->release_menu_data();
    for (uint32_t i = 0; i < 4 * TextureManager::kRequestIntervalFrames; ++i) world.timer.update();
    renderer->release_queued_textures();
    static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
    world.system->get_main_queue()->clear();
  }

  WorkFolder folder;  // first made, last dropped
  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  MainMenuV2* menu = nullptr;
};

}  // namespace

// Input: the stored bytes of one character key. Whatever comes in, a build
// that fails leaves no model, and one that succeeds leaves the character's
// model with its id and a "DEFAULT" entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size > (1u << 20)) return 0;
  QuietStdout quiet;
  std::ostringstream errors;
  std::streambuf* previous = std::cerr.rdbuf(errors.rdbuf());
  const int32_t id = 1;
  const std::string key = MainMenuV2::key_of(id);
  const bool built = setup.menu->build_stored_character(id, key, data, size);
  Mesh* mesh = setup.menu->get_character_mesh(id);
  if (!built && mesh) std::abort();
  if (mesh && (mesh->get_resource_id() != id || !setup.menu->has_character_anim(id, "DEFAULT"))) {
    std::abort();
  }
  setup.reset();
  std::cerr.rdbuf(previous);
  return 0;
}
