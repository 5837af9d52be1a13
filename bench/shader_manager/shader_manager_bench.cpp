// A registered shader asked for by its legacy name, against the least a
// lookup by name must do: find the already resolved name in a
// std::unordered_map<std::string, int> and take the shader at that index of
// a vector. The manager also resolves the alias and asks the renderer for
// the shader by id. Likewise a registered material asked for by name, and
// a material by resource id requested and released again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The legacy names material data uses, each a key of the alias table.
const char* const kLegacyNames[] = {
    "default",
    "diffuse_with_color_mask",
    "diffuse_with_color_mask_grey",
    "environment_mapping",
    "metal_with_scissor",
    "scissor",
    "specular_with_color_mask_grey_two_sided",
    "specular_with_scissor_and_color_mask",
    "specular_with_scissor",
    "water",
};
constexpr size_t kNames = sizeof kLegacyNames / sizeof kLegacyNames[0];

// The manager at shader model 3 on the recording back end, every legacy
// name's shader loaded and registered.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    renderer->shader_model = 3;
    renderer->shader_factory = [] { return CountedPtr<IShader>::adopt(new MemoryShader("", {})); };
    manager = std::make_unique<ShaderManager>();
    for (const char* name : kLegacyNames) manager->get_shader(name);
  }

  std::unique_ptr<RecordingRenderizer> renderer;
  std::unique_ptr<ShaderManager> manager;
};

}  // namespace

static void BM_GetShaderByLegacyName(benchmark::State& state) {
  Setup s;
  size_t i = 0;
  for (auto _ : state) {
    CountedPtr<IShader> shader = s.manager->get_shader(kLegacyNames[i]);
    benchmark::DoNotOptimize(shader.get());
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetShaderByLegacyName);

static void BM_FindResolvedNameInMap(benchmark::State& state) {
  Setup s;
  std::unordered_map<std::string, int> ids;
  std::vector<CountedPtr<IShader>> shaders;
  std::vector<std::string> resolved;
  for (const char* name : kLegacyNames) {
    resolved.push_back(s.manager->resolve_alias(name));
    ids.emplace(resolved.back(), static_cast<int>(shaders.size()));
    shaders.push_back(s.manager->get_shader(name));
  }
  size_t i = 0;
  for (auto _ : state) {
    auto found = ids.find(resolved[i]);
    CountedPtr<IShader> shader = shaders[static_cast<size_t>(found->second)];
    benchmark::DoNotOptimize(shader.get());
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindResolvedNameInMap);

ORV_BENCH_RATIO("BM_GetShaderByLegacyName", "BM_FindResolvedNameInMap", RatioReporter::TIME, 0);

namespace {

// Names of materials the manager made and registered, each its own shader's.
const char* const kMaterialNames[] = {
    "material.basic", "material.flat",     "material.color_mask", "material.basic_at_ts",
    "water_simple",   "material.basic_at", "material.present",    "impostor.basic",
};
constexpr size_t kMaterials = sizeof kMaterialNames / sizeof kMaterialNames[0];
// The recording back end notes every call: emptied this often.
constexpr size_t kClearEvery = 1 << 14;

}  // namespace

// A material asked for by a name in the material name table: the table's
// id, then the renderer's material of the id.
static void BM_CreateMaterialOfRegisteredName(benchmark::State& state) {
  Setup s;
  s.renderer->material_factory = [](IShader*) {
    return CountedPtr<IMaterial>(MemoryMaterial::make("", {}).get());
  };
  for (const char* name : kMaterialNames) s.manager->create_material(name);
  size_t i = 0;
  size_t calls = 0;
  for (auto _ : state) {
    CountedPtr<IMaterial> material = s.manager->create_material(kMaterialNames[i]);
    benchmark::DoNotOptimize(material.get());
    i = i + 1 == kMaterials ? 0 : i + 1;
    if (++calls == kClearEvery) {
      s.renderer->clear_calls();
      calls = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateMaterialOfRegisteredName);

static void BM_FindMaterialNameInMap(benchmark::State& state) {
  std::unordered_map<std::string, int> ids;
  std::vector<CountedPtr<IMaterial>> materials;
  std::vector<std::string> names;
  for (const char* name : kMaterialNames) {
    names.emplace_back(name);
    ids.emplace(names.back(), static_cast<int>(materials.size()));
    materials.push_back(CountedPtr<IMaterial>(MemoryMaterial::make(name, {}).get()));
  }
  size_t i = 0;
  for (auto _ : state) {
    auto found = ids.find(names[i]);
    CountedPtr<IMaterial> material = materials[static_cast<size_t>(found->second)];
    benchmark::DoNotOptimize(material.get());
    i = i + 1 == kMaterials ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMaterialNameInMap);

ORV_BENCH_RATIO("BM_CreateMaterialOfRegisteredName", "BM_FindMaterialNameInMap",
                RatioReporter::TIME, 0);

namespace {

constexpr int32_t kMaterialId = 1;

// A world with the list manager (id 1 a MATERIAL), the texture manager and
// the shader manager, whose material of id 1 has arrived and is held once.
struct MaterialTable {
  MaterialTable() {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    renderer->shader_factory = [] { return CountedPtr<IShader>::adopt(new MemoryShader("", {})); };
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {{kMaterialId, "stone", "MATERIAL"}});
    world.manager->register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world.manager->register_entity_type("shader_manager", &ShaderManager::create);
    world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world.frames();
    shaders = ShaderManager::get_instance();
    held = shaders->get_material(kMaterialId);
    DynamicDataStruct info;
    info.set_str_var("name", "stone");
    info.set_str_var("shader", "material.basic");
    info.set_dynamic_data_struct_array_var("properties");
    auto resource = std::make_unique<Resource>();
    resource->set_name("MATERIAL");
    resource->set_dynamic_data_struct_var("material_info", &info);
    auto* init = new Message;
    init->set_pointer_var("packed_data", resource.release());
    world.manager->initialize_entity("resource", kMaterialId, "resource_MATERIAL", init);
    static_cast<ResourceMaterial*>(world.manager->get_entity("resource", kMaterialId))
        ->notify_parent_loaded("shader_manager", 0, DynamicDataStruct());
    world.frames();
  }

  std::unique_ptr<RecordingRenderizer> renderer;
  resource_test::World world;
  ShaderManager* shaders = nullptr;
  CountedPtr<IMaterial> held;
};

}  // namespace

// One more request and its release of a material that stays in the table.
static void BM_GetAndReleaseMaterialById(benchmark::State& state) {
  MaterialTable t;
  if (!t.shaders->is_material_ready(kMaterialId)) state.SkipWithError("material not loaded");
  for (auto _ : state) {
    CountedPtr<IMaterial> material = t.shaders->get_material(kMaterialId);
    benchmark::DoNotOptimize(material.get());
    t.shaders->release_material(kMaterialId);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAndReleaseMaterialById);

static void BM_FindIdInMapAndCopy(benchmark::State& state) {
  std::unordered_map<int32_t, std::pair<int32_t, CountedPtr<IMaterial>>> table;
  table[kMaterialId] = {1, CountedPtr<IMaterial>(MemoryMaterial::make("stone", {}).get())};
  for (auto _ : state) {
    auto found = table.find(kMaterialId);
    ++found->second.first;
    CountedPtr<IMaterial> material = found->second.second;
    benchmark::DoNotOptimize(material.get());
    --found->second.first;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindIdInMapAndCopy);

ORV_BENCH_RATIO("BM_GetAndReleaseMaterialById", "BM_FindIdInMapAndCopy", RatioReporter::TIME, 0);
