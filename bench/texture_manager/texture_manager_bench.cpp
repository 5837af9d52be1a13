// The texture manager's two bulk paths against what they cannot do without:
// - 1000 requests and the batch that sends them, against building and
//   posting the same 1000 request messages directly. The manager also makes
//   a record, a renderer id and a handle per texture;
// - the idle-unload walk over 10,000 loaded textures, none idle long
//   enough, against a walk of a std::unordered_map of 10,000 entries that
//   reads one Chronometer each.
// Delivering the messages and dropping the records are outside the timing.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int32_t kRequests = 1000;
constexpr int32_t kRecords = 10000;

// Takes the place of the resource manager. Both kinds of message end in the same handler, which
// only counts, so delivery costs the same whichever benchmark sent them.
class Sink : public Entity {
 public:
  void register_message_handlers() override {
    Entity::register_message_handlers();
    add_message_handler("request_resource_load", &Sink::handle);
    add_message_handler("bench_request", &Sink::handle);
  }
  void handle(Message*) { ++received; }
  int64_t received = 0;
};

// The texture manager and a sink for its requests in an entity manager,
// on the recording back end.
struct Setup {
  // Types are registered before entities of them are initialized, and both entities are activated
  // before the pointers to them are fetched. The cast of the renderer relies on the recording
  // factory installed just above it.
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(static_cast<RecordingRenderizer*>(
        Renderizer::create_renderer("opengl", 0, nullptr)));
    entities.set_message_poster(&poster);
    entities.register_entity_type("resource_manager", [] { return std::make_unique<Sink>(); });
    entities.register_entity_type("texture_manager", &TextureManager::create);
    entities.initialize_entity("resource_manager", 0);
    entities.initialize_entity("texture_manager", 0);
    entities.activate_new_entities();
    manager = TextureManager::get_singleton_instance();
    sink = static_cast<Sink*>(entities.get_entity("resource_manager", 0));
  }
  // The entities are removed here and not left to the members' destructors: the poster and the
  // queue are declared after the entity manager, so they would be destroyed before it.
  ~Setup() {
    entities.destroy_entities();
    entities.delete_destroyed_entities();
  }

  GlobalVars vars;
  CentralTimer timer;
  std::unique_ptr<RecordingRenderizer> renderer;
  EntityManager entities;
  EntityMessageQueue queue;
  MessagePoster poster{&queue};
  TextureManager* manager = nullptr;
  Sink* sink = nullptr;
};

}  // namespace

static void BM_RequestBatch(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    // The ids are all different, so one batch holds 1000 requests and none can be merged with
    // another.
    for (int32_t id = 1; id <= kRequests; ++id) s.manager->get_texture(id, 0);
    s.manager->process_requests();
    state.PauseTiming();
    s.queue.process();
    for (int32_t id = 1; id <= kRequests; ++id) {
      // The renderer id has to be read before release_texture, because the lookup goes through the
      // record. Removing both the record and the renderer's texture lets the next iteration start
      // again with 1000 unknown ids.
      const uint32_t texture_id = s.manager->check_if_registered(id);
      s.manager->release_texture(id);
      s.renderer->delete_texture(texture_id);
    }
    // Keeps the list of recorded calls from growing with the number of iterations.
    s.renderer->clear_calls();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(s.sink->received);
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_RequestBatch);

static void BM_BuildRequestMessages(benchmark::State& state) {
  Setup s;
  // Runs on across iterations, so each message carries a number of its own.
  uint64_t request_id = 0;
  for (auto _ : state) {
    for (int32_t id = 1; id <= kRequests; ++id) {
      // Not deleted here: the message is handed on to send_message below.
      auto* msg = new Message;
      msg->set_int_var("id", id);
      msg->set_int_var("priority", 0);
      msg->set_int_var("dont_fail", 0);
      msg->metadata.set_int_var("texture_id", id);
      ++request_id;
      uint8_t bytes[8];
      // Stores the number lowest byte first, whatever the machine's byte order: 258 (0x0102)
      // becomes 2, 1, 0, 0, 0, 0, 0, 0.
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(request_id >> (8 * i));
      msg->metadata.set_data_var("request_id", bytes, sizeof bytes);
      s.sink->send_message("bench_request", "resource_manager", 0, msg);
    }
    state.PauseTiming();
    // Empties the queue off the clock, so each timed part posts into an empty one.
    s.queue.process();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(s.sink->received);
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_BuildRequestMessages);

static void BM_UnloadUnusedTextures(benchmark::State& state) {
  Setup s;
  // No request is sent or answered here, as process_requests is not called; the record and its
  // handle are put in the loaded state by hand. The idle clock is started last, so that the walk
  // has a running time to compare.
  for (int32_t id = 1; id <= kRecords; ++id) {
    const uint32_t texture_id = s.manager->get_texture(id, 0);
    TextureManager::TextureRecord* record = s.manager->get_record(texture_id);
    record->loaded = true;
    record->handle->set_state(TextureHandle::LOADED);
    record->handle->set_texture_resource_id(id);
    record->handle->idle_clock.start();
  }
  // One call walks all 10,000 records, and nothing is set up again between calls, so later
  // iterations do the same work only while no record passes the idle limit.
  for (auto _ : state) s.manager->unload_unused_textures();
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_UnloadUnusedTextures);

static void BM_WalkChronometers(benchmark::State& state) {
  CentralTimer timer;
  // Each entry is allocated on its own, so a visit follows a pointer from the map's node to reach
  // the clock.
  struct Entry {
    Chronometer clock{true};
    bool in_use = true;
    bool loaded = true;
  };
  std::unordered_map<uint32_t, std::unique_ptr<Entry>> entries;
  for (uint32_t id = 1; id <= kRecords; ++id) entries[id] = std::make_unique<Entry>();
  int64_t idle = 0;
  for (auto _ : state) {
    for (auto& [id, entry] : entries) {
      // Uses the manager's own idle limit, so both walks make the same comparison. The count is
      // passed to DoNotOptimize to keep the result in use.
      if (entry->clock.get_time() > TextureManager::kIdleMs) {
        entry->loaded = false;
        ++idle;
      }
      entry->in_use = false;
    }
    benchmark::DoNotOptimize(idle);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_WalkChronometers);

ORV_BENCH_RATIO("BM_RequestBatch", "BM_BuildRequestMessages", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_UnloadUnusedTextures", "BM_WalkChronometers", RatioReporter::TIME, 0);
