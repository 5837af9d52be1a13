#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/audio/al_loader.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/recording_logger.h"
#include "tests/support/voice_link_lock.h"

namespace {

std::string block_name() {
  char name[64];
  std::snprintf(name, sizeof name, "/MumbleLink.%d", static_cast<int>(getuid()));
  return name;
}

// The block as the voice-chat program publishes it, seen through the
// test's own mapping.
class PublishedBlock {
 public:
  explicit PublishedBlock(size_t size) : size_(size) {
    shm_unlink(block_name().c_str());
    const int fd = shm_open(block_name().c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
      void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (view != MAP_FAILED) bytes_ = static_cast<uint8_t*>(view);
    }
    close(fd);
  }
  ~PublishedBlock() {
    if (bytes_) munmap(bytes_, size_);
    shm_unlink(block_name().c_str());
  }
  PublishedBlock(const PublishedBlock&) = delete;
  PublishedBlock& operator=(const PublishedBlock&) = delete;

  bool ready() const { return bytes_ != nullptr; }
  uint32_t u32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes_ + at, 4);
    return v;
  }
  Vector3D vec(size_t at) const {
    float f[3];
    std::memcpy(f, bytes_ + at, 12);
    return Vector3D(f[0], f[1], f[2]);
  }
  std::wstring text(size_t at, size_t chars) const {
    std::wstring out;
    for (size_t i = 0; i < chars; ++i) {
      wchar_t c;
      std::memcpy(&c, bytes_ + at + 4 * i, 4);
      if (c == 0) break;
      out.push_back(c);
    }
    return out;
  }
  bool all_zero() const {
    for (size_t i = 0; i < size_; ++i) {
      if (bytes_[i] != 0) return false;
    }
    return true;
  }

 private:
  size_t size_;
  uint8_t* bytes_ = nullptr;
};

constexpr size_t kTick = 4, kAvatar = 8, kAvatarFront = 20, kAvatarTop = 32, kName = 44,
                 kCamera = 1068, kCameraFront = 1080, kCameraTop = 1092, kDescription = 2388;

// (0, 0, -1) turned about Y, through the matrix's own point transform.
Vector3D turned_front(float angle) {
  Matrix4D m;
  m.load_rotate_y(angle);
  return m.transform(Vector3D(0.0f, 0.0f, -1.0f));
}

void expect_near(const Vector3D& got, const Vector3D& want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// One test: the block's name is fixed per user, so the cases must not run
// in parallel processes, nor beside other tests that open the link.
TEST(VoiceLink, WritesTheBlockTheVoiceChatProgramPublishes) {
  VoiceLinkLock voice_lock;
  ManualClock clock;
  CentralTimer timer;
  close_voice_link();
  shm_unlink(block_name().c_str());

  // No block: nothing is mapped and updates do nothing.
  open_voice_link("Orvane Saga");
  EXPECT_FALSE(is_voice_link_open());
  update_voice_link(Vector3D(1, 2, 3), Vector3D(4, 5, 6), 0.5f);

  {
    // Shorter than the layout: mapping it would fault at the first write.
    PublishedBlock short_block(2000);
    ASSERT_TRUE(short_block.ready());
    open_voice_link("Orvane Saga");
    EXPECT_FALSE(is_voice_link_open());
    EXPECT_TRUE(short_block.all_zero());
  }

  PublishedBlock block(kVoiceLinkSize);
  ASSERT_TRUE(block.ready());
  const std::string long_name(300, 'n');
  open_voice_link(long_name.c_str());
  ASSERT_TRUE(is_voice_link_open());
  EXPECT_EQ(block.u32(0), 2u);
  EXPECT_EQ(block.text(kName, 256), std::wstring(255, L'n'));
  EXPECT_FALSE(block.text(kDescription, 2048).empty());

  clock.advance_milliseconds(4321);
  timer.update();
  const Vector3D avatar(10.0f, 2.0f, -7.0f);
  const Vector3D camera(13.0f, 4.0f, -3.0f);
  const float heading = 0.75f;
  update_voice_link(avatar, camera, heading);
  EXPECT_EQ(block.u32(kTick), static_cast<uint32_t>(timer.current_time.load()));
  EXPECT_NE(block.u32(kTick), 0u);
  expect_near(block.vec(kAvatar), avatar);
  expect_near(block.vec(kAvatarFront), turned_front(heading));
  expect_near(block.vec(kAvatarTop), Vector3D(0.0f, 1.0f, 0.0f));
  expect_near(block.vec(kCamera), camera);
  expect_near(block.vec(kCameraFront), turned_front(std::atan2(3.0f, 4.0f)));
  expect_near(block.vec(kCameraTop), Vector3D(0.0f, 1.0f, 0.0f));

  // A camera at the avatar copies the avatar's vectors.
  update_voice_link(avatar, avatar, 2.0f);
  expect_near(block.vec(kCamera), avatar);
  expect_near(block.vec(kCameraFront), turned_front(2.0f));
  expect_near(block.vec(kCameraTop), block.vec(kAvatarTop));

  // Opening again without a name writes the stored one.
  close_voice_link();
  open_voice_link(nullptr);
  ASSERT_TRUE(is_voice_link_open());
  EXPECT_EQ(block.text(kName, 256), std::wstring(255, L'n'));
  close_voice_link();
}

// Another program changes the block's size under the link.
void resize_block(size_t size) {
  const int fd = shm_open(block_name().c_str(), O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
}

TEST(VoiceLink, ABlockShrunkUnderTheLinkClosesIt) {
  VoiceLinkLock voice_lock;
  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  close_voice_link();
  PublishedBlock block(kVoiceLinkSize);
  ASSERT_TRUE(block.ready());
  open_voice_link("Orvane Saga");
  ASSERT_TRUE(is_voice_link_open());
  update_voice_link(Vector3D(1, 2, 3), Vector3D(1, 2, 3), 0.0f);
  expect_near(block.vec(kAvatar), Vector3D(1, 2, 3));
  logger.take();

  // Writing to the cut pages would fault; the update closes the link.
  resize_block(2000);
  update_voice_link(Vector3D(4, 5, 6), Vector3D(7, 8, 9), 1.0f);
  EXPECT_FALSE(is_voice_link_open());
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].message.find("Voice-chat link closed"), std::string::npos);
  EXPECT_EQ(block.u32(0), 2u);
  // Still too short: opening again does nothing.
  open_voice_link(nullptr);
  EXPECT_FALSE(is_voice_link_open());
  update_voice_link(Vector3D(4, 5, 6), Vector3D(7, 8, 9), 1.0f);

  // Grown back: the link opens again and writes.
  resize_block(kVoiceLinkSize);
  open_voice_link(nullptr);
  ASSERT_TRUE(is_voice_link_open());
  update_voice_link(Vector3D(4, 5, 6), Vector3D(4, 5, 6), 1.0f);
  expect_near(block.vec(kAvatar), Vector3D(4, 5, 6));
  EXPECT_EQ(block.text(kName, 256), L"Orvane Saga");
  EXPECT_TRUE(logger.take().empty());
  close_voice_link();
}

}  // namespace
