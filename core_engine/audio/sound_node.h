#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sigc++/connection.h>

#include "core_engine/scene/logic/nodes/node.h"

class FrameTimerEvent;
class SoundSource;

// A scene node that carries one anonymous sound source and keeps it at the
// node's place, relative to the root of its tree, every frame while a sound
// plays on it. All nodes share one per-frame timer that lives only while
// some node needs it.
class SoundNode : public Scene::Node {
 public:
  SoundNode();
  ~SoundNode() override;

  // Null without a sound manager and while sound is off; otherwise the
  // node's source, made on first use.
  SoundSource* get_source();
  void update_source();

  // A looping positional sound.
  void play_sound(int32_t sound_id, int32_t vol, float pitch);
  void play_sound(const std::string& sound_name, int32_t vol, float pitch);
  // A one-shot positional sound; the node deletes itself when a sound of
  // its source ends, so the caller must not keep it.
  void play_sound_once(int32_t sound_id, int32_t vol, float pitch);
  void play_sound_once(const std::string& sound_name, int32_t vol, float pitch);

  void stop();
  // Leaves the shared timer and drops the end-of-sound action.
  void detach();

  bool has_frame_updates() const { return frame_connection_.connected(); }

  // The shared timer, null while no node needs it.
  static FrameTimerEvent* get_shared_timer();
  static size_t get_shared_timer_connections();

 private:
  void ensure_frame_updates();
  void watch_end_of_sound(SoundSource* source);

  SoundSource* source_ = nullptr;
  sigc::connection frame_connection_;
  sigc::connection end_connection_;
};
