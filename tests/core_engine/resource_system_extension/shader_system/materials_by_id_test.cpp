// Materials by MATERIAL resource id with the resource manager's thread:
// MATERIAL resources written by the writer or captured as snapshot blocks,
// with their TEXTURE resources, served from the SDB files of a disk store.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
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
using texture_forms::StoredRow;

// Resource ids of the rows start_store writes, apart from kDummyTexture: no row has that id, and
// the one test that needs it starts the entity by hand.
constexpr int32_t kGrass = 12, kRock = 13, kFive = 5, kSeven = 7, kRecord = 40, kSnapshot = 41,
                  kMissingShader = 42, kImmediate = 43, kDummyTexture = 99;

// A live material on "material.mixed" as the writer stores it.
std::unique_ptr<Resource> written_material() {
  // Four parameters of different kinds. Gloss at 0.75 is the value tests read back through
  // gloss_of, and DiffuseMap refers to kGrass, so a load of this material also brings a texture
  // into use.
  auto live = MemoryMaterial::make(
      "material.mixed",
      {CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("Gloss", 0.75f)),
       CountedPtr<MaterialParameter>::adopt(
           new MemoryVectorParameter("MaterialColor", Vector4D(1, 0, 0, 1))),
       CountedPtr<MaterialParameter>::adopt(new MemoryIntParameter("Mode", 4)),
       CountedPtr<MaterialParameter>::adopt(new MemoryTextureParameter("DiffuseMap", kGrass))});
  live->name = "painted";
  return ResourceMaterial::pack_material(CountedPtr<IMaterial>(live.get()));
}

// Gives -1 while the material has no shader, as a placeholder does, or when the parameter is not
// of the kind as_kind0 accepts. No test expects a negative gloss, so -1 cannot pass for a real
// value.
float gloss_of(const IMaterial& material) {
  CountedPtr<IShader> shader = material.get_shader();
  if (!shader) return -1;
  auto* gloss =
      MaterialParameter::as_kind0(material.get_parameter(shader->find_material_parameter("Gloss")));
  return gloss ? gloss->get_value() : -1;
}

// Counts on_material_ready per material.
class ReadyCounter : public ShaderManager {
 public:
  // Keeps a reference to the fixture's vector, so the tests can inspect the notices without
  // reaching into the manager. A vector keeps repeats, which lets them count two notices for one
  // material.
  explicit ReadyCounter(std::vector<IMaterial*>& seen) : ready(seen) {}
  void on_material_ready(IMaterial* material) override { ready.push_back(material); }
  std::vector<IMaterial*>& ready;
};

// Runs a ReadyCounter manager over a store of eight rows. Loads finish on a later frame, so the
// helpers poll with run_until instead of checking once.
class MaterialsByIdThreads : public material_test::MaterialWorld {
 protected:
  // Must come first in each test. The factory is set before start() so that the manager brought up
  // is a ReadyCounter that reports into the ready member.
  void start_store() {
    shader_manager_factory = [this] { return std::make_unique<ReadyCounter>(ready); };
    std::vector<StoredRow> rows;
    rows.push_back({kGrass, "TEXTURE", "grass", "grass.png",
                    png_texture(texture_forms::png(4, 4, 3), 4, 4, false)});
    rows.push_back({kRock, "TEXTURE", "rock", "rock.png",
                    png_texture(texture_forms::png(4, 4, 9), 4, 4, false)});
    // kFive and kSeven hold the same shader and no parameters, so only their ids tell them apart.
    rows.push_back({kFive, "MATERIAL", "five", "five.mat",
                    record_material(material_info("material.flat", {}))});
    rows.push_back({kSeven, "MATERIAL", "seven", "seven.mat",
                    record_material(material_info("material.flat", {}))});
    rows.push_back({kRecord, "MATERIAL", "painted", "painted.mat", written_material()});
    // The snapshot refers to kRock while the written material refers to kGrass, so a test can tell
    // from the texture id which form a material was filled from.
    rows.push_back(
        {kSnapshot, "MATERIAL", "snap", "snap.mat", snapshot_material(snapshot_block({kRock}))});
    // Names a shader that cannot be found, so the resource itself loads but its description cannot
    // be applied.
    rows.push_back({kMissingShader, "MATERIAL", "gone", "gone.mat",
                    record_material(material_info("material.gone", {kGrass}))});
    rows.push_back({kImmediate, "MATERIAL", "now", "now.mat", written_material()});
    start(std::move(rows));
  }

  // Points into the live table, or is null when the id has no entry. Look it up again after a call
  // that may drop the entry, as the tests do, instead of keeping the pointer.
  const ShaderManager::MaterialEntry* entry(int32_t id) {
    auto found = shaders->get_material_table().find(id);
    return found == shaders->get_material_table().end() ? nullptr : &found->second;
  }
  // Waits for the entry's loaded flag and is false if it does not come in time. The flag says that
  // the arrival was handled, not that the material works: it is also set for kMissingShader, whose
  // material stays a placeholder.
  bool entry_loaded(int32_t id) {
    return run_until([&] { return entry(id) && entry(id)->loaded; });
  }
  // Waits until the resource entity has left the manager, which happens some frames after its last
  // parent lets go. It is also true at once for an entity that has not appeared yet, so a test of
  // an unparenting must first know that the entity existed.
  bool resource_gone(int32_t id) {
    return run_until([&] { return !world.manager->get_entity("resource", id); });
  }

  std::vector<IMaterial*> ready;
};

// ---- the table ----

TEST_F(MaterialsByIdThreads, RequestsShareOneMaterialAndTheLastReleaseGivesTexturesBack) {
  start_store();
  CountedPtr<IMaterial> first = shaders->get_material(kRecord);
  // Asked before the resource has arrived, so the shared pointer is the placeholder itself and the
  // entry counts two requests.
  CountedPtr<IMaterial> second = shaders->get_material(kRecord);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(entry(kRecord)->request_count, 2);
  ASSERT_TRUE(entry_loaded(kRecord));
  const uint32_t grass = textures->check_if_registered(kGrass);
  ASSERT_NE(grass, 0u);
  // Taken after the load as a baseline, because the load takes uses of its own. The test follows
  // the count from uses to uses + 1 and back to uses.
  const int32_t uses = textures->get_record(grass)->use_count;
  // The resolve a holder asks for takes a use of its own.
  IMaterial::register_material(first);
  EXPECT_EQ(textures->get_record(grass)->use_count, uses + 1);

  shaders->release_material(kRecord);
  // The first release only lowers the count from 2 to 1. The entry must outlive it, and the
  // assertion also guards the dereference below.
  ASSERT_NE(entry(kRecord), nullptr);
  EXPECT_EQ(entry(kRecord)->request_count, 1);
  shaders->release_material(kRecord);
  EXPECT_EQ(entry(kRecord), nullptr);
  // The handles first and second still keep the material alive, so this drop comes from the last
  // release and not from the material's destruction.
  EXPECT_EQ(textures->get_record(grass)->use_count, uses);
  // Unknown ids change nothing.
  shaders->release_material(kRecord);
  shaders->release_material(999);
  EXPECT_EQ(shaders->get_material_count(), 0);
}

TEST_F(MaterialsByIdThreads, IdsOutsideTheMaterialsGiveNoneOrTheDefaultMaterial) {
  start_store();
  // Discards what start-up logged, so the comparison below sees only lines caused by the requests.
  world.logger.take();
  EXPECT_FALSE(shaders->get_material(0));
  EXPECT_FALSE(shaders->get_material(-1));
  // An id of another resource type gets the shared default material and one error line, whereas 0
  // and -1 get nothing and log no error. None of the three leaves an entry in the table.
  CountedPtr<IMaterial> texture = shaders->get_material(kGrass);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture.get(), recording->get_default_material().get());
  EXPECT_EQ(logged("ShaderManager", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"Requested non-material ID 12\n"}));
  EXPECT_EQ(shaders->get_material_count(), 0);
}

TEST_F(MaterialsByIdThreads, ListRepliesCountUpAndClearedEntriesAskAgain) {
  start_store();
  // The first request for kFive. The list message below adds one more to each id it names, giving
  // 2 for kFive and 1 for kSeven.
  CountedPtr<IMaterial> five = shaders->get_material(kFive);
  auto* msg = new Message;
  std::vector<int32_t> ids = {kFive, kSeven};
  msg->set_int_array_var("id_list", &ids);
  world.post("resource_list_by_type", "shader_manager", 0, msg, "resource_manager", 0);
  // kSeven had no entry before the message, so its appearance shows that the list has been
  // handled.
  ASSERT_TRUE(run_until([&] { return entry(kSeven) != nullptr; }));
  EXPECT_EQ(entry(kFive)->request_count, 2);
  EXPECT_EQ(entry(kSeven)->request_count, 1);
  ASSERT_TRUE(entry_loaded(kFive) && entry_loaded(kSeven));

  // Connected only after both first loads are done, so it records nothing but arrivals that follow
  // the clearing.
  std::vector<int32_t> arrivals;
  shaders->material_loaded.connect(
      [&](const CountedPtr<IMaterial>&, int32_t id) { arrivals.push_back(id); });
  shaders->clear_materials();
  EXPECT_EQ(shaders->get_material_count(), 0);
  // The handle five still owns the old material, so its address cannot be reused and the
  // inequality below proves that a new one was made. The count starts again at 1 instead of going
  // on from 2.
  CountedPtr<IMaterial> again = shaders->get_material(kFive);
  EXPECT_NE(again.get(), five.get());
  EXPECT_EQ(entry(kFive)->request_count, 1);
  ASSERT_TRUE(entry_loaded(kFive));
  // Only the id asked for again is loaded; kSeven was cleared too and stays away.
  EXPECT_EQ(arrivals, (std::vector<int32_t>{kFive}));
}

// ---- filled in place ----

TEST_F(MaterialsByIdThreads, PlaceholderBecomesTheMaterialInPlace) {
  start_store();
  std::vector<std::pair<IMaterial*, int32_t>> arrivals;
  shaders->material_loaded.connect(
      [&](const CountedPtr<IMaterial>& m, int32_t id) { arrivals.emplace_back(m.get(), id); });
  CountedPtr<IMaterial> held = shaders->get_material(kRecord);
  ASSERT_TRUE(held);
  // No frame has run since the request, so this is still the empty placeholder.
  EXPECT_EQ(held->get_shader_name(), "");
  ASSERT_TRUE(entry_loaded(kRecord));
  // The arrival fills the object that holders already have, so a caller never needs to fetch the
  // material a second time.
  EXPECT_EQ(entry(kRecord)->material.get(), held.get());
  EXPECT_EQ(held->get_shader_name(), "material.mixed");
  EXPECT_EQ(held->get_name(), "painted");
  EXPECT_FLOAT_EQ(gloss_of(*held), 0.75f);
  EXPECT_EQ(held->get_resource_id(), kRecord);
  EXPECT_EQ(arrivals, (std::vector<std::pair<IMaterial*, int32_t>>{{held.get(), kRecord}}));
  EXPECT_EQ(std::count(ready.begin(), ready.end(), held.get()), 1);

  const auto& names = shaders->get_material_name_table();
  ASSERT_EQ(names.count("painted"), 1u);
  // Two steps: the name table gives the renderer's id for the name, and the renderer's map gives
  // the material for that id.
  EXPECT_EQ(recording->registered_materials.at(names.at("painted")).get(), held.get());
  EXPECT_TRUE(resource_gone(kRecord));
}

TEST_F(MaterialsByIdThreads, ReloadsKeepTheMaterialsRendererId) {
  start_store();
  CountedPtr<IMaterial> held = shaders->get_material(kRecord);
  ASSERT_TRUE(entry_loaded(kRecord));
  // Waits for the first entity to go, so that the request below brings in a fresh one.
  ASSERT_TRUE(resource_gone(kRecord));
  const size_t registered = recording->registered_materials.size();
  const int32_t id = shaders->get_material_name_table().at("painted");
  // The recorder's own request keeps the entity loaded through all three notices posted by hand.
  request(kRecord);
  ResourceMaterial* entity = loaded(kRecord);
  ASSERT_NE(entity, nullptr);
  // Each notice gets its frames before the next is posted, so the material is applied three
  // separate times. Registering it anew each time would grow the renderer's map by up to three
  // entries and move the name to another id.
  for (int reload = 0; reload < 3; ++reload) {
    auto* arrival = new Message;
    arrival->set_int_var("resource_id", kRecord);
    arrival->set_pointer_var("resource_ptr", entity);
    world.post("resource_loaded", "shader_manager", 0, arrival, "resource", kRecord);
    world.frames();
  }
  EXPECT_EQ(recording->registered_materials.size(), registered);
  const auto& names = shaders->get_material_name_table();
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(names.at("painted"), id);
  EXPECT_EQ(recording->registered_materials.at(id).get(), held.get());
}

TEST_F(MaterialsByIdThreads, ArrivalForAReleasedIdOnlyUnparents) {
  start_store();
  int arrivals = 0;
  shaders->material_loaded.connect([&](const CountedPtr<IMaterial>&, int32_t) { ++arrivals; });
  // Released before any frame has run, so the load is already under way and its arrival finds no
  // entry for the id.
  shaders->get_material(kRecord);
  shaders->release_material(kRecord);
  // The entity has to be seen first. Otherwise resource_gone would succeed at once, before
  // anything had been loaded.
  ASSERT_TRUE(run_until([&] { return world.manager->get_entity("resource", kRecord) != nullptr; }));
  EXPECT_TRUE(resource_gone(kRecord));
  EXPECT_EQ(arrivals, 0);
  EXPECT_EQ(shaders->get_material_count(), 0);
}

TEST_F(MaterialsByIdThreads, ArrivalsWithoutAMaterialAreLogged) {
  start_store();
  world.manager->register_entity_type("resource_TEXTURE", &ResourceTexture::create);
  auto* texture = resource_test::start_resource_entity<ResourceTexture>(world, "resource_TEXTURE",
                                                                        kDummyTexture, nullptr);
  ASSERT_NE(texture, nullptr);
  // Lets the notices of the entity's own start pass, so that only the two posted below are in the
  // log.
  world.frames();
  world.logger.take();
  // Carries neither an id nor a pointer, which is the case of the first expected line. The second
  // message has a valid pointer to the wrong type, and its line prints the id 99.
  world.post("resource_loaded", "shader_manager", 0, new Message, "resource", 0);
  auto* other = new Message;
  other->set_int_var("resource_id", kDummyTexture);
  other->set_pointer_var("resource_ptr", texture);
  world.post("resource_loaded", "shader_manager", 0, other, "resource", kDummyTexture);
  world.frames();
  EXPECT_EQ(logged("CManager", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"Got NULL Material resource!\n",
                                      "Got non-material resource (99)!\n"}));
  // Not unparented: the entity stays.
  EXPECT_NE(world.manager->get_entity("resource", kDummyTexture), nullptr);
}

TEST_F(MaterialsByIdThreads, NoticesFromTheNetworkAreRefused) {
  start_store();
  // Loads the entity for the recorder alone, so the shader manager has no entry for kRecord when
  // the notice comes.
  request(kRecord);
  ResourceMaterial* entity = loaded(kRecord);
  ASSERT_NE(entity, nullptr);
  shaders->get_material(kFive);
  ASSERT_TRUE(entry_loaded(kFive));
  world.logger.take();
  auto* arrival = new Message;
  arrival->set_int_var("resource_id", kRecord);
  arrival->set_pointer_var("resource_ptr", entity);
  // The same notice without this flag is what the reload test posts with effect; the flag alone
  // makes the manager refuse it.
  arrival->set_from_network(true);
  world.post("resource_loaded", "shader_manager", 0, arrival, "resource", kRecord);
  auto* listed = new Message;
  std::vector<int32_t> ids = {kFive};
  listed->set_int_array_var("id_list", &ids);
  listed->set_from_network(true);
  world.post("resource_list_by_type", "shader_manager", 0, listed, "resource_manager", 0);
  world.frames();
  EXPECT_EQ(entry(kRecord), nullptr);
  // A list that was accepted would have raised this count to 2.
  EXPECT_EQ(entry(kFive)->request_count, 1);
  size_t refused = 0;
  // Looks for a part of the line only, since the rest of its wording is not fixed here. One
  // warning is due for each of the two messages.
  for (const std::string& line : world.log_lines(Logger::WARNING)) {
    refused += line.find("from the network") != std::string::npos;
  }
  EXPECT_EQ(refused, 2u);
  // The recorder's request still holds the resource.
  EXPECT_NE(world.manager->get_entity("resource", kRecord), nullptr);
}

// ---- both forms, at once or by message ----

TEST_F(MaterialsByIdThreads, SnapshotAndRecordFormsGiveTheirValuesBack) {
  start_store();
  CountedPtr<IMaterial> record = shaders->get_material(kRecord);
  CountedPtr<IMaterial> snapshot = shaders->get_material(kSnapshot);
  ASSERT_TRUE(entry_loaded(kRecord) && entry_loaded(kSnapshot));
  auto* from_record = dynamic_cast<MemoryMaterial*>(record.get());
  auto* from_snapshot = dynamic_cast<MemoryMaterial*>(snapshot.get());
  ASSERT_TRUE(from_record && from_snapshot);
  // The two forms take different routes. A record is applied through a parameter description,
  // which the entry keeps while it drops the resource; a snapshot is applied without one, and its
  // entry keeps the resource and an empty description.
  EXPECT_EQ(from_record->infos_given, 1);
  EXPECT_FLOAT_EQ(gloss_of(*record), 0.75f);
  EXPECT_TRUE(entry(kRecord)->description == from_record->info);
  EXPECT_FALSE(entry(kRecord)->material_resource);

  EXPECT_EQ(from_snapshot->infos_given, 0);
  EXPECT_EQ(snapshot->get_name(), "snap");
  EXPECT_EQ(snapshot->get_shader_name(), "material.mixed");
  EXPECT_FLOAT_EQ(gloss_of(*snapshot), 2.0f);
  // Index 3 is DiffuseMap, the fourth parameter after Gloss, MaterialColor and Mode.
  auto* diffuse = MaterialParameter::as_resource(snapshot->get_parameter(3));
  ASSERT_NE(diffuse, nullptr);
  EXPECT_EQ(diffuse->get_resource_id(), kRock);
  EXPECT_TRUE(entry(kSnapshot)->material_resource);
  EXPECT_TRUE(entry(kSnapshot)->description.empty());
}

TEST_F(MaterialsByIdThreads, LoadedEntityAppliesAtOnceOnTheMainThreadOnly) {
  start_store();
  // Both entities are loaded before the shader manager is asked for either, so the requests below
  // find them ready.
  request(kRecord);
  request(kSnapshot);
  ASSERT_NE(loaded(kRecord), nullptr);
  ASSERT_NE(loaded(kSnapshot), nullptr);
  auto* entity = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", kRecord));
  ASSERT_NE(entity, nullptr);

  // No frame runs between the call and the checks, so the values must have been applied inside
  // get_material.
  CountedPtr<IMaterial> now = shaders->get_material(kRecord);
  ASSERT_TRUE(now);
  EXPECT_TRUE(entry(kRecord)->loaded);
  EXPECT_EQ(now->get_shader_name(), "material.mixed");
  EXPECT_EQ(now->get_resource_id(), kRecord);
  // No request: the recorder stays its only parent.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(entity->get_parent_count(), 1u);

  CountedPtr<IMaterial> later;
  // Asked from another thread, the manager hands out a placeholder although the entity is loaded,
  // and applies it during a later frame of the main thread. The join comes before later is read,
  // so the two threads never touch it at once.
  std::thread asker([&] { later = shaders->get_material(kSnapshot); });
  asker.join();
  ASSERT_TRUE(later);
  ASSERT_NE(entry(kSnapshot), nullptr);
  EXPECT_FALSE(entry(kSnapshot)->loaded);
  EXPECT_EQ(later->get_shader_name(), "");
  ASSERT_TRUE(entry_loaded(kSnapshot));
  EXPECT_EQ(later->get_shader_name(), "material.mixed");
}

// ---- failures ----

TEST_F(MaterialsByIdThreads, MissingShaderKeepsThePlaceholderAndUnparents) {
  start_store();
  CountedPtr<IMaterial> held = shaders->get_material(kMissingShader);
  // The flag is set although the shader was not found. The entry keeps the description, and the
  // holder keeps its placeholder.
  ASSERT_TRUE(entry_loaded(kMissingShader));
  EXPECT_EQ(entry(kMissingShader)->material.get(), held.get());
  EXPECT_EQ(held->get_shader_name(), "");
  EXPECT_EQ(entry(kMissingShader)->description.get_str_var("shader"), "material.gone");
  bool free = false;
  // Checks that the failed arrival left the manager's mutex unlocked. This needs a second thread,
  // because a thread that still held a recursive mutex could lock it again and see nothing wrong.
  std::thread other([&] {
    free = shaders->get_mutex().try_lock();
    if (free) shaders->get_mutex().unlock();
  });
  other.join();
  EXPECT_TRUE(free);
  EXPECT_TRUE(resource_gone(kMissingShader));
}

TEST_F(MaterialsByIdThreads, ImmediateLoadsApplyAtOnceOrKeepThePlaceholder) {
  start_store();
  // The entry is loaded when the call returns, without any frame in between.
  CountedPtr<IMaterial> now = shaders->get_material_immediate(kImmediate);
  ASSERT_TRUE(now);
  EXPECT_TRUE(entry(kImmediate)->loaded);
  EXPECT_EQ(now->get_shader_name(), "material.mixed");
  EXPECT_FLOAT_EQ(gloss_of(*now), 0.75f);
  // Given back: nothing else holds the resource.
  EXPECT_TRUE(resource_gone(kImmediate));
  // The second call finds the entry and returns the same material, but it still counts as a
  // request, which makes 2.
  EXPECT_EQ(shaders->get_material_immediate(kImmediate).get(), now.get());
  EXPECT_EQ(entry(kImmediate)->request_count, 2);

  world.logger.take();
  // Unlike get_material, which answers a texture id with the default material and no entry, the
  // immediate form makes an entry with a placeholder that stays unloaded.
  CountedPtr<IMaterial> wrong = shaders->get_material_immediate(kGrass);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->get_shader_name(), "");
  EXPECT_EQ(entry(kGrass)->request_count, 1);
  EXPECT_FALSE(entry(kGrass)->loaded);
  EXPECT_EQ(logged("ShaderManager", Logger::WARNING),
            (std::vector<std::string>{"Can't load resource 12"}));
  EXPECT_FALSE(shaders->get_material_immediate(0));
  EXPECT_EQ(entry(0), nullptr);
}

// ---- reload ----

TEST_F(MaterialsByIdThreads, ReloadAppliesTheKeptDescriptionAgain) {
  start_store();
  CountedPtr<IMaterial> held = shaders->get_material(kRecord);
  ASSERT_TRUE(entry_loaded(kRecord));
  CountedPtr<IShader> shader = held->get_shader();
  // Moves the value away from the stored 0.75, so that its return after the reload shows the
  // description was applied again.
  MaterialParameter::as_kind0(held->get_parameter(shader->find_material_parameter("Gloss")))
      ->set_value(0.1f);
  // Drops the notice from the first load, leaving only those of the reload to be counted.
  ready.clear();
  shaders->reload_shaders();
  EXPECT_FLOAT_EQ(gloss_of(*held), 0.75f);
  // Once as the id's material, once under its name in the name table.
  EXPECT_EQ(std::count(ready.begin(), ready.end(), held.get()), 2);
}

}  // namespace
