/*
 * Plays looping or one-shot sounds at a scene node's place. A play call gets the node's source,
 * hands the request to the sound manager and joins a shared timer, which from then on calls
 * update_source to carry the node's position over to the source. One-shot calls also connect to
 * the source's end signal, and that connection deletes the node. stop asks the manager to end the
 * sound and then detaches; the last node to detach deletes the timer, whose pointer and connection
 * count are shared by all nodes.
 */
#include "core_engine/audio/sound_node.h"

#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/timers/frame_timer_event.h"

namespace {

// Nodes play and stop on the main thread only, which is also where the
// timer fires, so these need no lock.
FrameTimerEvent* shared_timer = nullptr;
// ensure_frame_updates adds one for a node that joins, detach takes one away, and at zero the
// timer is deleted.
size_t shared_timer_connections = 0;

constexpr bool kPlayDelayed = true;
constexpr bool kSpatial = true;
constexpr int32_t kNoFade = 0;

}  // namespace

SoundNode::SoundNode() {
  set_name("Sound Node");
}

SoundNode::~SoundNode() {
  stop();
  // Without a manager stop leaves the connections alone; the shared timer
  // must never call a dead node.
  detach();
  if (source_) {
    if (SoundManager* manager = SoundManager::get_singleton_instance()) {
      manager->destroy_source(source_);
    }
    source_ = nullptr;
  }
}

FrameTimerEvent* SoundNode::get_shared_timer() {
  return shared_timer;
}

size_t SoundNode::get_shared_timer_connections() {
  return shared_timer_connections;
}

SoundSource* SoundNode::get_source() {
  SoundManager* manager = SoundManager::get_singleton_instance();
  if (!manager) return nullptr;
  // A null result is not remembered as final: source_ stays null, so the next call asks the
  // manager again.
  if (!source_) source_ = manager->create_sound_source();
  return source_;
}

void SoundNode::update_source() {
  lock();
  SoundManager* manager = SoundManager::get_singleton_instance();
  SoundSource* source = manager ? get_source() : nullptr;
  if (source) {
    Vector3D position = get_world_position();
    // Sound positions are relative to the scene's origin.
    Node* tree = get_tree();
    // With the node at (5, 0, 0) and the root at (2, 0, 0) in the world, the source goes to (3, 0,
    // 0). A node that is itself the root keeps its world position.
    if (tree && tree != this) position = position - tree->get_world_position();
    manager->set_source_motion(source, position, Vector3D(0.0f, 0.0f, 0.0f));
  }
  unlock();
}

void SoundNode::play_sound(int32_t sound_id, int32_t vol, float pitch) {
  SoundManager* manager = SoundManager::get_singleton_instance();
  SoundSource* source = get_source();
  if (!manager || !source) return;
  // The source is moved before the request is made, so the sound does not start at the place where
  // the source was left earlier.
  update_source();
  manager->play_sound_on_source(sound_id, source, kPlayDelayed, SoundRequest::INFINITE_LOOP, vol,
                                pitch, kSpatial, kNoFade, kNoFade);
  ensure_frame_updates();
}

void SoundNode::play_sound(const std::string& sound_name, int32_t vol, float pitch) {
  SoundManager* manager = SoundManager::get_singleton_instance();
  SoundSource* source = get_source();
  if (!manager || !source) return;
  update_source();
  manager->play_named_sound(sound_name, source, kPlayDelayed, SoundRequest::INFINITE_LOOP, vol,
                            pitch, kSpatial, kNoFade, kNoFade);
  ensure_frame_updates();
}

void SoundNode::play_sound_once(int32_t sound_id, int32_t vol, float pitch) {
  SoundManager* manager = SoundManager::get_singleton_instance();
  SoundSource* source = get_source();
  if (!manager || !source) return;
  manager->play_sound_on_source(sound_id, source, kPlayDelayed, SoundRequest::PLAY_ONCE, vol, pitch,
                                kSpatial, kNoFade, kNoFade);
  watch_end_of_sound(source);
  ensure_frame_updates();
}

void SoundNode::play_sound_once(const std::string& sound_name, int32_t vol, float pitch) {
  SoundManager* manager = SoundManager::get_singleton_instance();
  SoundSource* source = get_source();
  if (!manager || !source) return;
  manager->play_named_sound(sound_name, source, kPlayDelayed, SoundRequest::PLAY_ONCE, vol, pitch,
                            kSpatial, kNoFade, kNoFade);
  watch_end_of_sound(source);
  ensure_frame_updates();
}

void SoundNode::watch_end_of_sound(SoundSource* source) {
  // The previous watch goes first; otherwise a second one-shot on this node would leave two slots
  // that both delete it.
  end_connection_.disconnect();
  // The ending stream still holds the source, so the destructor's
  // destroy_source only marks it for release by that stream.
  end_connection_ = source->end_play.connect([this](SoundStream*) { delete this; });
}

void SoundNode::stop() {
  SoundManager* manager = SoundManager::get_singleton_instance();
  if (!manager) return;
  if (source_) manager->stop_stream(source_);
  // This also drops the end-of-sound action, so a one-shot node that is stopped early no longer
  // deletes itself and needs someone else to do it.
  detach();
}

void SoundNode::detach() {
  // The test makes detach repeatable: the destructor runs it after stop already has, and the
  // shared count must fall only once per node.
  if (frame_connection_.connected()) {
    frame_connection_.disconnect();
    if (shared_timer_connections > 0) --shared_timer_connections;
    if (shared_timer_connections == 0 && shared_timer) {
      shared_timer->stop();
      delete shared_timer;
      shared_timer = nullptr;
    }
  }
  if (end_connection_.connected()) end_connection_.disconnect();
}

void SoundNode::ensure_frame_updates() {
  // A node that plays again keeps its one connection, so it is moved once per tick and counted
  // once.
  if (frame_connection_.connected()) return;
  if (!shared_timer) {
    shared_timer = new FrameTimerEvent(nullptr, 1, 1);
    shared_timer->start();
  }
  frame_connection_ = shared_timer->event.connect(sigc::mem_fun(*this, &SoundNode::update_source));
  ++shared_timer_connections;
}
