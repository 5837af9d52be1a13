// Texture materials, material textures and MATERIAL resources with the
// resource manager's thread: TEXTURE and MATERIAL resources served from the
// SDB files of a disk store, the texture and shader managers on the
// recording back end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "tests/core_engine/resource_system_extension/shader_system/material_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"

namespace {

using material_test::material_info;
using material_test::png_texture;
using material_test::record_material;
using material_test::snapshot_block;
using material_test::snapshot_material;
using material_test::texture_parameter;
using texture_forms::StoredRow;

// Grass is stored with the scissor flag and rock without it, which decides the shader a texture
// material gets. The mesh id is a known resource of the wrong type.
constexpr int32_t kGrass = 12, kRock = 13, kMesh = 20;
// The MATERIAL rows of start_store, one id for each shape of content. The log lines the tests
// expect spell some of these ids out, such as 33 for kNamesMesh.
constexpr int32_t kTwoTextures = 30, kBare = 31, kZeroTexture = 32, kNamesMesh = 33, kNoInfo = 34,
                  kZeroBlock = 35, kSnapshot = 36, kPacked = 37, kSelf = 38;

// The tests keep this handle to look at the parameter after the material has taken its own share
// of it. For that share they wrap get() in a second CountedPtr. adopt is only for a freshly made
// object, whose first reference it takes over.
CountedPtr<MemoryTextureParameter> texture_handle(const char* name, int32_t resource_id) {
  return CountedPtr<MemoryTextureParameter>::adopt(new MemoryTextureParameter(name, resource_id));
}

CountedPtr<MemoryMaterial> material_of(std::vector<CountedPtr<MaterialParameter>> parameters) {
  return MemoryMaterial::make("material.mixed", std::move(parameters));
}

// The cast is unchecked, so parameter i must be a MemoryTextureParameter.
MemoryTextureParameter* memory_parameter(const CountedPtr<MemoryMaterial>& m, int32_t i) {
  return static_cast<MemoryTextureParameter*>(m->get_parameter(i));
}

// A live material of every parameter kind, as the writer reads them.
CountedPtr<MemoryMaterial> every_kind() {
  // The order matters: PackedMaterialReadsBackToTheSameRecord checks the written properties by
  // index. The block and the byte sit between the others so that leaving them out shifts the later
  // ones.
  std::vector<CountedPtr<MaterialParameter>> p;
  p.push_back(CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("Gloss", 0.25f)));
  p.push_back(CountedPtr<MaterialParameter>::adopt(
      new MemoryVectorParameter("MaterialColor", Vector4D(1, 0.5f, 0.25f, 1))));
  p.push_back(CountedPtr<MaterialParameter>::adopt(new MemoryBlockParameter("Bend")));
  p.push_back(CountedPtr<MaterialParameter>::adopt(new MemoryIntParameter("Mode", 3)));
  p.push_back(CountedPtr<MaterialParameter>::adopt(new MemoryByteParameter("Flags", 7)));
  p.push_back(CountedPtr<MaterialParameter>(texture_handle("DiffuseMap", kGrass).get()));
  auto m = MemoryMaterial::make("material.mixed", p);
  m->name = "painted";
  // pack_material gives this id to the resource it writes, and start_store files that resource
  // under the same id.
  m->set_resource_id(kPacked);
  return m;
}

// Adds a fixed set of rows to MaterialWorld. A test calls start_store first, since the texture,
// shader and resource managers do not exist before it.
class MaterialResourceThreads : public material_test::MaterialWorld {
 protected:
  // Fills the store with two textures, a mesh and a MATERIAL row for each case the tests request.
  // The textures give start() the first TEXTURE id it waits for.
  void start_store() {
    grass_png = texture_forms::png(4, 4, 3);
    std::vector<StoredRow> rows;
    rows.push_back({kGrass, "TEXTURE", "grass", "grass.png", png_texture(grass_png, 4, 4, true)});
    rows.push_back({kRock, "TEXTURE", "rock", "rock.png",
                    png_texture(texture_forms::png(4, 4, 9), 4, 4, false)});
    // The row has a type and a name but no content. The tests only need its id to be known as
    // something other than a TEXTURE.
    rows.push_back({kMesh, "MESH", "hut", "hut.msh", nullptr});
    rows.push_back({kTwoTextures, "MATERIAL", "two", "two.mat",
                    record_material(material_info("material.mixed", {kGrass, kRock}))});
    rows.push_back({kBare, "MATERIAL", "bare", "bare.mat",
                    record_material(material_info("material.flat", {}))});
    rows.push_back({kZeroTexture, "MATERIAL", "zero", "zero.mat",
                    record_material(material_info("material.mixed", {0}))});
    rows.push_back({kNamesMesh, "MATERIAL", "mesh", "mesh.mat",
                    record_material(material_info("material.mixed", {kMesh}))});
    // A resource with a record, but without the material_info entry that ResourceMaterial looks
    // for.
    auto no_info = std::make_unique<Resource>();
    no_info->set_int_var("something_else", 1);
    rows.push_back({kNoInfo, "MATERIAL", "no info", "none.mat", std::move(no_info)});
    // The texture property names the material's own id, 38.
    rows.push_back({kSelf, "MATERIAL", "self", "self.mat",
                    record_material(material_info("material.mixed", {kSelf}))});
    rows.push_back({kZeroBlock, "MATERIAL", "zeros", "zeros.mat",
                    snapshot_material(std::vector<uint8_t>(24, 0))});
    // Holds a DiffuseMap of 12 and a DetailMap of 0, so only the grass can become a dependency.
    rows.push_back({kSnapshot, "MATERIAL", "snap", "snap.mat",
                    snapshot_material(snapshot_block({kGrass, 0}))});
    // Written from the live material by the code under test, so loading this row reads back what
    // pack_material wrote.
    rows.push_back({kPacked, "MATERIAL", "packed", "packed.mat",
                    ResourceMaterial::pack_material(CountedPtr<IMaterial>(packed.get()))});
    start(std::move(rows));
  }

  // Sorted, so that the expected lists do not depend on the order in which the entity keeps its
  // dependencies.
  std::vector<int32_t> dependency_ids(const ResourceMaterial& entity) {
    std::vector<int32_t> ids;
    for (const auto& [id, dependency] : entity.get_dependencies()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  texture_forms::Bytes grass_png;
  // Built with the fixture object, before SetUp makes the renderer, so every_kind must work
  // without one.
  CountedPtr<MemoryMaterial> packed = every_kind();
};

// ---- texture materials ----

TEST_F(MaterialResourceThreads, LoadedTextureWithScissorGivesTheTwoSidedCutout) {
  // The texture is in before the material is made, so the scissor flag is known and the shader can
  // be chosen at once.
  start_store();
  const uint32_t grass = loaded_texture(kGrass);
  // Set to true so that the check for false below shows that create_texture_material changed it.
  textures->set_texture_persistent(grass, true);
  CountedPtr<IMaterial> m = shaders->create_texture_material(grass);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->get_shader_name(), "material.basic_at_ts");
  TextureMaterialParameter* base = texture_parameter(*m, "texture_base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->get_resource_id(), kGrass);
  EXPECT_EQ(base->get_texture_id(), static_cast<int32_t>(grass));
  EXPECT_FALSE(textures->get_record(grass)->persistent);
  // Not named in the table.
  EXPECT_TRUE(shaders->get_material_name_table().empty());

  // Rock has no scissor flag and gets the plain shader by the same call.
  const uint32_t rock = loaded_texture(kRock);
  CountedPtr<IMaterial> plain = shaders->create_texture_material(rock);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_shader_name(), "material.basic");
}

TEST_F(MaterialResourceThreads, LoadingTextureSwitchesShaderWhenItArrives) {
  start_store();
  // get_texture returns the renderer id at once, while the content is still on its way.
  const uint32_t grass = textures->get_texture(kGrass, 0);
  const uint32_t rock = textures->get_texture(kRock, 0);
  CountedPtr<IMaterial> cutout = shaders->create_texture_material(grass);
  CountedPtr<IMaterial> plain = shaders->create_texture_material(rock);
  ASSERT_TRUE(cutout && plain);
  // The flag is not known yet, so both materials start on the plain shader. Only the grass one may
  // change once its content arrives.
  EXPECT_EQ(cutout->get_shader_name(), "material.basic");
  ASSERT_TRUE(run_until([&] { return !textures->busy(); }));
  EXPECT_EQ(cutout->get_shader_name(), "material.basic_at_ts");
  EXPECT_EQ(plain->get_shader_name(), "material.basic");
  // Looked up only now, through the shader the material has after the switch.
  TextureMaterialParameter* base = texture_parameter(*cutout, "texture_base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->get_texture_id(), static_cast<int32_t>(grass));
  // A material made while its texture was loading keeps resource id 0 and names the texture by
  // renderer id alone. One made from a loaded texture has the resource id as well.
  EXPECT_EQ(base->get_resource_id(), 0);
}

TEST_F(MaterialResourceThreads, MaterialWithOneTextureIsRefreshedOnceAndWaitsForNothing) {
  start_store();
  const uint32_t grass = textures->get_texture(kGrass, 0);
  // Made while the grass is still loading. The last argument is the persistence wanted for the
  // texture, checked below in both directions.
  CountedPtr<IMaterial> m = shaders->create_material_ex("material.basic", grass, true);
  ASSERT_TRUE(m);
  auto* memory = dynamic_cast<MemoryMaterial*>(m.get());
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->refreshes, 1);
  EXPECT_TRUE(textures->get_record(grass)->persistent);
  ASSERT_TRUE(run_until([&] { return textures->is_really_loaded(grass); }));
  // One more frame after the load, so that a late shader switch would have had its chance to
  // happen before the checks.
  frame();
  // No slot: the shader stays although the texture has the scissor flag.
  EXPECT_EQ(m->get_shader_name(), "material.basic");
  EXPECT_EQ(memory->shader_changes, 0);
  EXPECT_TRUE(shaders->get_material_name_table().empty());
  // Of a loaded texture: its resource id, and the persistence as asked.
  CountedPtr<IMaterial> other = shaders->create_material_ex("material.basic", grass, false);
  ASSERT_TRUE(other);
  EXPECT_EQ(texture_parameter(*other, "texture_base")->get_resource_id(), kGrass);
  EXPECT_EQ(texture_parameter(*other, "texture_base")->get_texture_id(),
            static_cast<int32_t>(grass));
  EXPECT_FALSE(textures->get_record(grass)->persistent);
}

TEST_F(MaterialResourceThreads, TextureMaterialOfAResourceIsForTexturesOnly) {
  start_store();
  // Empties the log, so that the exact comparison below sees only lines written from here on.
  world.logger.take();
  // A resource of another type gives a null material and one minor error.
  EXPECT_FALSE(shaders->get_texture_resource(kMesh));
  EXPECT_EQ(logged("CManager", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Resource 20 is not a texture"}));
  CountedPtr<IMaterial> m = shaders->get_texture_resource(kGrass);
  ASSERT_TRUE(m);
  TextureMaterialParameter* base = texture_parameter(*m, "texture_base");
  ASSERT_NE(base, nullptr);
  // check_if_registered finds the renderer id already given to a resource without asking for the
  // texture again, so it shows which texture the call requested.
  EXPECT_EQ(base->get_texture_id(), static_cast<int32_t>(textures->check_if_registered(kGrass)));
}

// ---- binding material textures ----

TEST_F(MaterialResourceThreads, MaterialIsLoadedOnceEveryTextureIsIn) {
  start_store();
  // Loaded beforehand, so resolving has nothing to wait for and must signal within the call
  // itself.
  const uint32_t grass = loaded_texture(kGrass);
  auto ready =
      material_of({CountedPtr<MaterialParameter>(texture_handle("DiffuseMap", kGrass).get())});
  int fired = 0;
  // Connected before resolving, because the signal for a material with all its textures in fires
  // during resolve_material_textures.
  ready->get_loaded_signal().connect([&](LoadableObject*) { ++fired; });
  shaders->resolve_material_textures(ready.get());
  EXPECT_TRUE(ready->is_loaded());
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(memory_parameter(ready, 0)->bound_texture, renderer->get_texture_handle(grass).get());

  // Rock has not been requested in this test yet, so this material has to wait for its texture.
  auto waiting =
      material_of({CountedPtr<MaterialParameter>(texture_handle("DiffuseMap", kRock).get())});
  int waited = 0;
  waiting->get_loaded_signal().connect([&](LoadableObject*) { ++waited; });
  shaders->resolve_material_textures(waiting.get());
  EXPECT_FALSE(waiting->is_loaded());
  // The default texture stands in until the real one has arrived, so the material can be drawn in
  // the meantime.
  EXPECT_EQ(memory_parameter(waiting, 0)->bound_texture,
            renderer->get_texture_handle(renderer->get_default_texture_id()).get());
  const uint32_t rock = textures->check_if_registered(kRock);
  EXPECT_FALSE(textures->get_record(rock)->persistent);
  ASSERT_TRUE(run_until([&] { return waiting->is_loaded(); }));
  // Exactly one signal, although several frames may have passed during the wait.
  EXPECT_EQ(waited, 1);
  EXPECT_EQ(memory_parameter(waiting, 0)->bound_texture, renderer->get_texture_handle(rock).get());
}

TEST_F(MaterialResourceThreads, MeshIdsBindTheErrorTextureAndTargetsTheirBuffer) {
  start_store();
  // Two targets, so that id 1 can be told apart from the first one. It must lead to zbuffer.
  recording->targets["shadow"] = recording->new_render_target();
  recording->targets["zbuffer"] = recording->new_render_target();
  auto target = texture_handle("ShadowMap", 0);
  target->set_render_target_by_id(1);
  auto mesh = texture_handle("DiffuseMap", kMesh);
  auto m = material_of(
      {CountedPtr<MaterialParameter>(mesh.get()), CountedPtr<MaterialParameter>(target.get())});
  // The warning for the mesh names the material that asked, here 77.
  m->set_resource_id(77);
  world.logger.take();
  shaders->resolve_material_textures(m.get());
  EXPECT_EQ(logged("CManager", Logger::WARNING),
            (std::vector<std::string>{"Resource 20 is not a texture (requested by material 77)"}));
  // A resource of the wrong type binds the handle of texture 0, not the default texture used while
  // loading.
  EXPECT_EQ(mesh->bound_texture, renderer->get_texture_handle(0).get());
  EXPECT_EQ(target->bound_target, recording->targets["zbuffer"].get());
  // Nothing waits.
  EXPECT_TRUE(m->is_loaded());
}

TEST_F(MaterialResourceThreads, MissingParameterIsLoggedAndSkipped) {
  start_store();
  // An empty pointer at index 0 makes get_parameter(0) null. The texture after it must still be
  // collected.
  auto m = material_of({CountedPtr<MaterialParameter>(),
                        CountedPtr<MaterialParameter>(texture_handle("DiffuseMap", 12).get())});
  m->name = "holey";
  world.logger.take();
  EXPECT_EQ(shaders->collect_texture_ids(m.get()), (std::vector<int32_t>{12}));
  // An empty module name is what logged() compares with here, so the line is expected without a
  // module.
  EXPECT_EQ(logged("", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"Param 0not found on shader material.mixed(holey)"}));
}

TEST_F(MaterialResourceThreads, TextureIdsPersistenceAndReleases) {
  start_store();
  auto repeated =
      material_of({CountedPtr<MaterialParameter>(texture_handle("DiffuseMap", 12).get()),
                   CountedPtr<MaterialParameter>(texture_handle("DetailMap", 0).get()),
                   CountedPtr<MaterialParameter>(texture_handle("Third", 12).get())});
  // A repeated id stays in the list twice and zero is left out: 12, 0, 12 gives 12, 12. Releases
  // rely on this, as each parameter gives back its own use.
  EXPECT_EQ(shaders->collect_texture_ids(repeated.get()), (std::vector<int32_t>{12, 12}));

  const uint32_t grass = loaded_texture(kGrass);
  // Resource id 0 with a renderer id set: the texture can be found only through texture_id.
  auto by_id = texture_handle("DiffuseMap", 0);
  by_id->texture_id = static_cast<int32_t>(grass);
  auto m = material_of({CountedPtr<MaterialParameter>(by_id.get())});
  const int32_t uses = textures->get_record(grass)->use_count;
  shaders->set_textures_persistent(m.get(), true);
  EXPECT_TRUE(textures->get_record(grass)->persistent);
  // Changing the persistence must not leave a use behind, or the texture could not be freed later.
  EXPECT_EQ(textures->get_record(grass)->use_count, uses);
  world.logger.take();
  shaders->set_textures_persistent(nullptr, true);
  EXPECT_EQ(logged("ShaderManager", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"set_textures_persistent: material is NULL"}));

  // Two uses of the grass, one given back per parameter naming it.
  textures->get_texture(kGrass, 0);
  auto one =
      material_of({CountedPtr<MaterialParameter>(texture_handle("DiffuseMap", kGrass).get())});
  shaders->release_material_textures(one.get());
  EXPECT_EQ(textures->get_record(grass)->use_count, uses);
}

TEST_F(MaterialResourceThreads, SettingOneTextureBindsItAndKeepsTheIds) {
  start_store();
  // Starts with resource id 5, which differs from the 13 set below, so an overwritten id would
  // show.
  auto diffuse = texture_handle("DiffuseMap", 5);
  auto m = material_of({CountedPtr<MaterialParameter>(diffuse.get())});
  // Binds by parameter name and requests the texture, but leaves resource_id at 5 and texture_id
  // at -1.
  shaders->set_material_texture(m.get(), "DiffuseMap", kRock);
  EXPECT_EQ(diffuse->resource_id, 5);
  EXPECT_EQ(diffuse->texture_id, -1);
  EXPECT_EQ(diffuse->bound_texture,
            renderer->get_texture_handle(renderer->get_default_texture_id()).get());
  const uint32_t rock = textures->check_if_registered(kRock);
  ASSERT_NE(rock, 0u);
  // The single use is the one taken by set_material_texture, as nothing else here has asked for
  // rock.
  EXPECT_EQ(textures->get_record(rock)->use_count, 1);
  ASSERT_TRUE(run_until([&] { return textures->is_really_loaded(rock); }));
  // The bound handle is checked one frame after the load, so the manager has had a frame in which
  // to swap the default texture for the real one.
  frame();
  EXPECT_EQ(diffuse->bound_texture, renderer->get_texture_handle(rock).get());
  EXPECT_EQ(diffuse->resource_id, 5);

  // A name without a parameter gives the use back.
  shaders->set_material_texture(m.get(), "Missing", kRock);
  EXPECT_EQ(textures->get_record(rock)->use_count, 1);
}

// ---- MATERIAL resources ----

TEST_F(MaterialResourceThreads, RecordTexturesAreRequestedAndAwaited) {
  start_store();
  // Has to come before parent is used, because request() creates the recorder.
  request(kTwoTextures);
  std::vector<int32_t> states;
  // Runs when the parent gets its message and notes the state of the dependencies at that moment.
  // Looking only after loaded() would not show whether the material had waited for its textures.
  parent->answer = [&](resource_test::Recorder&, const Message& m) {
    auto* entity = dynamic_cast<ResourceMaterial*>(
        world.manager->get_entity("resource", m.get_int_var("resource_id")));
    // Skips a message whose resource_id does not lead to a material entity.
    if (!entity) return;
    for (const auto& [id, dependency] : entity->get_dependencies())
      states.push_back(dependency.state);
  };
  ResourceMaterial* entity = loaded(kTwoTextures);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(dependency_ids(*entity), (std::vector<int32_t>{kGrass, kRock}));
  // Two entries, both loaded: the parent was told once about this material, and only after grass
  // and rock were in.
  EXPECT_EQ(states, (std::vector<int32_t>{ResourceEntity::DEPENDENCY_LOADED,
                                          ResourceEntity::DEPENDENCY_LOADED}));
  EXPECT_NE(textures->check_if_registered(kGrass), 0u);
  EXPECT_NE(textures->check_if_registered(kRock), 0u);
  EXPECT_EQ(entity->get_material_info().get_str_var("shader"), "material.mixed");
  // The record form fills the material info and leaves the snapshot null. The snapshot form does
  // the opposite.
  EXPECT_FALSE(entity->get_snapshot());
}

TEST_F(MaterialResourceThreads, RecordsWithoutTexturesCompleteAtOnce) {
  start_store();
  request(kBare);
  ResourceMaterial* bare = loaded(kBare);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->get_dependencies().empty());

  // A property with id 0 means no texture: it adds no dependency and requests nothing, as the
  // texture count of 0 confirms.
  request(kZeroTexture);
  ResourceMaterial* zero = loaded(kZeroTexture);
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->get_dependencies().empty());
  EXPECT_EQ(textures->get_texture_count(), 0);
}

TEST_F(MaterialResourceThreads, PropertyNamingAMeshWarnsAndIsNotAwaited) {
  start_store();
  world.logger.take();
  request(kNamesMesh);
  // loaded() returning the entity already shows that the material completed in spite of the wrong
  // id.
  ResourceMaterial* entity = loaded(kNamesMesh);
  ASSERT_NE(entity, nullptr);
  // A mesh would never load as a texture: the material does not wait for it.
  EXPECT_TRUE(entity->get_dependencies().empty());
  const std::vector<std::string> lines = world.log_lines(Logger::WARNING);
  EXPECT_TRUE(resource_test::World::contains(
      lines, "Resource 33 names resource 20 (MESH, not TEXTURE) as a dependency, skipped"));
  EXPECT_TRUE(
      resource_test::World::contains(lines, "Material 33 requesting an invalid texture: 20"));
  // The mesh id was never handed to the texture manager as a texture.
  EXPECT_EQ(textures->check_if_registered(kMesh), 0u);
}

TEST_F(MaterialResourceThreads, MaterialNamingItselfLoadsWithoutWaitingAndGoes) {
  start_store();
  // If the material took itself as a dependency, it would wait for its own loading and never
  // complete.
  request(kSelf);
  ResourceMaterial* entity = loaded(kSelf);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->get_dependencies().empty());
  EXPECT_EQ(parent->count("resource_loaded"), 1u);
  // Takes away the one parent that asked for the material. The entity can go only if it does not
  // hold itself as well.
  world.post("resource_unparent", "resource", kSelf, new Message, "material_parent", 0);
  EXPECT_TRUE(run_until([&] { return !world.manager->get_entity("resource", kSelf); }));
}

TEST_F(MaterialResourceThreads, RecordWithoutMaterialInfoRequestsNothing) {
  start_store();
  world.logger.take();
  request(kNoInfo);
  ResourceMaterial* entity = loaded(kNoInfo);
  // Missing material info is logged, yet the entity still loads and its parent still gets an
  // answer.
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->get_dependencies().empty());
  EXPECT_EQ(logged("ResourceMaterial", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"No material info in material resource!\n"}));
}

TEST_F(MaterialResourceThreads, SnapshotBlocksRequestTheirTextures) {
  start_store();
  request(kZeroBlock);
  ResourceMaterial* zeros = loaded(kZeroBlock);
  ASSERT_NE(zeros, nullptr);
  EXPECT_TRUE(zeros->get_dependencies().empty());
  // Kept, unusable.
  ASSERT_TRUE(zeros->get_snapshot());
  // The zero block is stored as the snapshot but yields no entries, so there are no texture ids to
  // request.
  EXPECT_EQ(zeros->get_snapshot()->get_entry_count(), 0u);

  request(kSnapshot);
  ResourceMaterial* snap = loaded(kSnapshot);
  ASSERT_NE(snap, nullptr);
  // The block names 12 and 0. Zero is skipped, as in the record form.
  EXPECT_EQ(dependency_ids(*snap), (std::vector<int32_t>{kGrass}));
  EXPECT_NE(textures->check_if_registered(kGrass), 0u);
  ASSERT_TRUE(snap->get_snapshot());
  EXPECT_STREQ(snap->get_snapshot()->get_shader_name(), "material.mixed");
  EXPECT_TRUE(snap->get_material_info().empty());
}

TEST_F(MaterialResourceThreads, PackedMaterialReadsBackToTheSameRecord) {
  start_store();
  // Building the material refreshed it once, before any packing. start_store has already packed it
  // and must not have added a refresh.
  EXPECT_EQ(packed->refreshes, 1);
  std::unique_ptr<Resource> written =
      ResourceMaterial::pack_material(CountedPtr<IMaterial>(packed.get()));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->get_name(), "MATERIAL");
  EXPECT_EQ(written->get_id(), kPacked);
  EXPECT_EQ(written->get_description(), "painted");
  EXPECT_EQ(written->get_storage_type(), Resource::STORAGE_RECORD);
  // A reference into written, which therefore has to live until the comparison with the loaded
  // entity at the end.
  const DynamicDataStruct& info = written->get_dynamic_data_struct_var("material_info");
  EXPECT_EQ(info.get_str_var("name"), "painted");
  EXPECT_EQ(info.get_str_var("shader"), "material.mixed");
  const auto& properties = info.get_dynamic_data_struct_array_var("properties");
  // The matrix and the byte are not written.
  ASSERT_EQ(properties.size(), 4u);
  std::vector<int32_t> types;
  for (const auto& p : properties) {
    types.push_back(p.get_int_var("type"));
    EXPECT_EQ(p.get_str_var("desc"), p.get_str_var("name"));
  }
  // In the order of every_kind: Gloss is 0, MaterialColor 3, Mode 7 and DiffuseMap 6. Bend and
  // Flags are missing from the list.
  EXPECT_EQ(types, (std::vector<int32_t>{0, 3, 7, 6}));
  EXPECT_FLOAT_EQ(properties[0].get_float_var("value"), 0.25f);
  // The third component of the vector (1, 0.5, 0.25, 1).
  EXPECT_FLOAT_EQ(properties[1].get_float_var("value_z"), 0.25f);
  EXPECT_EQ(properties[2].get_int_var("value"), 3);
  EXPECT_EQ(properties[3].get_int_var("value"), kGrass);

  // The stored row was packed from the same material in start_store, so the record read from disk
  // must equal the one written above.
  request(kPacked);
  ResourceMaterial* entity = loaded(kPacked);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->get_material_info() == info);
  EXPECT_EQ(dependency_ids(*entity), (std::vector<int32_t>{kGrass}));
}

}  // namespace
