#pragma once

#include "core_engine/math/vector3d.h"
#include "core_engine/platform/dynamic_library.h"

// The OpenAL binding: opens the running program, whose image holds OpenAL
// Soft, and fills the resolved entries of al_entry_points from it. One
// instance at a time; the sound manager owns it. Destruction clears every
// entry, so nothing calls into a closed library.
class ALLoader : public DynamicLibrary {
 public:
  ALLoader();
  ~ALLoader();
  ALLoader(const ALLoader&) = delete;
  ALLoader& operator=(const ALLoader&) = delete;

  bool is_loaded() const { return loaded_; }
  // Needs a current context. Records which EAX versions the implementation
  // offers and logs them; nothing applies EAX effects.
  void detect_eax();

  bool has_eax2() const { return eax2_; }
  bool has_eax3() const { return eax3_; }
  bool has_eax4() const { return eax4_; }

 private:
  // The procedure through alGetProcAddress, else through the library's own
  // lookup; null with a log line when both fail.
  void* find_procedure(const char* name);

  bool loaded_ = false;
  bool eax2_ = false;
  bool eax3_ = false;
  bool eax4_ = false;
};

// The positional link of the Mumble voice-chat program: a shared-memory
// block ("/MumbleLink.<uid>", 10580 bytes) that Mumble publishes. Without
// the block nothing is written; opening is retried by the caller.
constexpr unsigned kVoiceLinkSize = 10580;

// Stores the name (cut to 255 characters) when given, then maps the block
// when it exists and holds at least kVoiceLinkSize bytes, and writes the
// version, the name and the description.
void open_voice_link(const char* name);
// Writes the tick (the central timer's time), the avatar and the camera.
// Heading as Matrix4D::load_rotate_y takes it. A block that another program
// shrank below kVoiceLinkSize closes the link instead, with a log line.
void update_voice_link(const Vector3D& avatar, const Vector3D& camera, float heading);
bool is_voice_link_open();
// Unmaps the block. The client keeps the link for the whole run; tests end
// theirs with it.
void close_voice_link();
