/*
 * Brings up a main menu in a small entity world and builds the stored character records that it
 * reads. SetUp goes from the renderer over the list, texture and shader managers to the menu, and
 * TearDown goes back the other way. A record starts as a CharacterForm, becomes a structure in
 * record() and ends as packed, compressed bytes in stored(). The list, the mesh, the material and
 * the animations draw on the same ids and the same surface name, so the parts of a record fit
 * together.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/shader_system/material_test_world.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

namespace main_menu_test {

using Bytes = std::vector<uint8_t>;

// Ids of the list the menu tests share.
inline constexpr int32_t kMesh = 700;
inline constexpr int32_t kIdle = 801;
inline constexpr int32_t kWalk = 802;
inline constexpr int32_t kWave = 803;
inline constexpr int32_t kDiffuse = 901;
inline constexpr int32_t kDetail = 902;
inline constexpr int32_t kMaterial = 950;
// The mesh's surface carries this name and the material table is keyed by it, which is how a
// material finds its surface.
inline constexpr const char* kSurface = "Body";

// A stored character record's parts.
struct CharacterForm {
  // Zero or below leaves the version out of the record.
  int32_t version = 2;
  bool with_data = true;
  // Written to the record even when it is 0.
  int32_t idle = kIdle;
  // Name -> id; an empty name is stored as a numbered entry.
  std::vector<std::pair<std::string, int32_t>> animations = {{"walk", kWalk}, {"", kWave}};
  bool with_material = true;
  // Bytes of the mesh blob kept; all when negative.
  int64_t cut_blob_to = -1;
};

// The menu on the recording back end, with the texture and shader managers,
// the list manager knowing the shared ids, and a recorder standing in for
// the resource manager.
class MenuWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to precede create_renderer: the static_cast below relies on the "opengl" renderer being
    // the recording one.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    recording->shader_model = 2;
    material_test::use_named_shaders(*recording);
    world.vars.set_str_var("cl_sdb_path", folder.path().string().c_str());
    world.vars.set_str_var("res_disk_retriever", "sdb");
    // Keeps what is sent to the resource manager and answers nothing, so tests post the answers
    // themselves.
    resources = world.add_recorder("resource_manager", 0);
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {{kMesh, "hero.mesh", "MESH"},
                                     {kIdle, "idle", "ANIMATION"},
                                     {kWalk, "walk", "ANIMATION"},
                                     {kWave, "wave", "ANIMATION"},
                                     {kDiffuse, "diffuse.dds", "TEXTURE"},
                                     {kDetail, "detail.dds", "TEXTURE"},
                                     {kMaterial, "stone", "MATERIAL"}});
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world.manager->register_entity_type("shader_manager", &ShaderManager::create);
    world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    shaders = ShaderManager::get_instance();
    ASSERT_NE(shaders, nullptr);
    world.manager->register_entity_type("main_menu_v2", &MainMenuV2::create);
    world.manager->initialize_entity("main_menu", 0, "main_menu_v2", nullptr);
    // The cast gives null both when there is no such entity and when it has another type.
    menu = dynamic_cast<MainMenuV2*>(world.manager->get_entity("main_menu", 0));
    ASSERT_NE(menu, nullptr);
    // Lets the messages of start-up arrive, then forgets them, so that tests count only their own.
    world.frames();
    resources->received.clear();
  }
  // The order matters: the menu drops its data while the managers still live, the entities go
  // next, and the renderer goes last because they were made on it. The menu is null when SetUp
  // stopped early.
  void TearDown() override {
    if (menu) menu->release_menu_data();
    world.system.reset();
    renderer.reset();
  }

  // Runs a chunk in the menu's Lua state.
  void lua(const char* chunk) {
    lua_State* L = menu->get_main_state();
    ASSERT_NE(L, nullptr);
    // On failure luaL_dostring leaves the error text on top of the stack, which is what gets
    // printed.
    ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
  }
  // A global number of the menu's Lua state.
  int lua_number(const char* name) {
    // A global that was never set is nil and reads as 0, so a misspelt name looks like a zero
    // count. The pop leaves the stack as it was.
    lua_State* L = menu->get_main_state();
    lua_getglobal(L, name);
    const int value = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
  }

  // The "request_resource_load" messages the menu sent.
  std::vector<Message> requests() { return resources->of_type("request_resource_load"); }

  // The mesh blob of a box whose surface is named kSurface.
  Bytes mesh_blob() {
    BoxVolume box;
    box.set(Vector3D(-1, -1, -1), Vector3D(1, 1, 1));
    CountedPtr<Mesh> mesh = CountedPtr<Mesh>::adopt(new Mesh());
    EXPECT_TRUE(MeshUtils::mesh_from_polygon_volume(box, *mesh));
    EXPECT_GT(mesh->get_surface_count(), 0u);
    mesh->get_surface(0)->set_name(kSurface);
    mesh->get_surface(0)->add_texture_slot(0, 1, kDiffuse);
    std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_mesh(*mesh);
    // This refers to memory owned by packed, which ends with the function, so the bytes are copied
    // out.
    const DynamicBuffer& raw = packed->get_raw_buffer();
    return Bytes(raw.data, raw.data + raw.size);
  }

  // Writes the parts the form asks for and leaves the others out entirely, so a reader meets a
  // missing variable, not an empty one.
  DynamicDataStruct record(const CharacterForm& form) {
    DynamicDataStruct out;
    if (form.version > 0) out.set_int_var("version", form.version);
    out.set_int_var("idle_anim_resource", form.idle);
    if (form.with_data) {
      Bytes blob = mesh_blob();
      // A value of 40 keeps the first 40 bytes; a value above the blob's size would pad it with
      // zeros.
      if (form.cut_blob_to >= 0) blob.resize(static_cast<size_t>(form.cut_blob_to));
      out.set_data_var("data", blob.data(), static_cast<int32_t>(blob.size()));
    }
    if (!form.animations.empty()) {
      DynamicDataStruct* table = out.set_dynamic_data_struct_var("anim_table", nullptr);
      // Counts the unnamed entries only: by default "walk" is stored under its name and the
      // nameless 803 under number 1.
      int32_t number = 1;
      for (const auto& [name, id] : form.animations) {
        if (name.empty()) {
          table->set_int_var(number++, id);
        } else {
          table->set_int_var(name, id);
        }
      }
    }
    if (form.with_material) {
      // The material info is packed into bytes of its own and stored as data, so it has to be
      // unpacked a second time after the record.
      DynamicDataStruct resource;
      DynamicDataStruct info = material_test::material_info("material.mixed", {kDiffuse, kDetail});
      resource.set_dynamic_data_struct_var("material_info", &info);
      Bytes packed;
      resource.pack(packed);
      DynamicDataStruct* table = out.set_dynamic_data_struct_var("material_table", nullptr);
      DynamicDataStruct* entry = table->set_dynamic_data_struct_var(kSurface, nullptr);
      entry->set_data_var("data", packed.data(), static_cast<int32_t>(packed.size()));
      entry->set_str_var("shader_name", "material.mixed");
    }
    return out;
  }

  // The record packed and compressed, as the stores keep it.
  static Bytes stored(const DynamicDataStruct& record, int method = 0) {
    Bytes packed;
    record.pack(packed);
    Compressor compressor(packed.data(), packed.size(), method);
    // Copied because the output goes away with the compressor.
    return Bytes(compressor.output.data, compressor.output.data + compressor.output.size);
  }
  Bytes stored(const CharacterForm& form) { return stored(record(form)); }

  // Members are destroyed in reverse order, so the renderer and the folder outlive the world even
  // without TearDown's resets.
  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  TempDir folder;
  resource_test::World world;
  resource_test::Recorder* resources = nullptr;
  ShaderManager* shaders = nullptr;
  // Not owned: the entity goes with the world, and this pointer must not be used after that.
  MainMenuV2* menu = nullptr;
};

}  // namespace main_menu_test
