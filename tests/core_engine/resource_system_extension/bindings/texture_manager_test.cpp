/*
 * Drives the texture manager by hand through the fixture and checks a texture's life: request,
 * batch, arrival or failure, idle unload, reload and release. A typical test asks for a texture,
 * runs two frames so the request is sent, delivers an entity and then reads the record, the handle
 * and the calls the renderer recorded. Asking for a texture adds a use and releasing it takes one
 * away, and the record goes when no use and no outside handle is left. Where a test counts log
 * lines or calls of one step, it empties them just before that step.
 */
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/resource_system_extension/bindings/texture_manager_fixture.h"

namespace {

using TextureManagerTest = TextureManagerFixture;

int count_of(const std::vector<std::string>& names, const std::string& name) {
  int n = 0;
  for (const std::string& s : names) n += s == name ? 1 : 0;
  return n;
}

TEST_F(TextureManagerTest, RequestsShareOneIdAndGoOutTogetherAtTheNextTick) {
  post_list();
  frames(3);  // the constructor's timer finds nothing to do and stops
  // Drops what the start-up frames sent, so the counts below cover this test's requests.
  resources->received.clear();
  const uint32_t grass = manager->get_texture(kGrass, 5);
  EXPECT_EQ(manager->get_texture(kGrass, 5), grass);
  ASSERT_NE(grass, 0u);
  // Two calls share one record and one request; only the use count grows.
  EXPECT_EQ(manager->get_record(grass)->use_count, 2);
  const uint32_t dropped = manager->get_texture(kRock, 1);
  EXPECT_NE(dropped, grass);
  EXPECT_EQ(manager->get_record(dropped)->handle->get_state(), TextureHandle::LOADING);
  // Released before the batch and asked again: the queued request is
  // replaced by the new one.
  manager->release_texture(kRock);
  const uint32_t rock = manager->get_texture(kRock, 7);
  // Request 1 is grass, 2 the dropped rock and 3 the new rock. The second grass call took no id.
  EXPECT_EQ(manager->get_last_request_id(), 3u);
  EXPECT_TRUE(manager->busy());

  // The first frame sends nothing and the second sends both together; last_request relies on this
  // two-frame delay.
  frame();
  EXPECT_TRUE(requests().empty());
  frame();
  const std::vector<Message> sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const Message& m : sent) {
    const int32_t id = m.get_int_var("id");
    SCOPED_TRACE(id);
    EXPECT_EQ(m.get_int_var("dont_fail"), 0);
    EXPECT_EQ(m.metadata.get_data_var_size("request_id"), 8);
    if (id == kGrass) {
      EXPECT_EQ(static_cast<uint32_t>(m.metadata.get_int_var("texture_id")), grass);
      EXPECT_EQ(request_id_of(m), 1u);
      EXPECT_EQ(m.get_int_var("priority"), 5);
    } else {
      EXPECT_EQ(id, kRock);
      EXPECT_EQ(static_cast<uint32_t>(m.metadata.get_int_var("texture_id")), rock);
      EXPECT_EQ(request_id_of(m), 3u);
      // The priority comes from the second request for rock; the 1 of the dropped one is gone.
      EXPECT_EQ(m.get_int_var("priority"), 7);
    }
  }
  frames(4);
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(TextureManagerTest, NonTextureIdsGiveZeroOnceTheListIsIn) {
  // Before the list is in, any id is taken.
  const uint32_t early = manager->get_texture(kMesh, 0);
  EXPECT_NE(early, 0u);
  post_list();
  struct Case {
    int32_t id;
    const char* line;
  };
  // One id is listed with another type and the other is not listed at all; both are refused in the
  // same way.
  for (const Case& c : {Case{kMesh, "Requested non-texture ID 20\n"},
                        Case{kMesh + 100, "Requested non-texture ID 120\n"}}) {
    SCOPED_TRACE(c.id);
    world.logger.take();
    const uint64_t asked = manager->get_last_request_id();
    EXPECT_EQ(manager->get_texture(c.id, 0), 0u);
    // A refusal uses up no request id.
    EXPECT_EQ(manager->get_last_request_id(), asked);
    const auto severe = world.log_lines(Logger::ERROR_SEVERE);
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_EQ(severe[0], c.line);
  }
  EXPECT_EQ(manager->get_record_by_resource(kMesh + 100), nullptr);
  // The record taken before the list came in survives, and the refused call added no use to it.
  EXPECT_EQ(manager->get_record_by_resource(kMesh)->use_count, 1);
  EXPECT_FALSE(manager->is_texture_resource(kMesh));
  EXPECT_TRUE(manager->is_texture_resource(kGrass));
}

TEST_F(TextureManagerTest, ArrivalUploadsSignalsOnceAndCounts) {
  post_list();
  const uint32_t id = manager->get_texture(kGrass, 0);
  int fired = 0;
  manager->get_loaded_signal(id)->connect([&](uint32_t texture, int32_t resource) {
    ++fired;
    EXPECT_EQ(texture, id);
    EXPECT_EQ(resource, kGrass);
  });
  const Message request = last_request(kGrass);
  ResourceTexture* entity = make_resource(kGrass);
  ASSERT_NE(entity, nullptr);
  deliver(entity, request);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(manager->is_really_loaded(id));
  EXPECT_TRUE(manager->is_resource_really_loaded(kGrass));
  EXPECT_FALSE(manager->has_errors(id));
  EXPECT_FALSE(manager->busy());
  EXPECT_EQ(manager->get_texture_count(), 1);
  EXPECT_EQ(manager->get_last_loaded_id(), request_id_of(request));
  EXPECT_EQ(manager->get_record(id)->name, "grass 12");
  EXPECT_EQ(manager->get_record(id)->handle->get_state(), TextureHandle::LOADED);
  EXPECT_EQ(manager->get_record(id)->handle->get_texture_resource_id(), kGrass);
  CSPTexture shown = renderer->get_texture(id);
  ASSERT_TRUE(shown);
  // Compares pointers: the renderer shows the entity's own texture object, not a copy of it.
  EXPECT_EQ(shown.get(), entity->get_texture().get());
  EXPECT_TRUE(shown->is_loaded());
  EXPECT_EQ(shown->get_resource_id(), kGrass);
  // Release the pixels after the upload: the record's default.
  EXPECT_TRUE(shown->is_persistent());
  EXPECT_EQ(resources->count("resource_unparent"), 0u);
  EXPECT_EQ(count_of(recording->call_names({"set_texture"}), "set_texture"), 1);
}

TEST_F(TextureManagerTest, DeferredArrivalsBuildOnePerBatchAndTheLoadedIdNeverGoesBack) {
  post_list();
  const uint32_t grass = manager->get_texture_deferred(kGrass, 0);
  const uint32_t rock = manager->get_texture_deferred(kRock, 0);
  frames(2);
  Message grass_request, rock_request;
  // Two requests are out, so what is not grass must be rock.
  for (const Message& m : requests())
    (m.get_int_var("id") == kGrass ? grass_request : rock_request) = m;
  ASSERT_GT(request_id_of(rock_request), request_id_of(grass_request));
  // The later request arrives first.
  deliver(make_resource(kRock, 2), rock_request);
  deliver(make_resource(kGrass, 1), grass_request);
  // Unlike a plain get_texture, a deferred one is not built when it arrives; it waits for later
  // frames.
  EXPECT_FALSE(manager->is_really_loaded(grass));
  EXPECT_FALSE(manager->is_really_loaded(rock));
  std::vector<uint64_t> seen;
  // Stops when the work is done, with six frames as a limit so that a stuck load fails the checks
  // instead of looping.
  for (int i = 0; i < 6 && manager->busy(); ++i) {
    frame();
    seen.push_back(manager->get_last_loaded_id());
  }
  EXPECT_TRUE(manager->is_really_loaded(grass));
  EXPECT_TRUE(manager->is_really_loaded(rock));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  // Grass has request 1 and rock request 2. Whichever is built last, the value ends at 2, since a
  // lower id cannot pull it back.
  EXPECT_EQ(manager->get_last_loaded_id(), request_id_of(rock_request));
}

TEST_F(TextureManagerTest, FailureNoticeEndsTheLoadWithErrors) {
  post_list();
  const uint32_t id = manager->get_texture(kGrass, 0);
  int fired = 0;
  manager->get_loaded_signal(id)->connect([&](uint32_t, int32_t) { ++fired; });
  frames(2);
  world.logger.take();
  auto* note = new Message;
  // The notice names the resource alone and carries no request id, so the manager has to find the
  // record by resource id.
  note->set_int_var("resource_id", kGrass);
  note->set_str_var("reason", "error in resource");
  world.post("resource_load_failed", "texture_manager", 0, note, "resource", kGrass);
  world.frames(1);
  EXPECT_EQ(fired, 1);
  // Ended counts as loaded, and the signal fires too, so a waiting caller is not left hanging.
  EXPECT_TRUE(manager->is_really_loaded(id));
  EXPECT_TRUE(manager->has_errors(id));
  EXPECT_FALSE(manager->busy());
  bool logged = false;
  for (const auto& call : world.logger.take()) {
    logged |= call.message == "Texture resource 12 failed (error in resource)" &&
              call.module == "TextureManager" && call.level == Logger::INFO;
  }
  EXPECT_TRUE(logged);
}

TEST_F(TextureManagerTest, BuildWithoutPixelsStillEndsTheLoad) {
  post_list();
  const uint32_t id = manager->get_texture(kGrass, 0);
  int fired = 0;
  manager->get_loaded_signal(id)->connect([&](uint32_t, int32_t) { ++fired; });
  const Message request = last_request(kGrass);
  ResourceTexture* entity = make_resource(kGrass);
  entity->get_texture()->free_data();
  world.logger.take();
  deliver(entity, request);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(manager->busy());
  EXPECT_TRUE(manager->is_really_loaded(id));
  // The failed build leaves this name in the record; the load has still ended, so nothing stays
  // busy.
  EXPECT_EQ(manager->get_record(id)->name, "ERROR");
  EXPECT_TRUE(resource_test::World::contains(
      world.log_lines(Logger::ERROR_MINOR),
      "Resource texture 12 (grass.png) has no data. Already loaded?"));
}

TEST_F(TextureManagerTest, LateArrivalAfterAFullReleaseUnparentsTheResource) {
  post_list();
  manager->get_texture(kGrass, 0);
  const Message request = last_request(kGrass);
  // The request has already been sent and is not called back. The record goes now, so the later
  // arrival finds no owner.
  manager->release_texture(kGrass);
  EXPECT_FALSE(manager->busy());
  EXPECT_EQ(manager->get_record_by_resource(kGrass), nullptr);
  ResourceTexture* entity = make_resource(kGrass);
  world.logger.take();
  deliver(entity, request);
  // One more frame lets the manager's unparent message reach the entity, which logs it.
  world.frames(1);
  // The entity had no parent of ours: it says so, and nothing was built.
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_MINOR),
                                             "Trying to deparent resource 12"));
  EXPECT_EQ(count_of(recording->call_names({"set_texture"}), "set_texture"), 0);
}

TEST_F(TextureManagerTest, OtherResourceTypesChangeNothing) {
  // Asked before the list was in, delivered as what it is.
  const uint32_t id = manager->get_texture(kMesh, 0);
  const Message request = last_request(kMesh);
  world.manager->register_entity_type("resource_MESH",
                                      [] { return std::make_unique<ResourceEntity>(); });
  auto packed = std::make_unique<Resource>();
  packed->set_name("MESH");
  auto* mesh = resource_test::start_resource_entity<ResourceEntity>(world, "resource_MESH", kMesh,
                                                                    std::move(packed));
  ASSERT_NE(mesh, nullptr);
  world.logger.take();
  deliver(mesh, request);
  const auto severe = world.log_lines(Logger::ERROR_SEVERE);
  ASSERT_EQ(severe.size(), 1u);
  EXPECT_EQ(severe[0], "Texture Manager received a MESH resource, ID: 20\n");
  EXPECT_FALSE(manager->is_really_loaded(id));
  // The wrong arrival is only logged. The request is neither finished nor failed, so the manager
  // stays busy.
  EXPECT_TRUE(manager->busy());
}

TEST_F(TextureManagerTest, ReleasesAndFlags) {
  post_list();
  // Loaded by hand: request, batch, delivery.
  auto load = [&](int32_t resource_id) {
    const uint32_t id = manager->get_texture(resource_id, 0);
    // C++ leaves open which argument is evaluated first; both are finished before deliver starts.
    deliver(make_resource(resource_id), last_request(resource_id));
    return id;
  };

  {
    SCOPED_TRACE("a material holds the handle");
    const uint32_t id = load(kGrass);
    CSPTextureHandle held = renderer->get_texture_handle(id);
    manager->release_texture(kGrass);
    ASSERT_NE(manager->get_record(id), nullptr);
    EXPECT_EQ(manager->get_record(id)->use_count, 0);
    const size_t asked = requests().size();
    // The record is still loaded, so asking again raises the use count from 0 and sends no
    // request.
    EXPECT_EQ(manager->get_texture(kGrass, 0), id);
    frames(2);
    EXPECT_EQ(requests().size(), asked);
    held.reset();
    manager->release_texture(kGrass);
  }
  {
    SCOPED_TRACE("released to 0: deleted at the following frame step");
    const uint32_t id = load(kRock);
    recording->clear_calls();
    manager->release_texture(kRock);
    EXPECT_FALSE(manager->has_texture(id));
    // has_texture turns false at once, but the renderer hears of it only in a later frame.
    frames(3);
    EXPECT_EQ(count_of(recording->call_names({"delete_texture"}), "delete_texture"), 1);
  }
  {
    SCOPED_TRACE("texture id 0 changes nothing; null registers as 0");
    const int32_t loaded = manager->get_texture_count();
    manager->release_texture_from_texture_id(0);
    EXPECT_EQ(manager->get_texture_count(), loaded);
    EXPECT_EQ(manager->register_texture(CSPTexture()), 0u);
  }
  {
    SCOPED_TRACE("a release while pending gives the renderer its id back");
    const uint32_t id = manager->get_texture(kTreePng, 0);
    EXPECT_TRUE(manager->busy());
    recording->clear_calls();
    // Nothing was uploaded for this id. The delete_texture call gives back the id that get_texture
    // had reserved.
    manager->release_texture_from_texture_id(id);
    frames(2);
    EXPECT_FALSE(manager->busy());
    EXPECT_EQ(count_of(recording->call_names({"delete_texture"}), "delete_texture"), 1);
  }
  {
    SCOPED_TRACE("registered: loaded, persistent, unregistered through the queue");
    const uint32_t id = manager->register_texture(dds_test::pixel_texture(TF_RGBA, 1, 4, 4));
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(manager->is_really_loaded(id));
    // A registered texture has no resource behind it, and -1 marks that in the record and in the
    // handle.
    EXPECT_EQ(manager->get_texture_resource_id(id), -1);
    EXPECT_EQ(manager->get_record(id)->handle->get_texture_resource_id(), -1);
    EXPECT_TRUE(manager->set_texture_persistent(id, true));
    recording->clear_calls();
    manager->unregister_texture(id);
    EXPECT_FALSE(manager->has_texture(id));
    frame();
    EXPECT_EQ(count_of(recording->call_names({"delete_texture"}), "delete_texture"), 1);
  }
  {
    SCOPED_TRACE("loaded signal warnings");
    world.logger.take();
    EXPECT_EQ(manager->get_loaded_signal(9999), nullptr);
    const uint32_t id = load(kTreeDds);
    // A loaded texture still gives a signal, with a warning; an unknown id gives null.
    EXPECT_NE(manager->get_loaded_signal(id), nullptr);
    const auto warnings = world.log_lines(Logger::WARNING);
    EXPECT_TRUE(resource_test::World::contains(warnings, "Texture has not been requested\n"));
    EXPECT_TRUE(resource_test::World::contains(warnings,
                                               "Texture already loaded, returning NULL signal\n"));
  }
}

TEST_F(TextureManagerTest, AReleaseAfterAnIdleUnloadGivesTheRendererItsIdBack) {
  post_list();
  const uint32_t id = manager->get_texture(kRock, 0);
  deliver(make_resource(kRock), last_request(kRock));
  manager->unload_all_textures();
  ASSERT_FALSE(manager->is_really_loaded(id));
  // Clears the calls made by the unload, so the single delete below comes from the release. An
  // unloaded texture keeps its renderer id until then.
  recording->clear_calls();
  manager->release_texture(kRock);
  EXPECT_FALSE(manager->has_texture(id));
  frames(3);
  EXPECT_EQ(count_of(recording->call_names({"delete_texture"}), "delete_texture"), 1);
}

TEST_F(TextureManagerTest, PersistenceAndPixelRequestsFollowTheLoadState) {
  post_list();
  const uint32_t id = manager->get_texture(kGrass, 0);
  // Requested, not loaded: the load under way keeps its pixels.
  EXPECT_FALSE(manager->request_pixels(id));
  // The call clears this flag even though it returns false, and the arrival then acts on it.
  EXPECT_FALSE(manager->get_record(id)->release_pixels);
  ResourceTexture* resource = make_resource(kGrass);
  deliver(resource, last_request(kGrass));
  CSPTexture shown = renderer->get_texture(id);
  // The texture's flag follows release_pixels: true after a default arrival, false here because
  // the pixels were asked for. It is separate from what set_texture_persistent sets on the
  // manager's side.
  EXPECT_FALSE(shown->is_persistent());
  // Loaded with its pixels in memory, so the answer is yes and no load is needed.
  EXPECT_TRUE(manager->request_pixels(id));

  // Persistent while dropped: re-requested without counting a use.
  manager->unload_all_textures();
  ASSERT_FALSE(manager->is_really_loaded(id));
  uint64_t before = manager->get_last_request_id();
  // False means not loaded yet. The call has queued a load by itself, and since no caller took a
  // use, the count stays at 1.
  EXPECT_FALSE(manager->set_texture_persistent(id, true));
  EXPECT_EQ(manager->get_record(id)->use_count, 1);
  EXPECT_EQ(manager->get_last_request_id(), before + 1);
  EXPECT_TRUE(manager->get_record(id)->pending);
  // Turning persistence off needs no load, so it succeeds while the texture is pending. An unknown
  // id fails.
  EXPECT_TRUE(manager->set_texture_persistent(id, false));
  EXPECT_FALSE(manager->set_texture_persistent(9999, true));

  // Loaded without pixels: a new load, which counts as a use.
  deliver(resource, last_request(kGrass));
  ASSERT_TRUE(manager->is_really_loaded(id));
  shown->free_data();
  before = manager->get_last_request_id();
  EXPECT_FALSE(manager->request_pixels(id));
  EXPECT_EQ(manager->get_last_request_id(), before + 1);
  // The new load goes through a counted request, so the count rises from 1 to 2, unlike the
  // persistent case above.
  EXPECT_EQ(manager->get_record(id)->use_count, 2);
  EXPECT_TRUE(manager->get_record(id)->pending);
}

TEST_F(TextureManagerTest, IdleTexturesLoseTheirGraphicsCopyAndComeBack) {
  post_list();
  const uint32_t grass = manager->get_texture(kGrass, 0);
  ResourceTexture* grass_resource = make_resource(kGrass);
  deliver(grass_resource, last_request(kGrass));
  const uint32_t rock = manager->get_texture(kRock, 0);
  deliver(make_resource(kRock), last_request(kRock));
  manager->set_texture_persistent(rock, true);
  const uint32_t registered = manager->register_texture(dds_test::pixel_texture(TF_RGBA, 1, 2, 2));
  // Nothing is drawn here, so the idle clocks are started by hand, at the same moment for all
  // three.
  for (uint32_t id : {grass, rock, registered}) manager->get_record(id)->handle->idle_clock.start();

  manager->set_unload_timer_enabled(true);
  recording->clear_calls();
  world.frame(20000);  // drawn 20 s ago: kept
  EXPECT_TRUE(manager->is_really_loaded(grass));
  // Together with the step before, this makes 30001 ms, past the limit, while 20000 ms was still
  // within it.
  world.frame(10001);
  EXPECT_FALSE(manager->is_really_loaded(grass));
  EXPECT_EQ(manager->get_record(grass)->handle->get_state(), TextureHandle::NOT_LOADED);
  // Rock has been idle just as long; persistence keeps it, and being registered keeps the third.
  EXPECT_TRUE(manager->is_really_loaded(rock));
  EXPECT_TRUE(manager->is_really_loaded(registered));
  EXPECT_EQ(count_of(recording->call_names({"unload_texture"}), "unload_texture"), 1);

  // The back end fetches the handle again: a new request at priority -10.
  const int32_t uses = manager->get_record(grass)->use_count;
  // Plays the part of that fetch. The call counts as a use, and the texture id is unchanged.
  EXPECT_EQ(manager->get_texture(kGrass, -10), grass);
  EXPECT_EQ(manager->get_record(grass)->use_count, uses + 1);
  EXPECT_EQ(manager->get_record(grass)->handle->get_state(), TextureHandle::LOADING);
  EXPECT_EQ(last_request(kGrass).get_int_var("priority"), -10);

  // Without the time test, persistent and registered textures stay too.
  deliver(grass_resource, last_request(kGrass));
  ASSERT_TRUE(manager->is_really_loaded(grass));
  manager->unload_all_textures();
  EXPECT_FALSE(manager->is_really_loaded(grass));
  EXPECT_TRUE(manager->is_really_loaded(rock));
  EXPECT_TRUE(manager->is_really_loaded(registered));
}

TEST_F(TextureManagerTest, ReloadsRequeueWithRequestIdZero) {
  post_list();
  const uint32_t grass = manager->get_texture(kGrass, 3);
  deliver(make_resource(kGrass), last_request(kGrass));
  const uint32_t rock = manager->get_texture(kRock, 3);
  deliver(make_resource(kRock), last_request(kRock));
  manager->set_texture_persistent(rock, true);
  const uint64_t last = manager->get_last_request_id();
  resources->received.clear();

  // Set before the change is announced, so a listener already reads 2.
  world.vars.set_int_var("vg_texture_lod", 2);
  world.vars.emit_variable_changed("vg_texture_lod");
  EXPECT_FALSE(manager->is_really_loaded(grass));
  EXPECT_TRUE(manager->is_really_loaded(rock));
  EXPECT_TRUE(manager->busy());
  frames(2);
  std::vector<Message> sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_int_var("id"), kGrass);
  EXPECT_EQ(request_id_of(sent[0]), 0u);
  // A reload does not keep the old priority 3, and it takes no new request id, so the last id
  // stays as it was.
  EXPECT_EQ(sent[0].get_int_var("priority"), 0);
  EXPECT_EQ(manager->get_last_request_id(), last);

  resources->received.clear();
  auto* with_persistent = new Message;
  // With this variable rock is reloaded too, so two requests go out where the first reload sent
  // one.
  with_persistent->set_str_var("persistent", "yes");
  world.post("reload_textures", "texture_manager", 0, with_persistent, "game", 0);
  world.frames(1);
  frames(2);
  sent = requests();
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(TextureManagerTest, NamesResolveInTheirOrder) {
  post_list();
  // No listed name is exactly tree, and two file names share that stem. The result is 15,
  // tree.png, not 16, tree.dds.
  const uint32_t id = manager->get_texture(std::string("tree"), 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(manager->get_texture_resource_id(id), kTreePng);
  const uint32_t grass = manager->get_texture(std::string("grass.png"), 0);
  EXPECT_EQ(grass, manager->check_if_registered(kGrass));
  // An unknown or empty name gives texture id 0.
  EXPECT_EQ(manager->get_texture(std::string("nothing"), 0), 0u);
  EXPECT_EQ(manager->get_texture(std::string(), 0), 0u);
}

TEST_F(TextureManagerTest, MalformedArrivalsAreLoggedAndIgnored) {
  post_list();
  const uint32_t id = manager->get_texture(kGrass, 0);
  const Message request = last_request(kGrass);
  ResourceTexture* entity = make_resource(kGrass);
  struct Case {
    const char* what;
    bool with_pointer;
    int request_bytes;
    const char* line;
  };
  // Each case breaks one thing: the first has a full id but no pointer, the second a pointer but a
  // 4-byte id. The log line then shows which check refused it.
  for (const Case& c :
       {Case{"no pointer", false, 8, "Ignored resource_loaded without a live resource"},
        Case{"short request id", true, 4, "without an 8-byte request id"}}) {
    SCOPED_TRACE(c.what);
    auto* note = new Message;
    note->set_int_var("resource_id", kGrass);
    if (c.with_pointer) note->set_pointer_var("resource_ptr", entity);
    const uint8_t bytes[8] = {1};
    note->metadata.set_data_var("request_id", bytes, c.request_bytes);
    world.logger.take();
    world.post("resource_loaded", "texture_manager", 0, note, "resource", kGrass);
    world.frames(1);
    EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_MINOR), c.line));
    // The record stays pending, so the proper delivery after the loop can still finish the load.
    EXPECT_FALSE(manager->is_really_loaded(id));
  }
  // The well-formed one still builds.
  deliver(entity, request);
  EXPECT_TRUE(manager->is_really_loaded(id));
}

TEST_F(TextureManagerTest, NetworkNoticesAreRefused) {
  post_list();
  const uint32_t id = manager->get_texture(kGrass, 0);
  auto* note = new Message;
  note->set_int_var("resource_id", kGrass);
  note->set_str_var("reason", "forged");
  // Apart from its reason text, the notice matches the one in the failure test; this flag makes
  // the difference.
  note->set_from_network(true);
  world.logger.take();
  world.post("resource_load_failed", "texture_manager", 0, note, "resource", kGrass);
  world.frames(1);
  // An accepted failure notice would make this true, because a failed load counts as loaded.
  EXPECT_FALSE(manager->is_really_loaded(id));
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::WARNING),
                                             "Refused resource_load_failed from the network"));
}

}  // namespace
