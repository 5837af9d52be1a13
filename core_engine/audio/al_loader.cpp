/*
 * Binds the audio code to OpenAL through a process-wide table of function pointers, and separately
 * writes avatar and camera positions into Mumble's shared memory. The loader fills the table in
 * its constructor and empties it in its destructor, so code that may run outside that span has to
 * test an entry before calling it, as al_fetch_error does. The voice link has no object: its
 * mapping and descriptor are file-level state, set together by opening and dropped together by
 * closing, and updates in between do nothing unless a block is mapped.
 */
#include "core_engine/audio/al_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"

ALEntryPoints al_entry_points;

// A direct reference, kept by its external linkage, holds OpenAL Soft in the
// program image even when the linker drops libraries nothing names; the
// table is still filled by name.
extern const void* const orv_linked_openal;
const void* const orv_linked_openal = reinterpret_cast<const void*>(&::alGetError);

namespace {

constexpr char kModule[] = "AL";

void log_al(const std::string& text) {
  log_message(log_color_codes[Logger::RED] + text, kModule, Logger::INFO, __FILE__, __LINE__);
}

}  // namespace

ALenum al_fetch_error(const char*, int) {
  return al_entry_points.alGetError ? al_entry_points.alGetError() : AL_NO_ERROR;
}

ALLoader::ALLoader() : DynamicLibrary() {
  if (!load("")) {
    log_al("Can't load OpenAL");
    return;
  }
// One name serves as both table member and symbol text, so the two cannot differ; the cast takes
// the member's own type.
#define ORV_AL_RESOLVE(name) \
  al_entry_points.name = reinterpret_cast<decltype(al_entry_points.name)>(get_symbol(#name));
  ORV_AL_RESOLVED_ENTRY_POINTS(ORV_AL_RESOLVE)
#undef ORV_AL_RESOLVE
  loaded_ = true;
}

ALLoader::~ALLoader() {
  unload();
#define ORV_AL_CLEAR(name) al_entry_points.name = nullptr;
  ORV_AL_RESOLVED_ENTRY_POINTS(ORV_AL_CLEAR)
  ORV_AL_EMPTY_ENTRY_POINTS(ORV_AL_CLEAR)
#undef ORV_AL_CLEAR
}

void* ALLoader::find_procedure(const char* name) {
  void* found = nullptr;
  // OpenAL's own lookup goes first, since extension procedures need not be exported symbols.
  if (al_entry_points.alGetProcAddress) found = al_entry_points.alGetProcAddress(name);
  if (!found) found = get_symbol(name);
  if (!found) log_al(std::string("Can't find procedure ") + name);
  return found;
}

void ALLoader::detect_eax() {
  if (!loaded_ || !al_entry_points.alIsExtensionPresent) return;
  std::set<std::string> names;
  eax2_ = al_entry_points.alIsExtensionPresent("EAX2.0") == AL_TRUE;
  // EAX 2.0 counts only with both procedures: a missing EAXGet or EAXSet turns the flag off again.
  if (eax2_) {
    if (void* get = find_procedure("EAXGet")) {
      al_entry_points.EAXGet = get;
      if (void* set = find_procedure("EAXSet")) {
        al_entry_points.EAXSet = set;
      } else {
        eax2_ = false;
      }
    } else {
      eax2_ = false;
    }
    names.insert("EAX 2.0");
  }
  eax3_ = al_entry_points.alIsExtensionPresent("EAX3.0") == AL_TRUE;
  if (eax3_) names.insert("EAX 3.0");
  eax4_ = al_entry_points.alIsExtensionPresent("EAX4.0") == AL_TRUE;
  if (eax4_) names.insert("EAX 4.0");
  // Clears an error the queries may have left, which a later check would otherwise blame on its
  // own call.
  al_fetch_error(__FILE__, __LINE__);
  if (names.empty()) return;
  std::string line = "OpenAL Extensions: ";
  bool first = true;
  for (const std::string& name : names) {
    if (!first) line += ", ";
    line += name;
    first = false;
  }
  log_message(line, kModule, Logger::INFO, __FILE__, __LINE__);
}

// ---- voice-chat link ----

namespace {

constexpr size_t kTextChars = 256;
constexpr size_t kDescriptionChars = 2048;
constexpr char kDefaultName[] = "Orvane";
constexpr char kDescription[] = "Orvane positional audio";

// The block as Mumble reads it; wide characters are 4 bytes here.
struct VoiceLinkBlock {
  uint32_t version;
  uint32_t tick;
  float avatar_position[3];
  float avatar_front[3];
  float avatar_top[3];
  wchar_t name[kTextChars];
  float camera_position[3];
  float camera_front[3];
  float camera_top[3];
  wchar_t identity[kTextChars];
  uint32_t context_length;
  unsigned char context[256];
  wchar_t description[kDescriptionChars];
};
static_assert(sizeof(wchar_t) == 4);
// The fields add up without padding: 8 bytes of counters and 36 of avatar vectors put the name at
// 44, its 1024 bytes put camera_position at 1068, and 36 + 1024 + 4 + 256 more put the description
// at 2388, whose 8192 bytes end at 10580.
static_assert(sizeof(VoiceLinkBlock) == kVoiceLinkSize);
static_assert(offsetof(VoiceLinkBlock, camera_position) == 1068);
static_assert(offsetof(VoiceLinkBlock, description) == 2388);

VoiceLinkBlock* link_block = nullptr;
// The block's descriptor while mapped.
int link_fd = -1;
// Outlives a failed open, so a retry without a name still writes the one given earlier.
wchar_t stored_name[kTextChars] = {};

// At most `chars` - 1 characters, zero-filled to the end. Bytes map to the
// characters of the same value.
void widen(const char* text, wchar_t* out, size_t chars) {
  // The bound leaves room for the terminator: of 256 places at most 255 are copied. Filling the
  // rest wipes a longer text written there before.
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < chars; ++i)
    out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  for (; i < chars; ++i) out[i] = 0;
}

// The point (0, 0, -1) under a rotation about Y by `angle`.
void front_of(float angle, float out[3]) {
  Matrix4D rotation;
  rotation.load_rotate_y(angle);
  const float* m = rotation.m;
  // For the point (0, 0, -1, 1) the x and y columns drop out, leaving the translation minus the z
  // column.
  out[0] = m[12] - m[8];
  out[1] = m[13] - m[9];
  out[2] = m[14] - m[10];
}

bool block_fits(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kVoiceLinkSize);
}

void put(float out[3], const Vector3D& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

void open_voice_link(const char* name) {
  if (name) widen(name, stored_name, kTextChars);
  char block_name[64];
  std::snprintf(block_name, sizeof block_name, "/MumbleLink.%d", static_cast<int>(getuid()));
  // Without O_CREAT this fails when nobody has published the block, and a link already open stays
  // as it was.
  const int fd = shm_open(block_name, O_RDWR, 0600);
  if (fd < 0) return;
  // A block shorter than Mumble's would fault at the first write past its end.
  if (!block_fits(fd)) {
    close(fd);
    return;
  }
  void* mapped = mmap(nullptr, kVoiceLinkSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    close(fd);
    close_voice_link();
    return;
  }
  // Has to precede the assignments below, which would otherwise lose the old mapping and its
  // descriptor.
  close_voice_link();
  // The descriptor stays open: each update checks the block's size again.
  link_fd = fd;
  link_block = static_cast<VoiceLinkBlock*>(mapped);
  if (name) {
    widen(name, link_block->name, kTextChars);
  } else if (stored_name[0] != 0) {
    std::memcpy(link_block->name, stored_name, sizeof stored_name);
  } else {
    widen(kDefaultName, link_block->name, kTextChars);
  }
  widen(kDescription, link_block->description, kDescriptionChars);
  link_block->version = 2;
}

void update_voice_link(const Vector3D& avatar, const Vector3D& camera, float heading) {
  VoiceLinkBlock* block = link_block;
  if (!block) return;
  // Another program may have shrunk the block since it was mapped; writing
  // past its new end would fault. The link closes and the next open retries.
  if (!block_fits(link_fd)) {
    close_voice_link();
    log_message("Voice-chat link closed: its shared block is smaller than " +
                    std::to_string(kVoiceLinkSize) + " bytes",
                kModule, Logger::INFO, __FILE__, __LINE__);
    return;
  }
  put(block->avatar_position, avatar);
  put(block->avatar_top, Vector3D(0.0f, 1.0f, 0.0f));
  front_of(heading, block->avatar_front);
  const CentralTimer* timer = CentralTimer::get_instance();
  block->tick = timer ? static_cast<uint32_t>(timer->current_time.load()) : 0;
  // Equal points give no direction: atan2(0, 0) would return 0 whatever the heading, so the camera
  // takes the avatar's vectors.
  if (camera.x == avatar.x && camera.y == avatar.y && camera.z == avatar.z) {
    std::memcpy(block->camera_position, block->avatar_position, sizeof block->camera_position);
    std::memcpy(block->camera_front, block->avatar_front, sizeof block->camera_front);
    std::memcpy(block->camera_top, block->avatar_top, sizeof block->camera_top);
    return;
  }
  put(block->camera_position, camera);
  put(block->camera_top, Vector3D(0.0f, 1.0f, 0.0f));
  // Height plays no part in the angle: a camera offset by (3, 5, 0) gives atan2(3, 0), a quarter
  // turn, and one straight above the avatar gives 0.
  front_of(std::atan2(camera.x - avatar.x, camera.z - avatar.z), block->camera_front);
}

bool is_voice_link_open() {
  return link_block != nullptr;
}

// Each half is tested and reset by itself, so a call with nothing open does nothing.
void close_voice_link() {
  if (link_block) munmap(link_block, kVoiceLinkSize);
  link_block = nullptr;
  if (link_fd >= 0) close(link_fd);
  link_fd = -1;
}
