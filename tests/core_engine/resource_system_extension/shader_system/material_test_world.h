/*
 * Supplies the material tests with test data and a running world. The free functions build
 * MATERIAL and TEXTURE resources and teach the recording renderer a small catalogue of shaders.
 * MaterialWorld puts such resources in a disk store and starts the resource, texture and shader
 * managers over it, in that order. A test then posts a request and runs frames until the answer
 * reaches the recorder, since loading happens on the resource manager's thread. Call start()
 * before using the managers, and request() before loaded().
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace material_test {

// The parameters of the shaders NamedShader knows, by shader name.
inline const std::map<std::string, std::vector<std::pair<std::string, MaterialParameterKind>>>&
shader_catalogue() {
  // Built on first use and shared by all shaders. The order of the pairs is the order in which
  // NamedShader lists its parameters. basic and basic_at_ts have the same list, so a material can
  // switch between them and keep its texture_base.
  static const std::map<std::string, std::vector<std::pair<std::string, MaterialParameterKind>>>
      shaders = {
          {"material.basic", {{"texture_base", PARAM_TEXTURE}}},
          {"material.basic_at_ts", {{"texture_base", PARAM_TEXTURE}}},
          {"material.flat", {{"MaterialColor", PARAM_VECTOR}}},
          {"material.mixed",
           {{"Gloss", PARAM_FLOAT},
            {"MaterialColor", PARAM_VECTOR},
            {"Mode", PARAM_INT},
            {"DiffuseMap", PARAM_TEXTURE},
            {"DetailMap", PARAM_TEXTURE}}},
      };
  return shaders;
}

// A memory shader that loads the names of the catalogue only and then has
// their parameters.
class NamedShader : public MemoryShader {
 public:
  // Starts without a name or parameters. load() fills them in.
  NamedShader() : MemoryShader("", {}) {}
  bool load(const char* wanted) override {
    // A null name is looked up as the empty string, which the catalogue does not hold, so it fails
    // like an unknown name. A failed load leaves the previous name and parameters as they were.
    auto found = shader_catalogue().find(wanted ? wanted : "");
    if (found == shader_catalogue().end()) return false;
    name = wanted;
    // Emptied first, so loading a second shader into the same object replaces the parameters and
    // does not add to them.
    parameter_names.clear();
    parameter_kinds.clear();
    // Names and kinds are pushed together and must stay the same length, as entry i of one belongs
    // to entry i of the other.
    for (const auto& [parameter, kind] : found->second) {
      parameter_names.push_back(parameter);
      parameter_kinds.push_back(kind);
    }
    return true;
  }
};

// Call this before shaders are made. The factory returns a new object each time, so materials do
// not share a shader's state through it.
inline void use_named_shaders(RecordingRenderizer& renderer) {
  renderer.shader_factory = [] { return CountedPtr<IShader>::adopt(new NamedShader()); };
}

// Goes from the name to an index through the material's current shader, then to the parameter.
// Look it up again after a shader switch. Null when the material has no shader.
inline TextureMaterialParameter* texture_parameter(const IMaterial& material, const char* name) {
  CountedPtr<IShader> shader = material.get_shader();
  if (!shader) return nullptr;
  return MaterialParameter::as_resource(
      material.get_parameter(shader->find_material_parameter(name)));
}

// A record-form MATERIAL resource of `info`.
inline std::unique_ptr<Resource> record_material(const DynamicDataStruct& info) {
  auto resource = std::make_unique<Resource>();
  resource->set_storage_type(Resource::STORAGE_RECORD);
  resource->set_dynamic_data_struct_var("material_info", &info);
  return resource;
}

// A "material_info" record on `shader` whose texture properties name `ids`.
inline DynamicDataStruct material_info(const std::string& shader, const std::vector<int32_t>& ids) {
  DynamicDataStruct info;
  info.set_str_var("name", "stone");
  info.set_str_var("shader", shader.c_str());
  std::vector<DynamicDataStruct> properties;
  // The names alternate: ids 12, 20, 0 become DiffuseMap 12, DetailMap 20 and DiffuseMap 0. An
  // empty list gives an empty properties array.
  const char* names[] = {"DiffuseMap", "DetailMap"};
  for (size_t i = 0; i < ids.size(); ++i) {
    DynamicDataStruct p;
    p.set_str_var("name", names[i % 2]);
    p.set_str_var("desc", names[i % 2]);
    // 6 is the type pack_material writes for a texture parameter, so the value beside it is read
    // as a resource id.
    p.set_int_var("type", 6);
    p.set_int_var("value", ids[i]);
    properties.push_back(p);
  }
  info.set_dynamic_data_struct_array_var("properties", &properties);
  return info;
}

// A snapshot-form MATERIAL resource holding `block`.
inline std::unique_ptr<Resource> snapshot_material(const std::vector<uint8_t>& block) {
  auto resource = std::make_unique<Resource>();
  // The storage type tells the two forms apart: raw bytes here, a record in record_material.
  resource->set_storage_type(Resource::STORAGE_RAW);
  resource->get_raw_buffer().append_bytes(block.data(), block.size());
  return resource;
}

// The block of a live material whose texture parameters name `ids`.
inline std::vector<uint8_t> snapshot_block(const std::vector<int32_t>& ids) {
  std::vector<CountedPtr<MaterialParameter>> parameters;
  // A parameter that is not a texture comes first, so a reader of the block has to tell the kinds
  // apart to find the ids.
  parameters.push_back(CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("Gloss", 2)));
  for (size_t i = 0; i < ids.size(); ++i) {
    // The first id goes to DiffuseMap and each later one to DetailMap.
    parameters.push_back(CountedPtr<MaterialParameter>::adopt(
        new MemoryTextureParameter(i == 0 ? "DiffuseMap" : "DetailMap", ids[i])));
  }
  MaterialSnapshot snapshot;
  // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void.
  EXPECT_TRUE(snapshot.capture(*MemoryMaterial::make("material.mixed", parameters)));
  // Copies the bytes out, since the snapshot ends with this function.
  return std::vector<uint8_t>(snapshot.get_data(), snapshot.get_data() + snapshot.get_size());
}

// A TEXTURE resource of a PNG, with or without the scissor flag.
inline std::unique_ptr<Resource> png_texture(const texture_forms::Bytes& png, uint32_t width,
                                             uint32_t height, bool scissor) {
  texture_forms::PngForm form;
  form.width = width;
  form.height = height;
  form.scissor = scissor ? 1 : 0;
  // The PNG is the only frame of the form.
  form.frames = {png};
  return texture_forms::raw_resource(form.bytes(), "");
}

// The resource manager's thread serving TEXTURE, MESH and MATERIAL rows from
// an SDB store, with the texture manager and the shader manager on the
// recording back end, whose shaders are NamedShaders.
class MaterialWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to precede create_renderer, because the static_cast below relies on getting a
    // RecordingRenderizer.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    recording->shader_model = 2;
    // Set before start() makes the shader manager, so its shaders come from the catalogue.
    use_named_shaders(*recording);
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override {
    world.system.reset();
    renderer.reset();
  }

  // Opens the store of `rows` and starts the managers; the shader manager is
  // made by `shader_manager_factory` when set. The list is in once the first
  // TEXTURE row is known.
  void start(std::vector<texture_forms::StoredRow> rows) {
    // Give at least one TEXTURE row with a nonzero id. Without one this stays 0 and the wait at
    // the end asks about resource 0.
    int32_t first_texture = 0;
    for (const auto& row : rows) {
      if (row.type == "TEXTURE" && first_texture == 0) first_texture = row.id;
    }
    store = texture_forms::open_texture_store(folder.path().string(), rows);
    // A failed ASSERT leaves only start(), not the test that called it, so the pointers set
    // further down may still be null there.
    ASSERT_TRUE(store);
    // The entity types are registered in this callback so that the manager can create an entity
    // for each type of row it serves.
    resources = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& m) {
      register_2d_resource_types(m);
      m.register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
    });
    ASSERT_NE(resources, nullptr);
    // Each manager's type is registered before its entity is made, and the instance is fetched
    // after that. The texture manager comes before the shader manager, which uses it to resolve
    // material textures.
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    ASSERT_NE(textures, nullptr);
    if (shader_manager_factory) {
      world.manager->register_entity_type("shader_manager", shader_manager_factory);
    } else {
      world.manager->register_entity_type("shader_manager", &ShaderManager::create);
    }
    world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    shaders = ShaderManager::get_instance();
    ASSERT_NE(shaders, nullptr);
    // The resource list arrives from the other thread. Until it is in, the type of an id is
    // unknown and a request for a texture could be refused.
    ASSERT_TRUE(run_until([&] { return textures->is_texture_resource(first_texture); }));
  }

  // Both halves are needed: the world's frame moves messages and entities along, and end_frame
  // closes the frame for the renderer.
  void frame() {
    world.frame(20);
    renderer->end_frame();
  }
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  // Asks the resource manager for `id` from the recorder "material_parent":0.
  resource_test::Recorder* request(int32_t id) {
    // Made once and reused, so answers to several requests collect in the same recorder.
    if (!parent) parent = world.add_recorder("material_parent", 0);
    auto* msg = new Message;
    msg->set_int_var("id", id);
    msg->set_int_var("priority", 0);
    msg->set_int_var("dont_fail", 0);
    world.post("request_resource_load", "resource_manager", 0, msg, "material_parent", 0);
    return parent;
  }
  // Runs until the parent heard of `id`; the entity, or null.
  ResourceMaterial* loaded(int32_t id) {
    // Looks through all messages received so far, so an answer that came before this call counts
    // at once. Only resource_id is compared, not the kind of message.
    const bool heard = run_until([&] {
      for (const Message& m : parent->received) {
        if (m.get_int_var("resource_id") == id) return true;
      }
      return false;
    });
    if (!heard) return nullptr;
    // Also null when the entity is already gone or is not a ResourceMaterial.
    return dynamic_cast<ResourceMaterial*>(world.manager->get_entity("resource", id));
  }

  // A loaded texture's renderer id.
  uint32_t loaded_texture(int32_t resource_id) {
    // Takes one use of the texture and does not give it back. Tests that check use counts read the
    // count after this call.
    const uint32_t id = textures->get_texture(resource_id, 0);
    EXPECT_TRUE(run_until([&] { return textures->is_really_loaded(id); }));
    return id;
  }

  std::vector<std::string> logged(const std::string& module, int level) {
    std::vector<std::string> out;
    // take() empties the log, so lines that do not match are lost too. A second call for another
    // module or level will not find them.
    for (const auto& call : world.logger.take()) {
      if (call.module == module && call.level == level) out.push_back(call.message);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the world goes before the store and the store
  // before its folder.
  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
  // Immediate loads run application frames.
  resource_test::FrameLoop loop{world, 20};
  // Plain pointers to entities the world owns. They are set by start() and no longer valid once
  // TearDown has reset the system.
  ResourceManager* resources = nullptr;
  TextureManager* textures = nullptr;
  ShaderManager* shaders = nullptr;
  // Null until the first request(), so loaded() must not be called before it.
  resource_test::Recorder* parent = nullptr;
  // Set this before start(), which reads it once. When empty, the ordinary ShaderManager is made.
  std::function<std::unique_ptr<Entity>()> shader_manager_factory;
};

}  // namespace material_test
