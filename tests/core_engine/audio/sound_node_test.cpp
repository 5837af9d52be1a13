// Sound nodes with the running sound manager on OpenAL Soft's wave back
// end: the shared per-frame timer, source positions relative to the tree's
// root, one-shot nodes that delete themselves, sound switched off, and a
// node that outlives the manager.
#include "core_engine/audio/sound_node.h"

#include <AL/al.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "tests/core_engine/audio/sound_world.h"
#include "tests/core_engine/audio/wave_file.h"

namespace {

// Stream ids run on across the tests of the binary.
constexpr int32_t kStreamIdsScanned = 1024;
// The tests play these rows by id and by file name, so both ids have to match the rows that SetUp
// stores.
constexpr int32_t kHum = 41, kTick = 42;
// 16-bit mono at 22050 Hz: 200 ms and 50 ms.
constexpr uint32_t kHumBytes = 8820, kTickBytes = 2205;

class SoundNodeThreads : public testing::Test, protected sound_world::SoundWorld {
 protected:
  void SetUp() override {
    // The timer is static and outlives a fixture, so a node left behind by an earlier test would
    // show up here and not as a wrong connection count later.
    ASSERT_EQ(SoundNode::get_shared_timer(), nullptr);
    // start() checks with ASSERT, which returns from start() alone; without this wrapper SetUp
    // would go on with a null manager.
    ASSERT_NO_FATAL_FAILURE(start({
        {kHum, "SOUND", "hum.wav", wave_file::pcm(1, kHumBytes)},
        {kTick, "SOUND", "tick.wav", wave_file::pcm(1, kTickBytes)},
    }));
    // The name lookup answers once the resource list has reached the manager, which takes some
    // frames. Playing by file name before that would find no id.
    ASSERT_TRUE(run_until([&] { return manager->get_sound_id_by_name("tick.wav") == kTick; }));
    // The tree the nodes hang in, its root away from the origin.
    root = std::make_unique<Scene::Node>();
    // The root is its own tree, which makes it the reference point for the nodes' sound positions.
    root->set_tree(root.get());
    root->set_position(100.0f, 0.0f, 0.0f);
  }
  void TearDown() override {
    // Nodes go while the manager still runs. A test that has already called stop() left manager
    // null, so it is not stopped twice.
    root.reset();
    if (manager) stop();
    EXPECT_EQ(SoundNode::get_shared_timer(), nullptr);
  }

  // The node hangs in the tree under root, so the returned pointer is for use, not for the test to
  // keep.
  SoundNode* add_node(const Vector3D& at) {
    auto* node = new SoundNode;
    node->set_position(at);
    root->add_child(node, true);
    return node;
  }

  // Tries each id in turn, since the manager looks streams up by id and not by source. Null means
  // that no stream within the scanned ids sits on the source; the tests wait on that both for a
  // start and for an end.
  SoundStream* stream_on(SoundSource* source) {
    for (int32_t id = 1; id <= kStreamIdsScanned; ++id) {
      SoundStream* stream = manager->get_stream(id);
      if (stream && stream->get_source() == source) return stream;
    }
    return nullptr;
  }

  // Asks OpenAL itself, so the test sees what reached the device and not the engine's own copy.
  // The stream must not be null.
  std::array<float, 3> al_position(SoundStream* stream) {
    std::array<float, 3> at{};
    al_entry_points.alGetSourcefv(stream->get_al_source(), AL_POSITION, at.data());
    return at;
  }

  std::unique_ptr<Scene::Node> root;
};

TEST_F(SoundNodeThreads, PlayingNodesShareOneTimerAndFollowTheirPlace) {
  SoundNode* first = add_node(Vector3D(3.0f, 4.0f, 5.0f));
  SoundNode* second = add_node(Vector3D(-1.0f, 0.0f, 0.0f));
  EXPECT_STREQ(first->get_name(), "Sound Node");
  first->play_sound(kHum, 128, 1.0f);
  second->play_sound("hum.wav", 128, 1.0f);
  FrameTimerEvent* timer = SoundNode::get_shared_timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->is_started());
  // One connection per playing node, while the timer object is the same for both.
  EXPECT_EQ(SoundNode::get_shared_timer_connections(), 2u);

  SoundSource* source = first->get_source();
  ASSERT_NE(source, nullptr);
  EXPECT_NE(source, second->get_source());
  // play_sound returns before a stream exists; it turns up some frames later.
  ASSERT_TRUE(run_until([&] { return stream_on(source) && stream_on(second->get_source()); }));
  // Relative to the tree's root at (100, 0, 0).
  EXPECT_EQ(al_position(stream_on(source)), (std::array<float, 3>{3.0f, 4.0f, 5.0f}));
  // Every frame follows the node.
  first->set_position(6.0f, 0.0f, -2.0f);
  frame();
  EXPECT_EQ(al_position(stream_on(source)), (std::array<float, 3>{6.0f, 0.0f, -2.0f}));
  EXPECT_EQ(source->get_position().x, 6.0f);

  first->stop();
  // The node leaves the timer at once, while its stream needs further frames to go away. The timer
  // stays because the second node is still connected.
  EXPECT_FALSE(first->has_frame_updates());
  EXPECT_EQ(SoundNode::get_shared_timer(), timer);
  EXPECT_EQ(SoundNode::get_shared_timer_connections(), 1u);
  ASSERT_TRUE(run_until([&] { return stream_on(source) == nullptr; }));
  second->stop();
  EXPECT_EQ(SoundNode::get_shared_timer(), nullptr);
  EXPECT_EQ(SoundNode::get_shared_timer_connections(), 0u);
}

TEST_F(SoundNodeThreads, OneShotOfAnUnloadedSoundPlaysThenDeletesItsNode) {
  struct Case {
    const char* what;
    bool by_name;
  };
  for (const Case& c : {Case{"by id", false}, Case{"by name", true}}) {
    SCOPED_TRACE(c.what);
    // The first round leaves the sound loaded, so the second has to unload it again to start from
    // the same state.
    if (manager->is_sound_loaded(kTick)) manager->unload_sound(kTick);
    ASSERT_TRUE(run_until([&] { return !manager->is_sound_loaded(kTick); }));
    SoundNode* node = add_node(Vector3D(1.0f, 0.0f, 0.0f));
    SoundSource* source = node->get_source();
    ASSERT_NE(source, nullptr);
    // Kept as a number because the source is destroyed along with the node, and the pointer could
    // not be used for the last check.
    const int32_t source_id = source->get_id();
    // Atomic, so the handler may run on a thread other than the test's.
    std::atomic<int> began{0};
    source->begin_play.connect([&began](SoundStream*) { ++began; });
    const std::thread::id main_thread = std::this_thread::get_id();
    bool destroyed = false;
    bool on_main = false;
    // From the moment this fires the node is gone; the checks after the wait touch the locals, the
    // manager and the root, but not the node.
    node->destroyed.connect([&] {
      destroyed = true;
      on_main = std::this_thread::get_id() == main_thread;
    });
    if (c.by_name) {
      node->play_sound_once("tick.wav", 128, 1.0f);
    } else {
      node->play_sound_once(kTick, 128, 1.0f);
    }
    EXPECT_TRUE(node->has_frame_updates());
    ASSERT_TRUE(run_until([&] { return destroyed; }));
    EXPECT_TRUE(on_main);
    EXPECT_EQ(began.load(), 1);
    EXPECT_TRUE(manager->is_sound_loaded(kTick));
    EXPECT_EQ(root->get_child_count(), 0u);
    EXPECT_EQ(SoundNode::get_shared_timer(), nullptr);
    // The last stream took the node's source with it.
    EXPECT_EQ(manager->get_source_by_id(source_id), nullptr);
  }
}

TEST_F(SoundNodeThreads, WithSoundOffNodesHaveNoSourceAndPlayNothing) {
  // Volume 0 switches sound off, but the manager takes the variable up during a frame, hence the
  // wait.
  world.vars.set_int_var("snd_sound_volume", 0);
  ASSERT_TRUE(run_until([&] { return !manager->is_sound_on(); }));
  SoundNode* node = add_node(Vector3D());
  EXPECT_EQ(node->get_source(), nullptr);
  node->play_sound(kHum, 128, 1.0f);
  node->play_sound("hum.wav", 128, 1.0f);
  node->play_sound_once(kTick, 128, 1.0f);
  node->play_sound_once("tick.wav", 128, 1.0f);
  // Must cope with a node that has no source.
  node->update_source();
  EXPECT_FALSE(node->has_frame_updates());
  EXPECT_EQ(SoundNode::get_shared_timer(), nullptr);
  // Checked before any frame runs, so a request that was queued and later dropped would still be
  // caught.
  EXPECT_EQ(manager->get_pending_request_count(), 0u);
  // Gives a late stream, or a one-shot deleting itself, time to show. The child count of 1 tells
  // that the node stayed.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(manager->get_active_stream_count(), 0u);
  EXPECT_EQ(root->get_child_count(), 1u);
}

TEST_F(SoundNodeThreads, NodeDestroyedAfterTheManagerLeavesTheTimer) {
  SoundNode* node = add_node(Vector3D(2.0f, 0.0f, 0.0f));
  node->play_sound(kHum, 128, 1.0f);
  ASSERT_TRUE(run_until([&] { return stream_on(node->get_source()) != nullptr; }));
  stop();
  ASSERT_EQ(SoundManager::get_singleton_instance(), nullptr);
  // Frames without a manager: the timer still calls the node, which does nothing.
  for (int i = 0; i < 3; ++i) {
    // stop() has reset world.system, so clock and timer are moved by hand, in the same 20 ms steps
    // as frame().
    world.clock.advance_milliseconds(20);
    world.timer.update();
  }
  ASSERT_NE(SoundNode::get_shared_timer(), nullptr);
  EXPECT_EQ(SoundNode::get_shared_timer_connections(), 1u);
  node->stop();
  // Without a manager stop() leaves the connection in place, so it falls to the destructor to
  // release it and, with it, the timer.
  EXPECT_EQ(SoundNode::get_shared_timer_connections(), 1u);
  delete node;
  EXPECT_EQ(SoundNode::get_shared_timer(), nullptr);
  EXPECT_EQ(SoundNode::get_shared_timer_connections(), 0u);
}

}  // namespace
